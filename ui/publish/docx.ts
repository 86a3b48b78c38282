// The three-line table as a Word document: three horizontal rules (1.5 pt above the header,
// 0.75 pt under it, 1.5 pt under the last row) and no vertical line.
import {
  AlignmentType,
  BorderStyle,
  Document,
  Packer,
  Paragraph,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
} from 'docx';
import type { ThreeLineAlign, ThreeLineTable } from './threeLine';

const BODY_FONT = { ascii: 'Times New Roman', hAnsi: 'Times New Roman', eastAsia: '宋体' };
const TITLE_FONT = { ascii: 'Arial', hAnsi: 'Arial', eastAsia: '黑体' };
const HEAVY = { style: BorderStyle.SINGLE, size: 12, color: '000000' };
const THIN = { style: BorderStyle.SINGLE, size: 6, color: '000000' };
const NONE = { style: BorderStyle.NONE, size: 0, color: 'FFFFFF' };
const CELL_SPACING = { before: 40, after: 40 };

function alignmentOf(align: ThreeLineAlign | undefined) {
  if (align === 'right') return AlignmentType.RIGHT;
  if (align === 'center') return AlignmentType.CENTER;
  return AlignmentType.LEFT;
}

/** One body cell: no line on any side, the text at 10.5 pt in the body font. */
export function buildThreeLineCell(text: string, options: { align?: ThreeLineAlign } = {}): TableCell {
  return new TableCell({
    borders: { top: NONE, bottom: NONE, left: NONE, right: NONE },
    children: [
      new Paragraph({
        alignment: alignmentOf(options.align),
        spacing: CELL_SPACING,
        children: [new TextRun({ text, font: BODY_FONT, size: 21, bold: false })],
      }),
    ],
  });
}

function headerCell(label: string, align: ThreeLineAlign, widthPercent: number): TableCell {
  return new TableCell({
    width: { size: widthPercent, type: WidthType.PERCENTAGE },
    borders: { top: HEAVY, bottom: THIN, left: NONE, right: NONE },
    children: [
      new Paragraph({
        alignment: alignmentOf(align),
        spacing: CELL_SPACING,
        children: [new TextRun({ text: label, font: BODY_FONT, size: 21, bold: true })],
      }),
    ],
  });
}

export function buildThreeLineDocx(table: ThreeLineTable): Document {
  const longestRow = table.rows.reduce((most, row) => Math.max(most, row.length), 0);
  const m = Math.max(table.columns.length, longestRow, 1);
  const headerWidth = Math.floor(100 / m);
  const header = new TableRow({
    tableHeader: true,
    children: table.columns.map((column) => headerCell(column.label, column.align, headerWidth)),
  });
  const body = table.rows.map(
    (row) =>
      new TableRow({
        children: Array.from({ length: m }, (_, i) =>
          buildThreeLineCell(row[i] ?? '', { align: table.columns[i]?.align ?? 'left' }),
        ),
      }),
  );
  const rows = table.columns.length > 0 ? [header, ...body] : body;
  const children: (Paragraph | Table)[] = [
    new Paragraph({
      alignment: AlignmentType.CENTER,
      spacing: { before: 120, after: 120 },
      children: [new TextRun({ text: table.title, bold: true, font: TITLE_FONT, size: 24 })],
    }),
  ];
  // Word cannot open a table without rows.
  if (rows.length > 0) {
    children.push(
      new Table({
        width: { size: 100, type: WidthType.PERCENTAGE },
        borders: { top: HEAVY, bottom: HEAVY, left: NONE, right: NONE, insideHorizontal: NONE, insideVertical: NONE },
        rows,
      }),
    );
  }
  for (const note of table.notes) {
    children.push(
      new Paragraph({ spacing: { before: 80 }, children: [new TextRun({ text: note, font: BODY_FONT, size: 18, bold: false })] }),
    );
  }
  return new Document({ sections: [{ children }] });
}

export function threeLineDocxBlob(table: ThreeLineTable): Promise<Blob> {
  return Packer.toBlob(buildThreeLineDocx(table));
}
