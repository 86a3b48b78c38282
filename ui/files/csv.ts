// Delimited text files (.csv, .txt): decoding, splitting into records, and inference.
import Papa from 'papaparse';
import { inferColumns } from './infer';
import { emptyTable, tableToResult, type ImportResult, type ImportTable } from './table';

const REPLACEMENT = '\uFFFD';

function withoutBom(bytes: Uint8Array): Uint8Array {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? bytes.subarray(3) : bytes;
}

function gbkDecoder(): TextDecoder | null {
  try {
    return new TextDecoder('gbk');
  } catch {
    return null;
  }
}

/** UTF-8 unless that reading is damaged and a GBK reading is clean. */
export function decodeText(input: ArrayBuffer | Uint8Array): string {
  const bytes = withoutBom(ArrayBuffer.isView(input) ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) : new Uint8Array(input));
  const utf8 = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
  if (!utf8.includes(REPLACEMENT)) return utf8;
  const gbk = gbkDecoder()?.decode(bytes);
  return gbk !== undefined && !gbk.includes(REPLACEMENT) ? gbk : utf8;
}

export type ProgressFn = (fraction: number) => void;

/** Splits text into records; the separator is detected among , tab | ; and the two ASCII separators. */
export function splitRecords(text: string): string[][] {
  const parsed = Papa.parse<string[]>(text, {
    delimiter: '',
    delimitersToGuess: [',', '\t', '|', ';', Papa.RECORD_SEP, Papa.UNIT_SEP],
    skipEmptyLines: 'greedy',
    dynamicTyping: false,
    header: false,
  });
  return parsed.data;
}

/** Header record plus cases; a case's fields beyond the header become further columns. */
export function recordsToTable(records: readonly (readonly string[])[], onProgress?: ProgressFn): ImportTable {
  if (records.length === 0) return emptyTable();
  const header = records[0];
  let width = header.length;
  for (let r = 1; r < records.length; r += 1) if (records[r].length > width) width = records[r].length;
  const caseCount = records.length - 1;
  const columns: string[][] = [];
  for (let c = 0; c < width; c += 1) {
    const column: string[] = new Array(caseCount);
    for (let r = 0; r < caseCount; r += 1) column[r] = records[r + 1][c] ?? '';
    columns.push(column);
  }
  const headers = Array.from({ length: width }, (_, c) => header[c] ?? '');
  const inferred = inferColumns(headers, columns, onProgress);
  return { variables: inferred.map((i) => i.variable), columns: inferred.map((i) => i.cells), rowCount: caseCount };
}

export function parseCsvTable(bytes: ArrayBuffer | Uint8Array, onProgress?: ProgressFn): ImportTable {
  const text = decodeText(bytes);
  onProgress?.(0.1);
  const records = splitRecords(text);
  onProgress?.(0.5);
  return recordsToTable(records, onProgress ? (f) => onProgress(0.5 + 0.5 * f) : undefined);
}

export function parseCsv(bytes: ArrayBuffer | Uint8Array): ImportResult {
  return tableToResult(parseCsvTable(bytes));
}
