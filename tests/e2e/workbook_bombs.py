# Workbooks that lie about their size, for the end-to-end test and the bench: bomb.xlsx,
# 3 MB whose sheet inflates to 3 GiB of spaces (its sizes in the 64-bit fields),
# lying.xlsx, the same sheet declared as 1,000 bytes, and far.xlsx, 1.5 KB holding two
# cells, at A1 and XFD1048576. Written by hand: the sheet's deflate stream is one
# compressed mebibyte of spaces, flushed to a byte boundary and repeated, so 3 GiB cost no
# compression time.
# Run: python3 tests/e2e/workbook_bombs.py FOLDER
import struct, sys, zlib
folder = sys.argv[1]
MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/package/2006/relationships'
DOC = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
parts = [
    ('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>'),
    ('_rels/.rels', f'<?xml version="1.0"?><Relationships xmlns="{REL}"><Relationship Id="rId1" Type="{DOC}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
    ('xl/workbook.xml', f'<?xml version="1.0"?><workbook xmlns="{MAIN}" xmlns:r="{DOC}"><sheets><sheet name="data" sheetId="1" r:id="rId1"/></sheets></workbook>'),
    ('xl/_rels/workbook.xml.rels', f'<?xml version="1.0"?><Relationships xmlns="{REL}"><Relationship Id="rId1" Type="{DOC}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'),
]

def spaces(mebibytes):
    block = b' ' * (1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = packer.compress(block) + packer.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(mebibytes):
        crc = zlib.crc32(block, crc)
    return piece * mebibytes + b'\x03\x00', mebibytes << 20, crc

def deflated(text):
    data = text.encode()
    return zlib.compress(data, 9)[2:-4], len(data), zlib.crc32(data)

def archive(path, sheet, sheet_size_declared=None, wide_sheet=False):
    out, directory = bytearray(), bytearray()
    entries = [(name, *deflated(text)) for name, text in parts]
    data, size, crc = sheet
    entries.append(('xl/worksheets/sheet1.xml', data, size if sheet_size_declared is None else sheet_size_declared, crc))
    for name, data, size, crc in entries:
        wide = wide_sheet and name.endswith('sheet1.xml')
        extra = struct.pack('<HHQQ', 1, 16, size, len(data)) if wide else b''
        sizes = (0xFFFFFFFF, 0xFFFFFFFF) if wide else (len(data), size)
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0, crc, *sizes, len(name), len(extra)) + name.encode() + extra + data
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0, crc, *sizes, len(name), len(extra), 0, 0, 0, 0, offset) + name.encode() + extra
    start = len(out)
    out += directory
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(directory), start, 0)
    open(path, 'wb').write(out)

archive(folder + '/bomb.xlsx', spaces(3072), wide_sheet=True)
archive(folder + '/lying.xlsx', spaces(3072), sheet_size_declared=1000)
far = '<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row><row r="1048576"><c r="XFD1048576"><v>1</v></c></row>'
archive(folder + '/far.xlsx', deflated(f'<?xml version="1.0"?><worksheet xmlns="{MAIN}"><sheetData>{far}</sheetData></worksheet>'))
