// The zip container of an .xlsx workbook, read from its central directory. An entry is
// inflated only when the spreadsheet reader asks for it, and never to more than the size
// its directory declares nor past what one workbook may inflate to: a declared size may
// lie, so the bytes are counted as they stream out of the inflater.
import { Inflate } from 'fflate';
import { MAX_INFLATED_BYTES, workbookMisdeclared, workbookTooLarge } from './limits';
import { FileReadError } from './table';

export const BAD_WORKBOOK = 'import.badWorkbook';

/** One file of the archive as the spreadsheet reader looks it up. */
export interface ArchiveEntry {
  /** The file's own name, after its last "/". */
  name: string;
  /** Marks a file (not a folder) for the reader. */
  type: 2;
  /** The inflated bytes, made on first use. */
  readonly content: Uint8Array;
}

/** The container in the shape the reader's zip entry takes. */
export interface Archive {
  FullPaths: string[];
  FileIndex: ArchiveEntry[];
  /** The first refusal met while inflating; the reader may have swallowed it. */
  refusal(): FileReadError | null;
}

interface DirectoryEntry {
  path: string;
  method: number;
  flags: number;
  compressedSize: number;
  size: number;
  localHeader: number;
}

const END_SIGNATURE = 0x06054b50;
const END_BYTES = 22;
const LOCATOR_SIGNATURE = 0x07064b50;
const END64_SIGNATURE = 0x06064b50;
const DIRECTORY_SIGNATURE = 0x02014b50;
const DIRECTORY_BYTES = 46;
const LOCAL_SIGNATURE = 0x04034b50;
const LOCAL_BYTES = 30;
const ZIP64_EXTRA = 0x0001;
const WIDE = 0xffffffff;
const STORED = 0;
const DEFLATED = 8;
const ENCRYPTED = 0x1;
// A slice of compressed bytes inflates to at most about a thousand times its size, so the
// count is looked at after every few megabytes of output.
const INFLATE_STEP = 4 * 1024;
// How far from the end the directory's end record may sit: its own size and a comment.
const END_SEARCH = END_BYTES + 0xffff;

const damaged = () => new FileReadError(BAD_WORKBOOK);

class Cursor {
  private readonly view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  /** Throws unless `length` bytes from `at` lie inside the file. */
  need(at: number, length: number): void {
    if (!(at >= 0 && length >= 0 && at + length <= this.bytes.length)) throw damaged();
  }
  u16(at: number): number {
    this.need(at, 2);
    return this.view.getUint16(at, true);
  }
  u32(at: number): number {
    this.need(at, 4);
    return this.view.getUint32(at, true);
  }
  /** A 64-bit field; any value past 2^53 is beyond every bound anyway. */
  u64(at: number): number {
    return this.u32(at) + this.u32(at + 4) * 2 ** 32;
  }
}

function endRecord(cursor: Cursor): number {
  const last = cursor.bytes.length - END_BYTES;
  for (let at = last; at >= 0 && at >= last - END_SEARCH; at -= 1) {
    if (cursor.bytes[at] === 0x50 && cursor.u32(at) === END_SIGNATURE) return at;
  }
  throw damaged();
}

/** Where the central directory starts and how many entries it holds. */
function directoryOf(cursor: Cursor): { start: number; count: number } {
  const end = endRecord(cursor);
  let count = cursor.u16(end + 10);
  let start = cursor.u32(end + 16);
  const locator = end - 20;
  if ((count === 0xffff || start === WIDE) && locator >= 0 && cursor.u32(locator) === LOCATOR_SIGNATURE) {
    const end64 = cursor.u64(locator + 8);
    if (cursor.u32(end64) !== END64_SIGNATURE) throw damaged();
    count = cursor.u64(end64 + 32);
    start = cursor.u64(end64 + 48);
  }
  // Every entry takes its fixed header at least, so a count the directory cannot hold is a lie.
  cursor.need(start, count * DIRECTORY_BYTES);
  return { start, count };
}

/** The 64-bit sizes and offset an entry keeps in its extra field when the 32-bit ones are full. */
function wideFields(cursor: Cursor, extra: number, extraEnd: number, entry: DirectoryEntry): void {
  for (let at = extra; at + 4 <= extraEnd; ) {
    const id = cursor.u16(at);
    const length = cursor.u16(at + 2);
    if (at + 4 + length > extraEnd) throw damaged();
    let field = at + 4;
    if (id === ZIP64_EXTRA) {
      const take = () => {
        if (field + 8 > at + 4 + length) throw damaged();
        const value = cursor.u64(field);
        field += 8;
        return value;
      };
      if (entry.size === WIDE) entry.size = take();
      if (entry.compressedSize === WIDE) entry.compressedSize = take();
      if (entry.localHeader === WIDE) entry.localHeader = take();
      return;
    }
    at += 4 + length;
  }
}

function readDirectory(cursor: Cursor): DirectoryEntry[] {
  const { start, count } = directoryOf(cursor);
  const names = new TextDecoder();
  const entries: DirectoryEntry[] = [];
  let at = start;
  for (let i = 0; i < count; i += 1) {
    if (cursor.u32(at) !== DIRECTORY_SIGNATURE) throw damaged();
    const nameLength = cursor.u16(at + 28);
    const extraLength = cursor.u16(at + 30);
    const commentLength = cursor.u16(at + 32);
    const nameAt = at + DIRECTORY_BYTES;
    cursor.need(nameAt, nameLength + extraLength + commentLength);
    const entry: DirectoryEntry = {
      path: names.decode(cursor.bytes.subarray(nameAt, nameAt + nameLength)),
      flags: cursor.u16(at + 8),
      method: cursor.u16(at + 10),
      compressedSize: cursor.u32(at + 20),
      size: cursor.u32(at + 24),
      localHeader: cursor.u32(at + 42),
    };
    wideFields(cursor, nameAt + nameLength, nameAt + nameLength + extraLength, entry);
    entries.push(entry);
    at = nameAt + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** The entry's compressed bytes, found through its local header. */
function storedBytes(cursor: Cursor, entry: DirectoryEntry): Uint8Array {
  const at = entry.localHeader;
  if (cursor.u32(at) !== LOCAL_SIGNATURE) throw damaged();
  const data = at + LOCAL_BYTES + cursor.u16(at + 26) + cursor.u16(at + 28);
  cursor.need(data, entry.compressedSize);
  return cursor.bytes.subarray(data, data + entry.compressedSize);
}

/** Inflates into exactly `size` bytes; more output than that is refused the moment it comes. */
function inflateExactly(compressed: Uint8Array, size: number): Uint8Array {
  const out = new Uint8Array(size);
  let filled = 0;
  let ended = false;
  const inflater = new Inflate((chunk, final) => {
    if (chunk.length > size - filled) throw workbookMisdeclared();
    out.set(chunk, filled);
    filled += chunk.length;
    ended = final;
  });
  try {
    for (let at = 0; !ended && at < compressed.length; at += INFLATE_STEP) {
      const next = Math.min(compressed.length, at + INFLATE_STEP);
      inflater.push(compressed.subarray(at, next), next === compressed.length);
    }
  } catch (error) {
    if (error instanceof FileReadError) throw error;
    throw damaged();
  }
  if (filled !== size) throw damaged();
  return out;
}

export interface ArchiveOptions {
  /** Checks or rewrites an entry's inflated bytes. */
  prepare?: (path: string, content: Uint8Array) => Uint8Array;
  /** What all entries together may inflate to. */
  budget?: number;
}

/** The archive's directory, checked against the file, with each entry inflated when the reader first asks for it. */
export function openArchive(bytes: Uint8Array, { prepare = (_path, content) => content, budget = MAX_INFLATED_BYTES }: ArchiveOptions = {}): Archive {
  const cursor = new Cursor(bytes);
  const directory = readDirectory(cursor);
  let inflated = 0;
  let refusal: FileReadError | null = null;
  const FullPaths: string[] = [];
  const FileIndex: ArchiveEntry[] = [];

  const inflate = (entry: DirectoryEntry): Uint8Array => {
    if (refusal) throw refusal;
    try {
      if (entry.flags & ENCRYPTED) throw damaged();
      // What the directory declares is checked before a byte is inflated.
      if (entry.size > budget - inflated) throw workbookTooLarge();
      const compressed = storedBytes(cursor, entry);
      let content: Uint8Array;
      if (entry.method === STORED) {
        if (compressed.length !== entry.size) throw damaged();
        content = compressed;
      } else if (entry.method === DEFLATED) {
        content = inflateExactly(compressed, entry.size);
      } else throw damaged();
      inflated += entry.size;
      return prepare(entry.path, content);
    } catch (error) {
      refusal = error instanceof FileReadError ? error : damaged();
      throw refusal;
    }
  };

  for (const entry of directory) {
    if (entry.path.endsWith('/')) continue;
    let content: Uint8Array | null = null;
    FullPaths.push(entry.path);
    FileIndex.push({
      name: entry.path.slice(entry.path.lastIndexOf('/') + 1),
      type: 2,
      get content() {
        content ??= inflate(entry);
        return content;
      },
    });
  }
  return { FullPaths, FileIndex, refusal: () => refusal };
}
