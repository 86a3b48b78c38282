// The data set's binary crossing to the engine: one frame of little-endian columns with a
// small JSON header, so that a million cases cross without a JSON text or an object per cell.
//
// Layout: "NBDF", the request id (u32), the header's byte length (u32), four zero bytes,
// the header's UTF-8 JSON, then each column's sections in variable order, every section
// starting at a multiple of 8 bytes (all integers little-endian):
// - "float64": one float64 per case, NaN for missing;
// - "text": one u32 code per case into the column's distinct entries (MISSING_CODE for a
//   missing cell), the entries' u32 byte offsets (entries + 1 of them) and their UTF-8
//   bytes. An entry that was a number cell in a text column is listed in the header's
//   `numbers` as the number itself, so it arrives as the JSON path gives it.

import type { Dataset } from '../workspace/model';
import { parseNumber } from '../workspace/model';
import type { Cell, EnginePayload, EngineVariable, FrameColumn, FrameHeader, FrameParts } from '../workspace/types';

export const FRAME_MAGIC = [0x4e, 0x42, 0x44, 0x46]; // "NBDF"
export const FRAME_VERSION = 1;
export const MISSING_CODE = 0xffffffff;
const NO_ID = 0xffffffff;
const PREFIX = 16;

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const encoder = new TextEncoder();

function padded(size: number): number {
  return (size + 7) & ~7;
}

/** The UTF-8 form of a text; a lone surrogate keeps its own three bytes, which the engine reads back. */
function writeText(text: string, into: Uint8Array, at: number): number {
  if (!LONE_SURROGATE.test(text)) return encoder.encodeInto(text, into.subarray(at)).written;
  let written = at;
  for (let i = 0; i < text.length; i++) {
    const code = text.codePointAt(i)!;
    if (code > 0xffff) i++;
    if (code < 0x80) into[written++] = code;
    else if (code < 0x800) {
      into[written++] = 0xc0 | (code >> 6);
      into[written++] = 0x80 | (code & 0x3f);
    } else if (code < 0x10000) {
      into[written++] = 0xe0 | (code >> 12);
      into[written++] = 0x80 | ((code >> 6) & 0x3f);
      into[written++] = 0x80 | (code & 0x3f);
    } else {
      into[written++] = 0xf0 | (code >> 18);
      into[written++] = 0x80 | ((code >> 12) & 0x3f);
      into[written++] = 0x80 | ((code >> 6) & 0x3f);
      into[written++] = 0x80 | (code & 0x3f);
    }
  }
  return written - at;
}

/** A number cell of a numeric column as the engine reads it: finite numbers stay, readable text becomes its number. */
function numericCell(cell: Cell | undefined): number {
  if (typeof cell === 'number') return Number.isFinite(cell) ? cell : NaN;
  if (typeof cell === 'string') return parseNumber(cell) ?? NaN;
  return NaN;
}

class TextColumn {
  readonly codes: Uint32Array<ArrayBuffer>;
  private readonly texts = new Map<string, number>();
  private readonly numberEntries = new Map<number, number>();
  readonly entries: (string | number)[] = [];

  constructor(rows: number) {
    this.codes = new Uint32Array(rows);
  }

  add(row: number, cell: Cell | undefined): void {
    if (cell === null || cell === undefined || (typeof cell === 'number' && !Number.isFinite(cell))) {
      this.codes[row] = MISSING_CODE;
      return;
    }
    const index = typeof cell === 'string' ? this.texts : this.numberEntries;
    let code = (index as Map<string | number, number>).get(cell);
    if (code === undefined) {
      code = this.entries.length;
      (index as Map<string | number, number>).set(cell, code);
      this.entries.push(cell);
    }
    this.codes[row] = code;
  }

  finish(): { column: FrameColumn; sections: ArrayBuffer[] } {
    const offsets: Uint32Array<ArrayBuffer> = new Uint32Array(this.entries.length + 1);
    let capacity = 0;
    for (const entry of this.entries) capacity += typeof entry === 'string' ? entry.length * 3 : 0;
    const bytes: Uint8Array<ArrayBuffer> = new Uint8Array(capacity);
    const numbers: Record<string, number> = {};
    let at = 0;
    this.entries.forEach((entry, i) => {
      offsets[i] = at;
      if (typeof entry === 'string') at += writeText(entry, bytes, at);
      else numbers[String(i)] = entry;
    });
    offsets[this.entries.length] = at;
    return {
      column: { encoding: 'text', entries: this.entries.length, bytes: at, numbers },
      sections: [this.codes.buffer, offsets.buffer, bytes.slice(0, at).buffer],
    };
  }
}

/** The engine variable record: exactly the five fields the engine reads. */
export function engineVariable(variable: EngineVariable): EngineVariable {
  return {
    name: variable.name,
    type: variable.type,
    label: variable.label,
    valueLabels: { ...variable.valueLabels },
    missingValues: variable.missingValues.slice(),
  };
}

/** The whole frame but its request id, laid out around a header that is already known. */
function frameAround(header: FrameHeader, body: number): { buffer: ArrayBuffer; start: number } {
  const text = encoder.encode(JSON.stringify({ kind: 'loadData', ...header }));
  const start = padded(PREFIX + text.length);
  const buffer = new ArrayBuffer(start + body);
  const bytes = new Uint8Array(buffer);
  bytes.set(FRAME_MAGIC, 0);
  const view = new DataView(buffer);
  view.setUint32(4, NO_ID, true);
  view.setUint32(8, text.length, true);
  bytes.set(text, PREFIX);
  return { buffer, start };
}

export interface FrameOptions {
  /**
   * Keep a numeric variable's text cells as they are: such a column crosses as text (the
   * engine reads it with its number reader, as the JSON path does), so that decoding the
   * frame gives the very cells back. The workspace's own copy is written so.
   */
  keepTexts?: boolean;
  /** Carried in the header for whoever reads the frame back; the engine ignores it. */
  workspace?: unknown;
}

/**
 * Writes a data set's frame in one pass over its rows, in as many steps as the caller
 * likes (`write` a range of rows, then `finish`), so a long pass can give way between
 * steps. A data set of numbers only is written straight into the frame; text columns are
 * sized first, then copied in.
 */
export class FrameWriter {
  private readonly variables: EngineVariable[];
  private readonly rows: number;
  private readonly asText: boolean[];
  private direct: { buffer: ArrayBuffer; start: number } | null = null;
  private numeric: (Float64Array<ArrayBuffer> | null)[] = [];
  private text: (TextColumn | null)[] = [];
  private written = 0;

  constructor(
    private readonly dataset: Pick<Dataset, 'variables' | 'rows'>,
    private readonly options: FrameOptions = {},
  ) {
    this.variables = dataset.variables.map(engineVariable);
    this.rows = dataset.rows.length;
    this.asText = this.variables.map((v) => v.type !== 'numeric');
    this.prepare();
  }

  private header(columns: FrameColumn[]): FrameHeader {
    const header: FrameHeader = { version: FRAME_VERSION, rows: this.rows, variables: this.variables, columns };
    if (this.options.workspace !== undefined) header.workspace = this.options.workspace;
    return header;
  }

  private prepare(): void {
    const rows = this.rows;
    this.direct = null;
    if (this.asText.every((text) => !text)) {
      const columns: FrameColumn[] = this.variables.map(() => ({ encoding: 'float64' }));
      this.direct = frameAround(this.header(columns), rows * this.variables.length * 8);
    }
    const direct = this.direct;
    this.numeric = this.asText.map((text, j) =>
      text ? null : direct ? new Float64Array(direct.buffer, direct.start + j * rows * 8, rows) : new Float64Array(rows),
    );
    this.text = this.asText.map((text) => (text ? new TextColumn(rows) : null));
  }

  /** Writes rows [from, to); rows are written once each, in order. */
  write(from: number, to: number): void {
    const k = this.variables.length;
    const end = Math.min(to, this.rows);
    for (let r = from; r < end; r++) {
      const row = this.dataset.rows[r];
      for (let j = 0; j < k; j++) {
        const cell = row[j];
        const values = this.numeric[j];
        if (!values) {
          this.text[j]!.add(r, cell);
        } else if (typeof cell === 'number' && Number.isFinite(cell)) {
          values[r] = cell;
        } else if (typeof cell === 'string' && this.options.keepTexts) {
          // Rare: the column crosses as text after all, so every row is written again.
          this.asText[j] = true;
          this.prepare();
          this.write(0, end);
          return;
        } else {
          values[r] = numericCell(cell);
        }
      }
    }
    this.written = Math.max(this.written, end);
  }

  /** The whole frame; rows not yet written are written first. */
  finish(): FrameParts {
    if (this.written < this.rows) this.write(this.written, this.rows);
    const columns: FrameColumn[] = [];
    const sections: ArrayBuffer[] = [];
    this.variables.forEach((_, j) => {
      const values = this.numeric[j];
      if (values) {
        columns.push({ encoding: 'float64' });
        sections.push(values.buffer);
      } else {
        const finished = this.text[j]!.finish();
        columns.push(finished.column);
        sections.push(...finished.sections);
      }
    });
    const header = this.header(columns);
    if (this.direct) return { header, frame: this.direct.buffer };
    let body = 0;
    for (const section of sections) body += padded(section.byteLength);
    const { buffer, start } = frameAround(header, body);
    const bytes = new Uint8Array(buffer);
    let at = start;
    for (const section of sections) {
      bytes.set(new Uint8Array(section), at);
      at += padded(section.byteLength);
    }
    return { header, frame: buffer };
  }
}

/** The data set's frame, written in one go. */
export function encodeDataset(dataset: Pick<Dataset, 'variables' | 'rows'>, options: FrameOptions = {}): FrameParts {
  return new FrameWriter(dataset, options).finish();
}

/** The buffers to transfer with a message that carries these parts. */
export function transferables(parts: FrameParts): ArrayBuffer[] {
  return [parts.frame];
}

/** A frame longer than this crosses in pieces of this size: one request each stays well
 * below the host's cap on a request body. */
export const PIECE_BYTES = 64 * 1024 * 1024;
export const PIECE_MAGIC = [0x4e, 0x42, 0x44, 0x50]; // "NBDP"
export const PIECE_PREFIX = 32;

/**
 * The pieces of a frame as request bodies, made one at a time as they are sent: the prefix
 * ("NBDP", the request id, the piece's index and the number of pieces as u32, the offset of
 * its bytes and the frame's length as u64, all little-endian), then its share of the bytes.
 */
export function* framePieces(frame: Uint8Array, id: number, size = PIECE_BYTES): Generator<Uint8Array<ArrayBuffer>> {
  const count = Math.max(1, Math.ceil(frame.byteLength / size));
  for (let index = 0; index < count; index++) {
    const offset = index * size;
    const part = frame.subarray(offset, Math.min(offset + size, frame.byteLength));
    const piece = new Uint8Array(PIECE_PREFIX + part.byteLength);
    piece.set(PIECE_MAGIC, 0);
    const view = new DataView(piece.buffer);
    view.setUint32(4, id, true);
    view.setUint32(8, index, true);
    view.setUint32(12, count, true);
    view.setBigUint64(16, BigInt(offset), true);
    view.setBigUint64(24, BigInt(frame.byteLength), true);
    piece.set(part, PIECE_PREFIX);
    yield piece;
  }
}

/** The frame of a "loadData" request with this id: the parts' own bytes, the id written in. */
export function assembleFrame(id: number, parts: FrameParts): Uint8Array<ArrayBuffer> {
  new DataView(parts.frame).setUint32(4, id, true);
  return new Uint8Array(parts.frame);
}

export class FrameError extends Error {}

// Strict, so that a lone surrogate's bytes fail it and are read by hand; a leading U+FEFF is a
// cell's own character, not a mark to drop.
const strictDecoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
/** Code units per String.fromCharCode call: a whole cell as one argument list overflows the stack. */
const UNITS_PER_CALL = 8192;

/** UTF-8 back to text, lone surrogates included (the web's decoder would replace them). */
function readText(bytes: Uint8Array): string {
  try {
    return strictDecoder.decode(bytes);
  } catch {
    // A lone surrogate's three bytes: read by hand below.
  }
  const units = new Uint16Array(bytes.length);
  let count = 0;
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    const size = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    let code = size === 1 ? b : b & (0xff >> (size + 1));
    for (let k = 1; k < size; k++) code = (code << 6) | (bytes[i + k] & 0x3f);
    i += size;
    if (code > 0xffff) {
      units[count++] = 0xd800 + ((code - 0x10000) >> 10);
      units[count++] = 0xdc00 + ((code - 0x10000) & 0x3ff);
    } else units[count++] = code;
  }
  let text = '';
  for (let at = 0; at < count; at += UNITS_PER_CALL)
    text += String.fromCharCode(...units.subarray(at, Math.min(at + UNITS_PER_CALL, count)));
  return text;
}

/**
 * Walks a frame's columns: `column` is called once per variable, in order, with a reader
 * of its cells by row. Wrong frames throw FrameError.
 */
function walkFrame(
  frame: Uint8Array,
  column: (j: number, cellAt: (r: number) => Cell, rows: number) => void,
): { id: number | null; header: FrameHeader } {
  const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
  if (frame.length < PREFIX || FRAME_MAGIC.some((b, i) => frame[i] !== b)) throw new FrameError('not a data frame');
  const id = view.getUint32(4, true);
  const headerLength = view.getUint32(8, true);
  if (PREFIX + headerLength > frame.length) throw new FrameError('header beyond the frame');
  const header: FrameHeader = JSON.parse(new TextDecoder().decode(frame.subarray(PREFIX, PREFIX + headerLength)));
  let at = padded(PREFIX + headerLength);
  const take = (size: number): number => {
    const start = at;
    if (start + size > frame.length) throw new FrameError('section beyond the frame');
    at += padded(size);
    return start;
  };
  const rows = header.rows;
  header.columns.forEach((layout, j) => {
    if (layout.encoding === 'float64') {
      const start = take(rows * 8);
      column(
        j,
        (r) => {
          const value = view.getFloat64(start + r * 8, true);
          return Number.isNaN(value) ? null : value;
        },
        rows,
      );
    } else {
      const codes = take(rows * 4);
      const offsets = take((layout.entries + 1) * 4);
      const bytes = take(layout.bytes);
      const entries: Cell[] = [];
      for (let i = 0; i < layout.entries; i++) {
        const number = layout.numbers[String(i)];
        const from = view.getUint32(offsets + i * 4, true);
        const to = view.getUint32(offsets + (i + 1) * 4, true);
        if (from > to || to > layout.bytes) throw new FrameError('a text entry beyond its column');
        entries.push(number !== undefined ? number : readText(frame.subarray(bytes + from, bytes + to)));
      }
      column(
        j,
        (r) => {
          const code = view.getUint32(codes + r * 4, true);
          if (code === MISSING_CODE) return null;
          if (code >= entries.length) throw new FrameError('a text code beyond its entries');
          return entries[code];
        },
        rows,
      );
    }
  });
  if (at !== frame.length) throw new FrameError('frame length does not match its header');
  return { id: id === NO_ID ? null : id, header };
}

/** Reads a frame back into the header and the JSON path's payload (for checks and tools). */
export function decodeFrame(frame: Uint8Array): { id: number | null; header: FrameHeader; payload: EnginePayload } {
  const data: Record<string, Cell[]> = {};
  const columns: Cell[][] = [];
  const { id, header } = walkFrame(frame, (j, cellAt, rows) => {
    const cells: Cell[] = new Array(rows);
    for (let r = 0; r < rows; r++) cells[r] = cellAt(r);
    columns[j] = cells;
  });
  header.variables.forEach((variable, j) => (data[variable.name] = columns[j]));
  return { id, header, payload: { variables: header.variables, data } };
}

/** Reads a frame back into its header and its cells row by row (how the workspace holds them). */
export function decodeFrameRows(frame: Uint8Array): { header: FrameHeader; rows: Cell[][] } {
  let rows: Cell[][] | null = null;
  const { header } = walkFrame(frame, (j, cellAt, count) => {
    const filled = (rows ??= Array.from({ length: count }, () => new Array<Cell>(0)));
    for (let r = 0; r < count; r++) filled[r][j] = cellAt(r);
  });
  return { header, rows: rows ?? Array.from({ length: header.rows }, () => []) };
}
