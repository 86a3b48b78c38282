// Zip archives and workbooks made byte by byte for the tests, so an entry can declare a size
// other than the one it inflates to, keep its sizes in the 64-bit extra field, or be cut short.
import { deflateSync } from 'fflate';
import { joinBytes } from './bytes';

export interface FixtureEntry {
  path: string;
  content: Uint8Array | string;
  /** Stored instead of deflated. */
  stored?: boolean;
  /** The size the directory and local header declare; the real one by default. */
  declaredSize?: number;
  /** The compressed bytes written, when they should differ from the content's. */
  compressed?: Uint8Array;
  /** Sizes and offset written as 0xFFFFFFFF, their values in the 64-bit extra field. */
  wide?: boolean;
}

const bytesOf = (content: Uint8Array | string) => (typeof content === 'string' ? new TextEncoder().encode(content) : content);

class Writer {
  private parts: Uint8Array[] = [];
  length = 0;
  put(bytes: Uint8Array): void {
    this.parts.push(bytes);
    this.length += bytes.length;
  }
  fields(...values: [number, 2 | 4 | 8][]): void {
    const size = values.reduce((sum, [, bytes]) => sum + bytes, 0);
    const view = new DataView(new ArrayBuffer(size));
    let at = 0;
    for (const [value, bytes] of values) {
      if (bytes === 2) view.setUint16(at, value, true);
      else if (bytes === 4) view.setUint32(at, value, true);
      else view.setBigUint64(at, BigInt(value), true);
      at += bytes;
    }
    this.put(new Uint8Array(view.buffer));
  }
  bytes(): Uint8Array {
    return joinBytes(this.parts, this.length);
  }
}

const WIDE = 0xffffffff;

export function zipOf(entries: FixtureEntry[]): Uint8Array {
  const file = new Writer();
  const directory = new Writer();
  for (const entry of entries) {
    const name = new TextEncoder().encode(entry.path);
    const content = bytesOf(entry.content);
    const compressed = entry.compressed ?? (entry.stored ? content : deflateSync(content));
    const size = entry.declaredSize ?? content.length;
    const offset = file.length;
    const method = entry.stored ? 0 : 8;
    const extra = new Writer();
    if (entry.wide) extra.fields([1, 2], [24, 2], [size, 8], [compressed.length, 8], [offset, 8]);
    const [size32, compressed32, offset32] = entry.wide ? [WIDE, WIDE, WIDE] : [size, compressed.length, offset];
    file.fields([0x04034b50, 4], [45, 2], [0, 2], [method, 2], [0, 2], [0, 2], [0, 4], [compressed32, 4], [size32, 4], [name.length, 2], [extra.length, 2]);
    file.put(name);
    file.put(extra.bytes());
    file.put(compressed);
    directory.fields(
      [0x02014b50, 4], [45, 2], [45, 2], [0, 2], [method, 2], [0, 2], [0, 2], [0, 4],
      [compressed32, 4], [size32, 4], [name.length, 2], [extra.length, 2], [0, 2], [0, 2], [0, 2], [0, 4], [offset32, 4],
    );
    directory.put(name);
    directory.put(extra.bytes());
  }
  const start = file.length;
  file.put(directory.bytes());
  file.fields([0x06054b50, 4], [0, 2], [0, 2], [entries.length, 2], [entries.length, 2], [directory.length, 4], [start, 4], [0, 2]);
  return file.bytes();
}

const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const RELATIONSHIPS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const OFFICE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

/** A sheet's XML around the rows given as XML. */
export const sheetXml = (rows: string) => `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="${MAIN}"><sheetData>${rows}</sheetData></worksheet>`;

/**
 * A workbook of the sheets given (a sheet's XML, or its entry with its path set), named
 * data, data2, …, at xl/worksheets/sheet1.xml, sheet2.xml, …; `parts` adds or replaces parts.
 */
export function workbookOf(sheets: string | FixtureEntry | (string | FixtureEntry)[], parts: FixtureEntry[] = []): Uint8Array {
  const sheetEntries = (Array.isArray(sheets) ? sheets : [sheets]).map((sheet, i): FixtureEntry =>
    typeof sheet === 'string' ? { path: `xl/worksheets/sheet${i + 1}.xml`, content: sheet } : sheet,
  );
  const strings = parts.some((p) => p.path === 'xl/sharedStrings.xml');
  const sheetTypes = sheetEntries
    .map((_, i) => `<Override PartName="/xl/worksheets/sheet${i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`)
    .join('');
  const sheetList = sheetEntries.map((_, i) => `<sheet name="data${i === 0 ? '' : i + 1}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('');
  const sheetLinks = sheetEntries.map((_, i) => `<Relationship Id="rId${i + 1}" Type="${OFFICE}/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`).join('');
  const base: FixtureEntry[] = [
    {
      path: '[Content_Types].xml',
      content: `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>${sheetTypes}${strings ? '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' : ''}</Types>`,
    },
    { path: '_rels/.rels', content: `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${RELATIONSHIPS}"><Relationship Id="rId1" Type="${OFFICE}/officeDocument" Target="xl/workbook.xml"/></Relationships>` },
    { path: 'xl/workbook.xml', content: `<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="${MAIN}" xmlns:r="${OFFICE}"><sheets>${sheetList}</sheets></workbook>` },
    {
      path: 'xl/_rels/workbook.xml.rels',
      content: `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${RELATIONSHIPS}">${sheetLinks}${strings ? `<Relationship Id="rIdStrings" Type="${OFFICE}/sharedStrings" Target="sharedStrings.xml"/>` : ''}</Relationships>`,
    },
    ...sheetEntries,
  ];
  const replaced = new Set(parts.map((p) => p.path));
  return zipOf([...base.filter((p) => !replaced.has(p.path)), ...parts]);
}
