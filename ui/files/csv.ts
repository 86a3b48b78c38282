// Delimited text files (.csv, .txt): decoding, splitting into records, and inference.
import Papa from 'papaparse';
import { isQuoteFree, lineEnding, quickDelimited } from './fastCsv';
import { inferColumns, namedColumns } from './infer';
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

const SEPARATORS = [',', '\t', '|', ';', Papa.RECORD_SEP, Papa.UNIT_SEP];
const DETECTION_RECORDS = 10;

/** Splits text into records; the separator is detected among , tab | ; and the two ASCII separators. */
export function splitRecords(text: string): string[][] {
  const parsed = Papa.parse<string[]>(text, {
    delimiter: '',
    delimitersToGuess: SEPARATORS,
    skipEmptyLines: 'greedy',
    dynamicTyping: false,
    header: false,
  });
  return parsed.data;
}

/** The separator the parser would pick: it judges from the first ten records only. */
function detectSeparator(text: string, newline: string): string {
  let end = -newline.length;
  for (let n = 0; n < DETECTION_RECORDS; n += 1) {
    const next = text.indexOf(newline, end + newline.length);
    if (next < 0) {
      end = text.length;
      break;
    }
    end = next;
  }
  const head = text.slice(0, Math.max(end, 0));
  const guess = Papa.parse<string[]>(head, {
    delimiter: '',
    delimitersToGuess: SEPARATORS,
    newline: newline as Papa.ParseConfig['newline'],
    skipEmptyLines: 'greedy',
    preview: DETECTION_RECORDS,
  });
  return guess.meta.delimiter;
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
  if (isQuoteFree(text)) {
    const newline = lineEnding(text);
    const quick = quickDelimited(text, detectSeparator(text, newline), newline, onProgress ? (f) => onProgress(0.1 + 0.9 * f) : undefined);
    if (quick) {
      const columns = namedColumns(quick.headers, quick.classified);
      return { variables: columns.map((c) => c.variable), columns: columns.map((c) => c.cells), rowCount: quick.rowCount };
    }
  }
  const records = splitRecords(text);
  onProgress?.(0.5);
  return recordsToTable(records, onProgress ? (f) => onProgress(0.5 + 0.5 * f) : undefined);
}

export function parseCsv(bytes: ArrayBuffer | Uint8Array): ImportResult {
  return tableToResult(parseCsvTable(bytes));
}
