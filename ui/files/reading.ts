// Reading a data file in pieces. A reader makes one or more passes over the file from its
// start (a text file is read again when its encoding proves different, or for the texts of
// a column that turned out not to be numeric); each pass takes the pieces in order as they
// arrive and may stop early. Pieces come from the host's file service by range, from a
// file chosen in the page, or from bytes in memory, so reading stays linear in the file's
// size, progress is real, and a read can be stopped between any two pieces.
import { CancelledError } from '../workspace/errors';
import type { FileSource } from '../host/fileServices';
import { readFileRange } from '../host/fs';
import { FileReadError } from './table';
import { joinBytes } from './bytes';

/** A few MiB: large enough that each piece's trip costs little, small enough to stop soon. */
export const PIECE_BYTES = 4 * 1024 * 1024;

export interface ReadPass {
  /** Takes the next piece (and the file's size once known); false when this pass needs no more of the file. */
  push(piece: Uint8Array, totalBytes: number | null): boolean;
  /** The pass has had every piece it asked for. */
  end(): void;
}

export interface PassReader<T> {
  /** The size of the pieces this reader takes best; `PIECE_BYTES` when not said. */
  readonly pieceBytes?: number;
  /** The next pass over the file from its start, or null once the result is ready. */
  nextPass(): ReadPass | null;
  result(): T;
}

export interface ReadProgress {
  bytesRead: number;
  /** Null until the file's size is known. */
  totalBytes: number | null;
}

export interface ReadOptions {
  onProgress?: (progress: ReadProgress) => void;
  signal?: AbortSignal;
  pieceBytes?: number;
}

// The host's refusal of a path that is no regular file (a pipe, a folder, a device) begins so.
const NOT_REGULAR_FILE = 'not a regular file';

/** The catalogue key for a failed host read or write: its own for what is no regular file, else `key`. */
export function hostFailureKey(failure: unknown, key: string): string {
  return String(failure).startsWith(NOT_REGULAR_FILE) ? 'file.notRegular' : key;
}

/** The part of a path after its last "\" or "/". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function bytesOf(input: ArrayBuffer | Uint8Array): Uint8Array {
  return ArrayBuffer.isView(input) ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) : new Uint8Array(input);
}

/** Runs a reader over bytes held in memory, in pieces as a file would arrive. */
export function readBytes<T>(reader: PassReader<T>, bytes: Uint8Array, pieceBytes = reader.pieceBytes ?? PIECE_BYTES): T {
  for (let pass = reader.nextPass(); pass; pass = reader.nextPass()) {
    for (let offset = 0; offset < bytes.length; offset += pieceBytes) {
      if (!pass.push(bytes.subarray(offset, Math.min(bytes.length, offset + pieceBytes)), bytes.length)) break;
    }
    pass.end();
  }
  return reader.result();
}

interface PieceSource {
  /** A piece from `offset`; empty at the end. Learns the file's size on the way. */
  read(offset: number, length: number): Promise<Uint8Array>;
  size: number | null;
}

function pieceSource(source: FileSource): PieceSource {
  switch (source.kind) {
    case 'bytes':
      return { size: source.bytes.length, read: async (offset, length) => source.bytes.subarray(offset, offset + length) };
    case 'blob':
      return {
        size: source.blob.size,
        read: async (offset, length) => new Uint8Array(await source.blob.slice(offset, offset + length).arrayBuffer()),
      };
    case 'host': {
      const name = baseName(source.path);
      const pieces: PieceSource = {
        size: null,
        read: async (offset, length) => {
          // The host's own text (a path, a system error) is for developers.
          const piece = await readFileRange(source.path, offset, length).catch((failure: unknown) => {
            throw new FileReadError(hostFailureKey(failure, 'file.readFailed'), { name });
          });
          pieces.size = piece.size;
          return piece.bytes;
        },
      };
      return pieces;
    }
  }
}

function stopIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new CancelledError();
}

/** Runs a reader over a file, the next piece asked for while the current one is taken. */
export async function readSource<T>(reader: PassReader<T>, source: FileSource, options: ReadOptions = {}): Promise<T> {
  const pieceBytes = options.pieceBytes ?? reader.pieceBytes ?? PIECE_BYTES;
  const pieces = pieceSource(source);
  for (let pass = reader.nextPass(); pass; pass = reader.nextPass()) {
    stopIfCancelled(options.signal);
    let offset = 0;
    let next: Promise<Uint8Array> | null = pieces.read(0, pieceBytes);
    while (next) {
      const piece: Uint8Array = await next;
      stopIfCancelled(options.signal);
      offset += piece.length;
      const more: boolean = piece.length === pieceBytes && (pieces.size === null || offset < pieces.size);
      next = more ? pieces.read(offset, pieceBytes) : null;
      // A piece asked for and then not wanted must not end the import as a failure.
      next?.catch(() => undefined);
      options.onProgress?.({ bytesRead: offset, totalBytes: pieces.size });
      if (piece.length > 0 && !pass.push(piece, pieces.size)) break;
    }
    pass.end();
  }
  return reader.result();
}

/** A file's whole bytes, for a pass that needs them all at once (workbooks, system files). */
export class WholeBytes {
  private whole: Uint8Array | null = null;
  private parts: Uint8Array[] = [];
  private length = 0;

  push(piece: Uint8Array, totalBytes: number | null): void {
    if (this.length === 0 && piece.length === totalBytes) {
      this.parts = [piece];
      this.length = piece.length;
      return;
    }
    // Room for the whole file at once when its size is known: no second copy of it.
    if (this.length === 0 && totalBytes !== null && totalBytes >= piece.length) this.whole = new Uint8Array(totalBytes);
    if (this.whole && this.length + piece.length <= this.whole.length) this.whole.set(piece, this.length);
    else {
      if (this.whole) this.parts = [this.whole.subarray(0, this.length)];
      this.whole = null;
      this.parts.push(piece);
    }
    this.length += piece.length;
  }

  bytes(): Uint8Array {
    if (this.whole) return this.whole.subarray(0, this.length);
    if (this.parts.length === 1) return this.parts[0];
    const whole = joinBytes(this.parts, this.length);
    this.parts = [whole];
    return whole;
  }
}

/** A reader of one pass that gathers the whole file, then makes its result from the bytes. */
export function wholeFileReader<T>(make: (bytes: Uint8Array) => T): PassReader<T> {
  const whole = new WholeBytes();
  let passed = false;
  let made: { value: T } | null = null;
  return {
    nextPass() {
      if (passed) return null;
      passed = true;
      return {
        push: (piece, totalBytes) => {
          whole.push(piece, totalBytes);
          return true;
        },
        end: () => undefined,
      };
    },
    result() {
      if (!made) made = { value: make(whole.bytes()) };
      return made.value;
    },
  };
}
