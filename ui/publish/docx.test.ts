// @vitest-environment node
// The Word export read back by a real reader (python-docx) and checked in word/document.xml:
// three rules, cell texts, alignments, widths and fonts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { Packer } from 'docx';
import { buildThreeLineDocx } from './docx';
import type { ThreeLineTable } from './threeLine';

const READER = String.raw`
import json, re, sys, zipfile
import docx
from docx.oxml.ns import qn
path = sys.argv[1]
document = docx.Document(path)
table = document.tables[0]
xml = zipfile.ZipFile(path).read("word/document.xml").decode("utf-8")
def border(el, side):
    b = el.find(qn("w:" + side))
    return None if b is None else [b.get(qn("w:val")), b.get(qn("w:sz")), b.get(qn("w:color"))]
tbl_borders = table._tbl.tblPr.find(qn("w:tblBorders"))
rows = []
for row in table.rows:
    cells = []
    for tc in row._tr.findall(qn("w:tc")):
        tcPr = tc.find(qn("w:tcPr"))
        b = tcPr.find(qn("w:tcBorders")) if tcPr is not None else None
        w = tcPr.find(qn("w:tcW")) if tcPr is not None else None
        p = tc.find(qn("w:p"))
        jc = p.find(qn("w:pPr") + "/" + qn("w:jc"))
        r = p.find(qn("w:r"))
        fonts = r.find(qn("w:rPr") + "/" + qn("w:rFonts")) if r is not None else None
        size = r.find(qn("w:rPr") + "/" + qn("w:sz")) if r is not None else None
        bold = r.find(qn("w:rPr") + "/" + qn("w:b")) if r is not None else None
        cells.append({
            "text": "".join(t.text or "" for t in tc.iter(qn("w:t"))),
            "top": border(b, "top") if b is not None else None,
            "bottom": border(b, "bottom") if b is not None else None,
            "left": border(b, "left") if b is not None else None,
            "width": None if w is None else [w.get(qn("w:type")), w.get(qn("w:w"))],
            "jc": None if jc is None else jc.get(qn("w:val")),
            "font": None if fonts is None else [fonts.get(qn("w:ascii")), fonts.get(qn("w:hAnsi")), fonts.get(qn("w:eastAsia"))],
            "size": None if size is None else size.get(qn("w:val")),
            "bold": bold is not None and bold.get(qn("w:val")) not in ("false", "0"),
        })
    rows.append({"header": row._tr.trPr is not None and row._tr.trPr.find(qn("w:tblHeader")) is not None, "cells": cells})
paragraphs = []
for p in document.paragraphs:
    runs = p.runs
    paragraphs.append({
        "text": p.text,
        "size": runs[0].font.size.pt if runs and runs[0].font.size else None,
        "bold": bool(runs[0].bold) if runs else None,
        "east": runs[0]._r.rPr.rFonts.get(qn("w:eastAsia")) if runs else None,
        "ascii": runs[0]._r.rPr.rFonts.get(qn("w:ascii")) if runs else None,
    })
print(json.dumps({
    "tableBorders": {s: border(tbl_borders, s) for s in ("top", "bottom", "left", "right", "insideH", "insideV")},
    "tableWidth": [table._tbl.tblPr.find(qn("w:tblW")).get(qn("w:type")), table._tbl.tblPr.find(qn("w:tblW")).get(qn("w:w"))],
    "rows": rows,
    "paragraphs": paragraphs,
    "vertical": len(re.findall(r"<w:insideV[^>]*w:val=\"single\"", xml)),
}, ensure_ascii=False))
`;

const folder = mkdtempSync(join(tmpdir(), 'nimbra-docx-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

async function readBack(table: ThreeLineTable) {
  const path = join(folder, `${Math.random().toString(36).slice(2)}.docx`);
  writeFileSync(path, await Packer.toBuffer(buildThreeLineDocx(table)));
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', READER, path], { encoding: 'utf-8' }));
}

const TABLE: ThreeLineTable = {
  id: 'three_x',
  title: '描述统计（三线表）',
  columns: [
    { label: '变量', align: 'left' },
    { label: 'Mean', align: 'right' },
    { label: 'SD', align: 'center' },
  ],
  rows: [
    ['年龄', '2.50', '1.29', 'extra'],
    ['<b>', '&'],
  ],
  notes: ['注：第一条。', 'Note two.'],
};

describe('Word export', () => {
  it('has exactly three rules, no vertical line, and the table texts', async () => {
    const doc = await readBack(TABLE);
    expect(doc.tableBorders).toEqual({
      top: ['single', '12', '000000'],
      bottom: ['single', '12', '000000'],
      left: ['none', '0', 'FFFFFF'],
      right: ['none', '0', 'FFFFFF'],
      insideH: ['none', '0', 'FFFFFF'],
      insideV: ['none', '0', 'FFFFFF'],
    });
    expect(doc.vertical).toBe(0);
    expect(doc.tableWidth).toEqual(['pct', '5000']);
    const [header, ...body] = doc.rows;
    expect(header.header).toBe(true);
    // m = 4: the longest row is longer than the columns.
    expect(header.cells.map((c: { text: string }) => c.text)).toEqual(['变量', 'Mean', 'SD']);
    for (const cell of header.cells) {
      expect(cell.top).toEqual(['single', '12', '000000']);
      expect(cell.bottom).toEqual(['single', '6', '000000']);
      expect(cell.left).toEqual(['none', '0', 'FFFFFF']);
      expect(cell.width).toEqual(['pct', '1250']);
      expect(cell.bold).toBe(true);
      expect(cell.size).toBe('21');
    }
    expect(header.cells.map((c: { jc: string }) => c.jc)).toEqual(['left', 'right', 'center']);
    expect(body.map((r: { cells: { text: string }[] }) => r.cells.map((c) => c.text))).toEqual([
      ['年龄', '2.50', '1.29', 'extra'],
      ['<b>', '&', '', ''],
    ]);
    const cell = body[0].cells[1];
    expect(cell).toMatchObject({ top: ['none', '0', 'FFFFFF'], bottom: ['none', '0', 'FFFFFF'], jc: 'right', size: '21', bold: false });
    expect(cell.font).toEqual(['Times New Roman', 'Times New Roman', '宋体']);
    expect(body[0].cells[3].jc).toBe('left');
  });

  it('sets the title in Arial / 黑体 at 12 pt bold and each note at 9 pt', async () => {
    const doc = await readBack(TABLE);
    const [title, ...notes] = doc.paragraphs;
    expect(title).toEqual({ text: '描述统计（三线表）', size: 12, bold: true, east: '黑体', ascii: 'Arial' });
    expect(notes).toEqual([
      { text: '注：第一条。', size: 9, bold: false, east: '宋体', ascii: 'Times New Roman' },
      { text: 'Note two.', size: 9, bold: false, east: '宋体', ascii: 'Times New Roman' },
    ]);
  });
});
