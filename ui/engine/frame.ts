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

/** The frame's prefix and header, padded to where the first section starts; the id left unset. */
function frameHead(header: FrameHeader): Uint8Array<ArrayBuffer> {
  const text = encoder.encode(JSON.stringify({ kind: 'loadData', ...header }));
  const head = new Uint8Array(padded(PREFIX + text.length));
  head.set(FRAME_MAGIC, 0);
  const view = new DataView(head.buffer);
  view.setUint32(4, NO_ID, true);
  view.setUint32(8, text.length, true);
  head.set(text, PREFIX);
  return head;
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

/** Where a section lies in the frame: a numeric column's numbers, read from the rows when written, or bytes. */
type Section = { at: number; size: number } & ({ column: number } | { bytes: Uint8Array });

/**
 * Writes a data set's frame. The text columns are coded in one pass over the rows, in as
 * many steps as the caller likes (`write` a range of rows), so a long pass can give way
 * between steps; the numbers are read from the rows only as the frame's bytes are written,
 * whole (`finish`) or a piece at a time as the pieces are sent (`pieces`), so a frame sent
 * in pieces is never held whole beside the rows.
 */
export class FrameWriter {
  private readonly variables: EngineVariable[];
  private readonly rows: number;
  private readonly text: (TextColumn | null)[];
  private written = 0;
  private laid: { header: FrameHeader; head: Uint8Array<ArrayBuffer>; sections: Section[]; length: number } | null = null;

  constructor(
    private readonly dataset: Pick<Dataset, 'variables' | 'rows'>,
    private readonly options: FrameOptions = {},
  ) {
    this.variables = dataset.variables.map(engineVariable);
    this.rows = dataset.rows.length;
    this.text = this.variables.map((v) => (v.type !== 'numeric' ? new TextColumn(this.rows) : null));
  }

  /** Codes rows [from, to) of the text columns; rows are written once each, in order. */
  write(from: number, to: number): void {
    const k = this.variables.length;
    const end = Math.min(to, this.rows);
    const rows = this.dataset.rows;
    if (!this.options.keepTexts) {
      // Only the text columns have anything to code; the numbers are read when laid out.
      const coded = this.text.flatMap((text, j) => (text ? [[j, text] as const] : []));
      for (const [j, text] of coded) for (let r = from; r < end; r++) text.add(r, rows[r][j]);
      this.written = Math.max(this.written, end);
      return;
    }
    for (let r = from; r < end; r++) {
      const row = rows[r];
      for (let j = 0; j < k; j++) {
        const text = this.text[j];
        if (text) text.add(r, row[j]);
        else if (this.options.keepTexts && typeof row[j] === 'string') {
          // Rare: the column crosses as text after all, so its rows before are coded too.
          const promoted = new TextColumn(this.rows);
          for (let before = 0; before <= r; before++) promoted.add(before, rows[before][j]);
          this.text[j] = promoted;
        }
      }
    }
    this.written = Math.max(this.written, end);
  }

  private layout(): NonNullable<FrameWriter['laid']> {
    if (this.laid) return this.laid;
    if (this.written < this.rows) this.write(this.written, this.rows);
    const columns: FrameColumn[] = [];
    const parts: ({ column: number; size: number } | { bytes: Uint8Array })[] = [];
    this.variables.forEach((_, j) => {
      const text = this.text[j];
      if (!text) {
        columns.push({ encoding: 'float64' });
        parts.push({ column: j, size: this.rows * 8 });
        return;
      }
      const finished = text.finish();
      columns.push(finished.column);
      for (const section of finished.sections) parts.push({ bytes: new Uint8Array(section) });
    });
    const header: FrameHeader = { version: FRAME_VERSION, rows: this.rows, variables: this.variables, columns };
    if (this.options.workspace !== undefined) header.workspace = this.options.workspace;
    const head = frameHead(header);
    let at = head.length;
    const sections = parts.map((part) => {
      const size = 'bytes' in part ? part.bytes.length : part.size;
      const section = { ...part, at, size };
      at += padded(size);
      return section;
    });
    this.laid = { header, head, sections, length: at };
    return this.laid;
  }

  /** The frame's length in bytes. */
  get length(): number {
    return this.layout().length;
  }

  /** Writes the frame's bytes from `offset` into `into`, which is zeroed and no longer than what is left. */
  private writeRange(offset: number, into: Uint8Array): void {
    const { head, sections } = this.layout();
    const end = offset + into.length;
    if (offset < head.length) into.set(head.subarray(offset, Math.min(head.length, end)), 0);
    for (const section of sections) {
      const from = Math.max(offset, section.at);
      const to = Math.min(end, section.at + section.size);
      if (from >= to) continue;
      if ('bytes' in section) into.set(section.bytes.subarray(from - section.at, to - section.at), from - offset);
      else this.writeNumbers(section.column, from - section.at, to - section.at, into, from - offset);
    }
  }

  /** Bytes [from, to) of column `j`'s numbers, written into `into` at `at`. */
  private writeNumbers(j: number, from: number, to: number, into: Uint8Array, at: number): void {
    const rows = this.dataset.rows;
    const first = Math.ceil(from / 8);
    const last = Math.floor(to / 8);
    const aligned = (into.byteOffset + at + first * 8 - from) % 8 === 0;
    if (first < last && aligned) {
      const values = new Float64Array(into.buffer, into.byteOffset + at + first * 8 - from, last - first);
      for (let r = first; r < last; r++) {
        const cell = rows[r][j];
        values[r - first] = typeof cell === 'number' && Number.isFinite(cell) ? cell : numericCell(cell);
      }
    }
    // Numbers cut by the range's ends, or a range out of step with its buffer, go through one double.
    const one = new Float64Array(1);
    const bytes = new Uint8Array(one.buffer);
    for (let r = Math.floor(from / 8); r * 8 < to; r++) {
      if (aligned && r >= first && r < last) continue;
      one[0] = numericCell(rows[r][j]);
      const lo = Math.max(from, r * 8);
      const hi = Math.min(to, r * 8 + 8);
      into.set(bytes.subarray(lo - r * 8, hi - r * 8), at + lo - from);
    }
  }

  /** The whole frame; rows not yet written are written first. */
  finish(): FrameParts {
    const { header, head, length } = this.layout();
    new DataView(head.buffer).setUint32(4, NO_ID, true);
    const frame = new ArrayBuffer(length);
    this.writeRange(0, new Uint8Array(frame));
    return { header, frame };
  }

  /**
   * The frame's pieces under request id `id`, as `framePieces` cuts the whole frame: one
   * function a piece, which makes it from the rows as they are when it is called. One
   * buffer serves every piece, so a piece holds until the next is made (a body sent is
   * copied when it is sent), and sending leaves no piece behind for the collector.
   */
  pieces(id: number, size = PIECE_BYTES): (() => Uint8Array<ArrayBuffer>)[] {
    const { head, length } = this.layout();
    const count = Math.max(1, Math.ceil(length / size));
    let buffer: Uint8Array<ArrayBuffer> | null = null;
    return Array.from({ length: count }, (_, index) => () => {
      const offset = index * size;
      buffer ??= new Uint8Array(PIECE_PREFIX + Math.min(size, length));
      const piece = buffer.subarray(0, PIECE_PREFIX + Math.min(size, length - offset));
      piece.fill(0);
      new DataView(head.buffer).setUint32(4, id, true);
      this.writeRange(offset, piece.subarray(PIECE_PREFIX));
      piecePrefix(piece, id, index, count, offset, length);
      return piece;
    });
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
    piecePrefix(piece, id, index, count, offset, frame.byteLength);
    piece.set(part, PIECE_PREFIX);
    yield piece;
  }
}

function piecePrefix(piece: Uint8Array<ArrayBuffer>, id: number, index: number, count: number, offset: number, length: number): void {
  piece.set(PIECE_MAGIC, 0);
  const view = new DataView(piece.buffer);
  view.setUint32(4, id, true);
  view.setUint32(8, index, true);
  view.setUint32(12, count, true);
  view.setBigUint64(16, BigInt(offset), true);
  view.setBigUint64(24, BigInt(length), true);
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
  column: (j: number, cellAt: (r: number) => Cell, rows: number, width: number) => void,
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
        header.columns.length,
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
        header.columns.length,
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
  const { header } = walkFrame(frame, (j, cellAt, count, width) => {
    // Each row made at its width once, then filled column by column: a row grown a cell
    // at a time takes far more room than one made at its size.
    const filled = (rows ??= Array.from({ length: count }, () => new Array<Cell>(width)));
    for (let r = 0; r < count; r++) filled[r][j] = cellAt(r);
  });
  return { header, rows: rows ?? Array.from({ length: header.rows }, () => []) };
}
