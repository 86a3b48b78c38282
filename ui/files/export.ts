// The two plain data exports: CSV (UTF-8 with byte-order mark, CR LF) and an XLSX workbook.
import { utils, write } from '@e965/xlsx';
import type { Dataset } from '../workspace/model';
import type { Cell } from '../workspace/types';
import { shortestNumberText } from '../workspace/format';

export const CSV_MIME = 'text/csv;charset=utf-8';
export const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

/** The names, then each case's cells as stored. */
export function datasetToTable(dataset: Dataset): Cell[][] {
  return [dataset.variables.map((v) => v.name), ...dataset.rows.map((row) => dataset.variables.map((_, i) => row[i] ?? null))];
}

const NEEDS_QUOTES = /[\r\n",\uFEFF]|^ | $/;

function csvField(cell: Cell): string {
  if (cell === null) return '';
  const text = typeof cell === 'number' ? shortestNumberText(cell) : cell;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** Written line by line from the stored rows, without a second table of the cases. */
export function csvText(dataset: Dataset): string {
  const width = dataset.variables.length;
  const lines: string[] = new Array(dataset.rows.length + 1);
  lines[0] = dataset.variables.map((v) => csvField(v.name)).join(',');
  const fields: string[] = new Array(width);
  dataset.rows.forEach((row, r) => {
    for (let i = 0; i < width; i += 1) fields[i] = csvField(row[i] ?? null);
    lines[r + 1] = fields.join(',');
  });
  return '\uFEFF' + lines.join('\r\n');
}

export function exportCsv(dataset: Dataset): Blob {
  return new Blob([new TextEncoder().encode(csvText(dataset)) as BlobPart], { type: CSV_MIME });
}

export function xlsxBytes(dataset: Dataset): Uint8Array {
  // Missing cells are left out entirely; texts that look like formulas stay texts.
  const sheet = utils.aoa_to_sheet(datasetToTable(dataset), { sheetStubs: false });
  const book = utils.book_new();
  utils.book_append_sheet(book, sheet, 'data');
  return new Uint8Array(write(book, { type: 'array', bookType: 'xlsx', compression: true }) as ArrayBuffer);
}

export function exportXlsx(dataset: Dataset): Blob {
  return new Blob([xlsxBytes(dataset) as BlobPart], { type: XLSX_MIME });
}
