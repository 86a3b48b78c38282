// Writer of .sav system files: uncompressed, little-endian, texts in UTF-8 and declared so.
// Names of more than 8 bytes get a unique 8-byte short name and travel in the long-name
// record; date variables, whose cells are year-month-day texts, are written as strings.
import type { Dataset } from '../workspace/model';
import type { Cell, MeasureLevel, Variable } from '../workspace/types';
import { shortestNumberText } from './table';

export const SAV_MIME = 'application/x-spss-sav';
export const SAV_SYSMIS = -Number.MAX_VALUE;

const PRODUCT = '@(#) Nimbra SPSS-compatible export';
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const MAX_STRING_WIDTH = 255;
const MAX_LABEL_BYTES = 255;
const MAX_NAME_BYTES = 64;
const MAX_DECIMALS = 16;
const UTF8_CODE_PAGE = 65001;
const FORMAT_A = 1;
const FORMAT_F = 5;
const RESERVED = new Set(['ALL', 'AND', 'BY', 'EQ', 'GE', 'GT', 'LE', 'LT', 'NE', 'NOT', 'OR', 'TO', 'WITH']);

const encoder = new TextEncoder();
const utf8 = (text: string) => encoder.encode(text);

/** The longest prefix of `text` whose UTF-8 form fits in `limit` bytes, cut between characters. */
export function cutToBytes(text: string, limit: number): Uint8Array {
  const bytes = utf8(text);
  if (bytes.length <= limit) return bytes;
  let end = limit;
  // Step back over continuation bytes so no character is split.
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end -= 1;
  return bytes.subarray(0, end);
}

/** Append-only little-endian byte sink. */
export class ByteWriter {
  private chunks: Uint8Array[] = [];
  private length = 0;

  int32(value: number): void {
    const b = new Uint8Array(4);
    new DataView(b.buffer).setInt32(0, value, true);
    this.raw(b);
  }

  float64(value: number): void {
    const b = new Uint8Array(8);
    new DataView(b.buffer).setFloat64(0, value, true);
    this.raw(b);
  }

  /** The text's UTF-8 bytes padded with `fill` to `size`; a longer text stops the export. */
  padded(text: string, size: number, fill = 32): void {
    const bytes = utf8(text);
    if (bytes.length > size) throw new Error(`字段过长：${Array.from(text).slice(0, 20).join('')}…`);
    this.paddedBytes(bytes, size, fill);
  }

  paddedBytes(bytes: Uint8Array, size: number, fill = 32): void {
    const b = new Uint8Array(size).fill(fill);
    b.set(bytes.subarray(0, size));
    this.raw(b);
  }

  raw(bytes: Uint8Array): void {
    this.chunks.push(bytes);
    this.length += bytes.length;
  }

  finish(): Uint8Array {
    const out = new Uint8Array(this.length);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
}

export function savMeasureCode(measure: MeasureLevel): number {
  return measure === 'ordinal' ? 2 : measure === 'scale' ? 3 : 1;
}

const isStringVariable = (v: Variable) => v.type !== 'numeric';

function cellText(cell: Cell): string {
  if (cell === null || cell === undefined) return '';
  return typeof cell === 'number' ? shortestNumberText(cell) : cell;
}

/** Each string variable's width: its longest text in bytes, from 8 to 255. */
export function savStringWidths(dataset: Dataset): number[] {
  return dataset.variables.map((v, index) => {
    if (!isStringVariable(v)) return 0;
    let widest = 8;
    for (const row of dataset.rows) {
      const cell = row[index];
      if (cell === null || cell === undefined) continue;
      const n = cutToBytes(cellText(cell), MAX_STRING_WIDTH).length;
      if (n > widest) widest = n;
    }
    return widest;
  });
}

const ID_START = /^\p{L}/u;
const ID_REST = /[^\p{L}\p{N}_.@#$]/gu;

/** A name other readers accept: letters first, identifier characters only, at most 64 bytes. */
function fileName(name: string): string {
  let clean = name.replace(ID_REST, '_');
  if (!ID_START.test(clean)) clean = 'V' + clean;
  if (RESERVED.has(clean.toUpperCase())) clean += '_';
  return new TextDecoder().decode(cutToBytes(clean, MAX_NAME_BYTES));
}

function firstBytes(text: string, limit: number): string {
  return new TextDecoder().decode(cutToBytes(text, limit));
}

/** Long names (unique regardless of case) and their unique short names of 8 bytes at most. */
export function savNames(variables: readonly Variable[]): { long: string[]; short: string[] } {
  const longTaken = new Set<string>();
  const long = variables.map((v) => {
    const base = fileName(v.name);
    let candidate = base;
    for (let k = 2; longTaken.has(candidate.toUpperCase()); k += 1) candidate = firstBytes(base, MAX_NAME_BYTES - String(k).length - 1) + '_' + k;
    longTaken.add(candidate.toUpperCase());
    return candidate;
  });
  const shortTaken = new Set<string>();
  const short = long.map((longName) => {
    const name = longName.toUpperCase();
    let candidate = firstBytes(name, 8);
    for (let k = 1; shortTaken.has(candidate.toUpperCase()); k += 1) {
      const suffix = '_' + k;
      candidate = firstBytes(name, 8 - suffix.length) + suffix;
    }
    shortTaken.add(candidate.toUpperCase());
    return candidate;
  });
  return { long, short };
}

/** Decimals and width of a valid F print format. */
function numericFormat(decimals: number): number {
  const d = Math.max(0, Math.min(MAX_DECIMALS, Math.trunc(Number.isFinite(decimals) ? decimals : 2)));
  const w = Math.max(8, d + 2);
  return FORMAT_F * 65536 + w * 256 + d;
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

function writeHeader(w: ByteWriter, caseSlots: number, cases: number, now: Date): void {
  w.padded('$FL2', 4);
  w.padded(PRODUCT, 60);
  w.int32(2);
  w.int32(caseSlots);
  w.int32(0);
  w.int32(0);
  w.int32(cases);
  w.float64(100);
  w.padded(`${two(now.getDate())} ${MONTHS[now.getMonth()]} ${two(now.getFullYear() % 100)}`, 9);
  w.padded(`${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`, 8);
  w.padded('', 64);
  w.padded('', 3, 0);
}

function writeVariable(w: ByteWriter, variable: Variable, shortName: string, width: number): void {
  const segments = width === 0 ? 1 : Math.ceil(width / 8);
  const format = width === 0 ? numericFormat(variable.decimals) : FORMAT_A * 65536 + width * 256;
  const codes = width === 0 ? variable.missingValues.filter(Number.isFinite).slice(0, 3) : [];
  const label = utf8(variable.label ?? '');
  w.int32(2);
  w.int32(width);
  w.int32(label.length > 0 ? 1 : 0);
  w.int32(codes.length);
  w.int32(format);
  w.int32(format);
  w.padded(shortName, 8);
  if (label.length > 0) {
    w.int32(label.length);
    w.paddedBytes(label, Math.ceil(label.length / 4) * 4);
  }
  for (const code of codes) w.float64(code);
  for (let k = 1; k < segments; k += 1) {
    w.int32(2);
    w.int32(-1);
    w.int32(0);
    w.int32(0);
    w.int32(0);
    w.int32(0);
    w.padded('', 8);
  }
}

function writeValueLabels(w: ByteWriter, variable: Variable, dictionaryIndex: number): void {
  const pairs = Object.entries(variable.valueLabels)
    .map(([key, label]) => [key.trim() === '' ? NaN : Number(key), label] as const)
    // A key that is no number has no place among numeric codes.
    .filter(([value]) => Number.isFinite(value));
  if (pairs.length === 0) return;
  w.int32(3);
  w.int32(pairs.length);
  for (const [value, label] of pairs) {
    const bytes = cutToBytes(label, MAX_LABEL_BYTES);
    w.float64(value);
    w.raw(new Uint8Array([bytes.length]));
    w.paddedBytes(bytes, Math.ceil((bytes.length + 1) / 8) * 8 - 1);
  }
  w.int32(4);
  w.int32(1);
  w.int32(dictionaryIndex);
}

function writeExtension(w: ByteWriter, subtype: number, size: number, data: number[] | Uint8Array): void {
  w.int32(7);
  w.int32(subtype);
  w.int32(size);
  if (ArrayBuffer.isView(data)) {
    w.int32(data.length);
    w.raw(data);
  } else {
    w.int32(data.length);
    for (const value of data) w.int32(value);
  }
}

function writeData(dataset: Dataset, widths: number[]): Uint8Array {
  const slots = widths.map((width) => (width === 0 ? 1 : Math.ceil(width / 8)));
  const caseBytes = slots.reduce((a, b) => a + b, 0) * 8;
  const out = new Uint8Array(caseBytes * dataset.rows.length);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const row of dataset.rows) {
    for (let v = 0; v < widths.length; v += 1) {
      const cell = row[v] ?? null;
      if (widths[v] === 0) {
        view.setFloat64(at, typeof cell === 'number' && Number.isFinite(cell) ? cell : SAV_SYSMIS, true);
        at += 8;
      } else {
        const size = slots[v] * 8;
        out.fill(32, at, at + size);
        out.set(cutToBytes(cellText(cell), widths[v]), at);
        at += size;
      }
    }
  }
  return out;
}

/** The .sav file's bytes for the data set. */
export function writeSav(dataset: Dataset, now: Date = new Date()): Uint8Array {
  const { variables } = dataset;
  const widths = savStringWidths(dataset);
  const { long, short } = savNames(variables);
  const slots = widths.map((width) => (width === 0 ? 1 : Math.ceil(width / 8)));
  const caseSlots = slots.reduce((a, b) => a + b, 0);

  const w = new ByteWriter();
  writeHeader(w, caseSlots, dataset.rows.length, now);
  variables.forEach((v, i) => writeVariable(w, v, short[i], widths[i]));
  let index = 1;
  variables.forEach((v, i) => {
    if (widths[i] === 0) writeValueLabels(w, v, index);
    index += slots[i];
  });
  writeExtension(w, 3, 4, [23, 0, 0, 2, 1, 0, 2, UTF8_CODE_PAGE]);
  writeExtension(
    w,
    11,
    4,
    variables.flatMap((v, i) => [savMeasureCode(v.measure), widths[i] === 0 ? 8 : widths[i], widths[i] === 0 ? 1 : 0]),
  );
  writeExtension(w, 13, 1, utf8(long.map((name, i) => `${short[i]}=${name}`).join('\t')));
  writeExtension(w, 20, 1, utf8('UTF-8'));
  w.int32(999);
  w.int32(0);
  w.raw(writeData(dataset, widths));
  return w.finish();
}

export function exportSav(dataset: Dataset): Blob {
  return new Blob([writeSav(dataset) as BlobPart], { type: SAV_MIME });
}
