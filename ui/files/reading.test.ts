import { afterEach, describe, expect, it } from 'vitest';
import { CancelledError, isCancelled } from '../workspace/errors';
import { importFile } from './importFile';
import { parseTable } from './parsers';
import { TEXT_PIECE_BYTES } from './csv';
import { PIECE_BYTES, readSource, wholeFileReader, type PassReader } from './reading';

/** A file of `size` bytes in the host, made by `fill`; records each piece asked for. */
function hostFile(size: number, fill: (piece: Uint8Array, offset: number) => void = () => undefined) {
  const asked: { offset: number; length: number }[] = [];
  let onRead: (count: number) => void = () => undefined;
  globalThis.__NIMBRA_HOST__ = {
    invoke: (async (cmd: string, args: { path: string; offset: number; length: number }) => {
      expect(cmd).toBe('plugin:fs|read_file_range');
      asked.push({ offset: args.offset, length: args.length });
      onRead(asked.length);
      const length = Math.max(0, Math.min(args.length, size - args.offset));
      const answer = new Uint8Array(8 + length);
      new DataView(answer.buffer).setUint32(0, size, true);
      fill(answer.subarray(8), args.offset);
      return answer.buffer;
    }) as never,
  };
  return { asked, whenRead: (hook: (count: number) => void) => (onRead = hook) };
}

afterEach(() => {
  delete globalThis.__NIMBRA_HOST__;
});

describe('a file read from the host in pieces', () => {
  it('asks for it piece by piece, the next while the last is taken, and gathers it whole when needed', async () => {
    const size = 2 * PIECE_BYTES + 5;
    const file = hostFile(size, (piece, offset) => piece.forEach((_, i) => (piece[i] = (offset + i) % 251)));
    const progress: [number, number | null][] = [];
    const bytes = await readSource(wholeFileReader((b) => b), { kind: 'host', path: '/d/x.sav' }, {
      onProgress: (p) => progress.push([p.bytesRead, p.totalBytes]),
    });
    expect(file.asked).toEqual([0, PIECE_BYTES, 2 * PIECE_BYTES].map((offset) => ({ offset, length: PIECE_BYTES })));
    expect(bytes.length).toBe(size);
    expect(bytes.every((b, i) => b === i % 251)).toBe(true);
    expect(progress).toEqual([
      [PIECE_BYTES, size],
      [2 * PIECE_BYTES, size],
      [size, size],
    ]);
  });

  it('asks for a text file in the smaller pieces its reader takes', async () => {
    const line = new TextEncoder().encode('1,2\n');
    const file = hostFile(2 * TEXT_PIECE_BYTES + 4, (piece, offset) => piece.forEach((_, i) => (piece[i] = line[(offset + i) % 4])));
    const table = await parseTable({ kind: 'csv', source: { kind: 'host', path: '/d/t.csv' } });
    expect(table.rowCount).toBe((2 * TEXT_PIECE_BYTES + 4) / 4 - 1);
    expect(file.asked).toEqual([0, TEXT_PIECE_BYTES, 2 * TEXT_PIECE_BYTES].map((offset) => ({ offset, length: TEXT_PIECE_BYTES })));
  });

  it('stops between pieces once cancelled, and asks for no piece after the one in flight', async () => {
    const line = new TextEncoder().encode('1,2\n');
    const file = hostFile(64 * PIECE_BYTES, (piece, offset) => piece.forEach((_, i) => (piece[i] = line[(offset + i) % 4])));
    const stop = new AbortController();
    file.whenRead((count) => {
      if (count === 3) stop.abort();
    });
    const read = importFile('big.csv', { kind: 'host', path: '/d/big.csv' }, { parse: parseTable, signal: stop.signal });
    await expect(read).rejects.toBeInstanceOf(CancelledError);
    expect(file.asked.length).toBeLessThanOrEqual(4);
  });

  it('gives a stop before the first piece as cancelled too', async () => {
    hostFile(10);
    const stop = new AbortController();
    stop.abort();
    const failure = await parseTable({ kind: 'csv', source: { kind: 'host', path: '/d/a.csv' } }, undefined, stop.signal).catch((e) => e);
    expect(isCancelled(failure)).toBe(true);
  });

  it('reads a text file again from its start when a pass asks for it', async () => {
    const file = hostFile(3 * PIECE_BYTES);
    const passes: number[] = [];
    // Two passes: the first stops after one piece, the second reads to the end.
    const reader: PassReader<number[]> = {
      nextPass() {
        if (passes.length === 2) return null;
        passes.push(0);
        const at = passes.length - 1;
        return { push: (piece) => ((passes[at] += piece.length), at === 1), end: () => undefined };
      },
      result: () => passes,
    };
    expect(await readSource(reader, { kind: 'host', path: '/d/t.csv' })).toEqual([PIECE_BYTES, 3 * PIECE_BYTES]);
    expect(file.asked.map((a) => a.offset)).toEqual([0, PIECE_BYTES, 0, PIECE_BYTES, 2 * PIECE_BYTES]);
  });

  it.each([
    ['cannot read /d/gone.csv: No such file or directory', 'file.readFailed'],
    ['not a regular file: /d/gone.csv', 'file.notRegular'],
    ['the file service is busy: 1024 reads are waiting', 'file.readFailed'],
  ])('names the file in the sentence when the host answers %s', async (failure, key) => {
    globalThis.__NIMBRA_HOST__ = {
      invoke: (async () => {
        throw failure;
      }) as never,
    };
    await expect(parseTable({ kind: 'csv', source: { kind: 'host', path: '/d/gone.csv' } })).rejects.toMatchObject({
      key,
      params: { name: 'gone.csv' },
    });
  });
});
