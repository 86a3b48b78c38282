// How the bytes of a text file become text, a piece at a time. A byte-order mark decides
// the encoding (UTF-8, UTF-16 LE or BE); without one the file is read as UTF-8, and when
// that reading is damaged, as GBK, and when that is damaged too, as UTF-8 with its
// replacement characters. A damaged reading is noticed as soon as it shows, and the file is
// read again from its start in the next encoding.

const REPLACEMENT = '\uFFFD';

export interface TextReading {
  encoding: 'utf-8' | 'gbk' | 'utf-16le' | 'utf-16be';
  /** Bytes of the byte-order mark, dropped. */
  skip: number;
  /** True when a replacement character means this reading is wrong. */
  strict: boolean;
}

function hasDecoder(encoding: string): boolean {
  try {
    new TextDecoder(encoding);
    return true;
  } catch {
    return false;
  }
}

/** The readings to try in turn for a file that starts with `head` (at least its first 3 bytes). */
export function readingsFor(head: Uint8Array): TextReading[] {
  if (head[0] === 0xff && head[1] === 0xfe) return [{ encoding: 'utf-16le', skip: 2, strict: false }];
  if (head[0] === 0xfe && head[1] === 0xff) return [{ encoding: 'utf-16be', skip: 2, strict: false }];
  const skip = head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf ? 3 : 0;
  const readings: TextReading[] = [{ encoding: 'utf-8', skip, strict: true }];
  if (hasDecoder('gbk')) readings.push({ encoding: 'gbk', skip, strict: true });
  readings.push({ encoding: 'utf-8', skip, strict: false });
  return readings;
}

/** One reading of a file's bytes, fed in order from the start. */
export class TextPieces {
  private readonly decoder: TextDecoder;
  private toSkip: number;

  constructor(private readonly reading: TextReading) {
    this.decoder = new TextDecoder(reading.encoding, { ignoreBOM: true });
    this.toSkip = reading.skip;
  }

  /** The text of the piece, or null when the piece shows this reading to be wrong. */
  push(bytes: Uint8Array): string | null {
    if (this.toSkip > 0) {
      const dropped = Math.min(this.toSkip, bytes.length);
      this.toSkip -= dropped;
      bytes = bytes.subarray(dropped);
    }
    return this.checked(this.decoder.decode(bytes, { stream: true }));
  }

  /** The text held back at the end (an unfinished sequence), or null as for push. */
  end(): string | null {
    return this.checked(this.decoder.decode());
  }

  private checked(text: string): string | null {
    return this.reading.strict && text.includes(REPLACEMENT) ? null : text;
  }
}

/** The whole text of a file's bytes. */
export function decodeText(input: ArrayBuffer | Uint8Array): string {
  const bytes = ArrayBuffer.isView(input) ? new Uint8Array(input.buffer, input.byteOffset, input.byteLength) : new Uint8Array(input);
  for (const reading of readingsFor(bytes)) {
    const pieces = new TextPieces(reading);
    const body = pieces.push(bytes);
    const rest = body === null ? null : pieces.end();
    if (body !== null && rest !== null) return body + rest;
  }
  return '';
}
