// Writer of .sav system files: uncompressed, little-endian, texts in UTF-8 and declared so.
// Names of more than 8 bytes get a unique 8-byte short name and travel in the long-name
// record; date variables, whose cells are year-month-day texts, are written as strings;
// texts longer than 255 bytes are written whole as very long strings, in segments of 255.
import type { Dataset } from '../workspace/model';
import type { Cell, MeasureLevel, Variable } from '../workspace/types';
import { shortestNumberText } from '../workspace/format';
import { joinBytes } from './bytes';

export const SAV_MIME = 'application/x-spss-sav';
export const SAV_SYSMIS = -Number.MAX_VALUE;

const PRODUCT = '@(#) Nimbra SPSS-compatible export';
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const MAX_STRING_WIDTH = 32767;
const MAX_SEGMENT_WIDTH = 255;
// A very long string takes a segment for every 252 bytes of its width; each full segment
// holds 255 bytes of the text.
const SEGMENT_WIDTH_STEP = 252;
const SHORT_STRING_BYTES = 8;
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
    return joinBytes(this.chunks, this.length);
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

/** Each string variable's width: its longest text in bytes, at least 8 (0 for numeric ones). */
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

/** The type fields of the file variables that hold one variable: one, unless a very long string. */
export function savSegmentWidths(width: number): number[] {
  if (width <= MAX_SEGMENT_WIDTH) return [width];
  const count = Math.ceil(width / SEGMENT_WIDTH_STEP);
  return [...Array<number>(count - 1).fill(MAX_SEGMENT_WIDTH), width - (count - 1) * SEGMENT_WIDTH_STEP];
}

const slotsOf = (width: number) => (width === 0 ? 1 : Math.ceil(width / 8));

/** How one variable lies in the file: its file variables' names and type fields. */
interface SavColumn {
  variable: Variable;
  longName: string;
  /** 0 for numeric variables, else the width in bytes. */
  width: number;
  segments: { name: string; width: number }[];
  /** 1-based dictionary index of its first file variable, counted in 8-byte slots. */
  index: number;
}

function savColumns(dataset: Dataset): SavColumn[] {
  const widths = savStringWidths(dataset);
  const { long, short } = savNames(dataset.variables);
  const taken = new Set(short.map((name) => name.toUpperCase()));
  let next = 1;
  let index = 1;
  return dataset.variables.map((variable, i) => {
    const segments = savSegmentWidths(widths[i]).map((width, k) => {
      if (k === 0) return { name: short[i], width };
      // Later segments need names of their own that no variable has.
      let name: string;
      do {
        const suffix = String(next++);
        name = firstBytes(short[i], SHORT_STRING_BYTES - suffix.length) + suffix;
      } while (taken.has(name.toUpperCase()));
      taken.add(name.toUpperCase());
      return { name, width };
    });
    const column = { variable, longName: long[i], width: widths[i], segments, index };
    index += segments.reduce((sum, seg) => sum + slotsOf(seg.width), 0);
    return column;
  });
}

function writeVariableRecord(w: ByteWriter, name: string, width: number, format: number, label: Uint8Array, codes: number[]): void {
  w.int32(2);
  w.int32(width);
  w.int32(label.length > 0 ? 1 : 0);
  w.int32(codes.length);
  w.int32(format);
  w.int32(format);
  w.padded(name, 8);
  if (label.length > 0) {
    w.int32(label.length);
    w.paddedBytes(label, Math.ceil(label.length / 4) * 4);
  }
  for (const code of codes) w.float64(code);
  for (let k = 1; k < slotsOf(width); k += 1) {
    w.int32(2);
    w.int32(-1);
    w.int32(0);
    w.int32(0);
    w.int32(0);
    w.int32(0);
    w.padded('', 8);
  }
}

function writeVariable(w: ByteWriter, column: SavColumn): void {
  const { variable, width, segments } = column;
  const format = (segmentWidth: number) =>
    width === 0 ? numericFormat(variable.decimals) : FORMAT_A * 65536 + Math.min(segmentWidth, MAX_SEGMENT_WIDTH) * 256;
  const codes = width === 0 ? variable.missingValues.filter(Number.isFinite).slice(0, 3) : [];
  segments.forEach((segment, k) =>
    writeVariableRecord(w, segment.name, segment.width, format(segment.width), k === 0 ? utf8(variable.label ?? '') : new Uint8Array(), k === 0 ? codes : []),
  );
}

function labelBytes(label: string): Uint8Array {
  return cutToBytes(label, MAX_LABEL_BYTES);
}

/** Value labels of a numeric or short string variable: a label record and its index record. */
function writeValueLabels(w: ByteWriter, column: SavColumn): void {
  const { variable, width, index } = column;
  if (width > SHORT_STRING_BYTES) return;
  const pairs: [Uint8Array, string][] = [];
  for (const [key, label] of Object.entries(variable.valueLabels)) {
    if (width > 0) {
      const value = new Uint8Array(8).fill(32);
      value.set(cutToBytes(key, width));
      pairs.push([value, label]);
      continue;
    }
    // A key that is no number has no place among numeric codes.
    const number = key.trim() === '' ? NaN : Number(key);
    if (!Number.isFinite(number)) continue;
    const value = new Uint8Array(8);
    new DataView(value.buffer).setFloat64(0, number, true);
    pairs.push([value, label]);
  }
  if (pairs.length === 0) return;
  w.int32(3);
  w.int32(pairs.length);
  for (const [value, label] of pairs) {
    const bytes = labelBytes(label);
    w.raw(value);
    w.raw(new Uint8Array([bytes.length]));
    w.paddedBytes(bytes, Math.ceil((bytes.length + 1) / 8) * 8 - 1);
  }
  w.int32(4);
  w.int32(1);
  w.int32(index);
}

/** Value labels of strings wider than 8 bytes, which the label record cannot hold. */
function longStringLabels(columns: readonly SavColumn[]): Uint8Array {
  const w = new ByteWriter();
  for (const { variable, longName, width } of columns) {
    const entries = Object.entries(variable.valueLabels);
    if (width <= SHORT_STRING_BYTES || entries.length === 0) continue;
    const name = utf8(longName);
    w.int32(name.length);
    w.raw(name);
    w.int32(width);
    w.int32(entries.length);
    for (const [key, label] of entries) {
      w.int32(width);
      w.paddedBytes(cutToBytes(key, width), width);
      const bytes = labelBytes(label);
      w.int32(bytes.length);
      w.raw(bytes);
    }
  }
  return w.finish();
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

function writeData(dataset: Dataset, columns: readonly SavColumn[]): Uint8Array {
  const caseBytes = columns.reduce((sum, c) => sum + c.segments.reduce((n, seg) => n + slotsOf(seg.width) * 8, 0), 0);
  const out = new Uint8Array(caseBytes * dataset.rows.length);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const row of dataset.rows) {
    columns.forEach((column, v) => {
      const cell = row[v] ?? null;
      if (column.width === 0) {
        view.setFloat64(at, typeof cell === 'number' && Number.isFinite(cell) ? cell : SAV_SYSMIS, true);
        at += 8;
        return;
      }
      const text = cutToBytes(cellText(cell), column.width);
      let from = 0;
      for (const segment of column.segments) {
        const size = slotsOf(segment.width) * 8;
        const held = Math.min(segment.width, MAX_SEGMENT_WIDTH);
        out.fill(32, at, at + size);
        out.set(text.subarray(from, from + held), at);
        from += held;
        at += size;
      }
    });
  }
  return out;
}

/** The .sav file's bytes for the data set. */
export function writeSav(dataset: Dataset, now: Date = new Date()): Uint8Array {
  const columns = savColumns(dataset);
  const segments = columns.flatMap((c) => c.segments.map((seg) => ({ column: c, width: seg.width })));
  const caseSlots = segments.reduce((sum, seg) => sum + slotsOf(seg.width), 0);

  const w = new ByteWriter();
  writeHeader(w, caseSlots, dataset.rows.length, now);
  for (const column of columns) writeVariable(w, column);
  for (const column of columns) writeValueLabels(w, column);
  writeExtension(w, 3, 4, [23, 0, 0, 2, 1, 0, 2, UTF8_CODE_PAGE]);
  // One display entry for every file variable, so a very long string has one per segment.
  writeExtension(
    w,
    11,
    4,
    segments.flatMap(({ column, width }) => [savMeasureCode(column.variable.measure), column.width === 0 ? 8 : Math.min(width, MAX_SEGMENT_WIDTH), column.width === 0 ? 1 : 0]),
  );
  writeExtension(w, 13, 1, utf8(columns.map((c) => `${c.segments[0].name}=${c.longName}`).join('\t')));
  const veryLong = columns.filter((c) => c.segments.length > 1);
  if (veryLong.length > 0)
    writeExtension(w, 14, 1, utf8(veryLong.map((c) => `${c.segments[0].name}=${String(c.width).padStart(5, '0')}\0\t`).join('')));
  writeExtension(w, 20, 1, utf8('UTF-8'));
  const labels = longStringLabels(columns);
  if (labels.length > 0) writeExtension(w, 21, 1, labels);
  w.int32(999);
  w.int32(0);
  w.raw(writeData(dataset, columns));
  return w.finish();
}

export function exportSav(dataset: Dataset): Blob {
  return new Blob([writeSav(dataset) as BlobPart], { type: SAV_MIME });
}
