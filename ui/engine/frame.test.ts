import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Dataset, createVariable, parseNumber } from '../workspace/model';
import type { Cell, EngineVariable } from '../workspace/types';
import { FrameError, FrameWriter, assembleFrame, decodeFrame, decodeFrameRows, encodeDataset, framePieces, transferables } from './frame';
import { toEnginePayload } from './payload';

const FIXTURES = join(__dirname, 'fixtures');
const fixture = JSON.parse(readFileSync(join(FIXTURES, 'frame-dataset.json'), 'utf8')) as {
  variables: EngineVariable[];
  rows: Cell[][];
};
const fixtureDataset = () => new Dataset(fixture.variables.map((v) => createVariable(v)), fixture.rows);

/** What the engine makes of a JSON-path cell of a numeric column, before missing codes. */
function engineNumber(cell: Cell): number | null {
  if (typeof cell === 'number') return Number.isFinite(cell) ? cell : null;
  if (typeof cell === 'string') return parseNumber(cell);
  return null;
}

function roundTrip(dataset: Dataset) {
  return decodeFrame(assembleFrame(3, encodeDataset(dataset)));
}

describe('the binary data frame', () => {
  it('carries every variable record and every text cell as the JSON path does', () => {
    const dataset = fixtureDataset();
    const json = JSON.parse(JSON.stringify(toEnginePayload(dataset)));
    const { id, header, payload } = roundTrip(dataset);
    expect(id).toBe(3);
    expect(header.rows).toBe(dataset.rows.length);
    expect(payload.variables).toEqual(json.variables);
    for (const variable of dataset.variables.filter((v) => v.type !== 'numeric'))
      expect(payload.data[variable.name]).toEqual(json.data[variable.name]);
    // A lone surrogate and non-BMP characters survive as the same text.
    expect(payload.data.group[3]).toBe('\ud800x');
    expect(payload.data.group[2]).toBe('😀𝔘');
    expect(payload.data.group[1]).toBe('');
  });

  it('keeps every bit of the numbers, missing as NaN, text read by the strict number reader', () => {
    const dataset = fixtureDataset();
    const frame = assembleFrame(1, encodeDataset(dataset));
    const start = (16 + new DataView(frame.buffer).getUint32(8, true) + 7) & ~7;
    const bits = new Float64Array(frame.buffer, start, dataset.rows.length);
    const expected = dataset.rows.map((row) => engineNumber(row[0] ?? null));
    expected.forEach((value, r) => {
      if (value === null) expect(Number.isNaN(bits[r])).toBe(true);
      else expect(Object.is(bits[r], value), `row ${r}`).toBe(true);
    });
    expect(Object.is(bits[0], -0)).toBe(true);
    expect([bits[1], bits[2], bits[3], bits[4], bits[5]]).toEqual([1.7976931348623157e308, 5e-324, -1e-300, 3.5, 7]);
    // Declared missing codes are the engine's to apply: 99 crosses as 99.
    expect([bits[7], bits[8]]).toEqual([99, 99]);
    const decoded = roundTrip(dataset).payload.data.score;
    expect(decoded.map((v) => (v === null ? null : Object.is(v, -0) ? '-0' : v))).toEqual(
      expected.map((v) => (v === null ? null : Object.is(v, -0) ? '-0' : v)),
    );
  });

  it('is the very frame the engine is tested against', () => {
    const committed = new Uint8Array(readFileSync(join(FIXTURES, 'frame-dataset.bin')));
    expect(assembleFrame(7, encodeDataset(fixtureDataset()))).toEqual(committed);
  });

  it.each([
    ['zero rows', new Dataset([createVariable({ name: 'x' }), createVariable({ name: 't', type: 'string' })], [])],
    ['zero columns', new Dataset([], [[], []])],
    ['only missing values', new Dataset([createVariable({ name: 'x' }), createVariable({ name: 't', type: 'string' })], [[null, null], [null]])],
  ])('round-trips a data set with %s', (_label, dataset) => {
    const { header, payload } = roundTrip(dataset);
    expect(header.rows).toBe(dataset.rows.length);
    expect(payload).toEqual(JSON.parse(JSON.stringify(toEnginePayload(dataset))));
  });

  it.each([
    ['numbers only, written straight into the frame', new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], [[1.5, -0], [null, 'x'], ['2', 3]])],
    ['numbers and texts', fixtureDataset()],
  ])('hands over one buffer, the whole frame, for %s', (_label, dataset) => {
    const parts = encodeDataset(dataset);
    expect(transferables(parts)).toEqual([parts.frame]);
    const frame = assembleFrame(12, parts);
    expect(frame.buffer).toBe(parts.frame);
    const { id, payload } = decodeFrame(frame);
    expect(id).toBe(12);
    expect(payload.variables).toEqual(dataset.variables.map((v) => ({ name: v.name, type: v.type, label: v.label, valueLabels: v.valueLabels, missingValues: v.missingValues })));
  });

  const numbersOnly = () => new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], [[1.5, -0], [null, 2], [3, 4]]);
  describe.each([
    ['numbers and texts', fixtureDataset],
    ['numbers only', numbersOnly],
  ])('of %s', (_kind, dataset) => {
    it.each<[string, (frame: Uint8Array) => Uint8Array]>([
      ['a wrong magic', (f) => Uint8Array.from(f, (b, i) => (i === 0 ? 0x58 : b))],
      ['a frame one byte short', (f) => f.subarray(0, f.length - 1)],
      ['a frame short by its last value', (f) => f.subarray(0, f.length - 8)],
      ['one trailing byte', (f) => Uint8Array.from([...f, 0])],
      ['a header longer than the frame', (f) => Uint8Array.from(f, (b, i) => (i === 11 ? 0x7f : b))],
    ])('refuses %s', (_label, spoil) => {
      const frame = assembleFrame(1, encodeDataset(dataset(), { keepTexts: true }));
      expect(() => decodeFrame(frame)).not.toThrow();
      expect(() => decodeFrame(spoil(frame))).toThrow(FrameError);
      expect(() => decodeFrameRows(spoil(frame))).toThrow(FrameError);
    });
  });
});

/** A frame of one text column holding `cells`, with the byte offset of its codes and of its entries' offsets. */
function textFrame(cells: Cell[]) {
  const frame = assembleFrame(1, encodeDataset(new Dataset([createVariable({ name: 't', type: 'string' })], cells.map((c) => [c]))));
  const view = new DataView(frame.buffer);
  const codes = (16 + view.getUint32(8, true) + 7) & ~7;
  const offsets = codes + ((cells.length * 4 + 7) & ~7);
  return { frame, view, codes, offsets };
}

describe('a text column read back', () => {
  // Long cells, read plainly and by hand (a lone surrogate), each once an argument list too long for one call.
  it.each([
    ['299,999 ASCII characters', 'a'.repeat(299_999)],
    ['300,000 ASCII characters', 'b'.repeat(300_000)],
    ['1,000,000 Chinese characters', '衡'.repeat(1_000_000)],
    ['1,000,000 characters with a lone surrogate', 'c'.repeat(999_999) + '\ud800'],
    ['a pair across a reading step, then a lone one', 'x'.repeat(8191) + '😀'.repeat(300_000) + '\udc00'],
    ['a leading byte-order mark', '\ufeff前'],
  ])('gives back a cell of %s', (_label, text) => {
    const rows: Cell[][] = [[text], ['short'], [text]];
    const dataset = new Dataset([createVariable({ name: 't', type: 'string' }), createVariable({ name: 'n' })], rows.map((r, i) => [...r, i]));
    const back = decodeFrameRows(assembleFrame(1, encodeDataset(dataset, { keepTexts: true }))).rows;
    expect(back[0][0] === text && back[2][0] === text).toBe(true);
    expect(back[1]).toEqual(['short', 1]);
  });

  it.each([
    ['the last entry', 1, 'b'],
    ['the number of entries', 2, FrameError],
    ['one past the number of entries', 3, FrameError],
    ['the missing code', 0xffffffff, null],
  ])('reads a code of %s', (_label, code, expected) => {
    const { frame, view, codes } = textFrame(['a', 'b', 'a']);
    view.setUint32(codes, code, true);
    if (expected === FrameError) {
      expect(() => decodeFrame(frame)).toThrow(FrameError);
      expect(() => decodeFrameRows(frame)).toThrow(FrameError);
    } else {
      expect(decodeFrameRows(frame).rows.map((r) => r[0])).toEqual([expected, 'b', 'a']);
    }
  });

  it.each([
    ['its column\'s last byte', 2, 'b'],
    ['one past its column', 3, FrameError],
    ['before its start', 0, FrameError],
  ])('reads an entry ending at %s', (_label, end, expected) => {
    const { frame, view, offsets } = textFrame(['a', 'b']);
    // Entries "a" and "b": offsets 0, 1, 2; the last entry's end moves.
    view.setUint32(offsets + 8, end, true);
    if (expected === FrameError) expect(() => decodeFrameRows(frame)).toThrow(FrameError);
    else expect(decodeFrameRows(frame).rows.map((r) => r[0])).toEqual(['a', expected]);
  });
});

/** Cells compared with -0 told apart from 0. */
const signed = (rows: Cell[][]) => rows.map((row) => row.map((cell) => (Object.is(cell, -0) ? '-0' : cell)));

describe("the workspace's own frame", () => {
  it('is the same frame whether written at once or row range by row range', () => {
    for (const options of [{}, { keepTexts: true, workspace: { name: 'n' } }]) {
      const writer = new FrameWriter(fixtureDataset(), options);
      for (let from = 0; from < fixture.rows.length; from += 3) writer.write(from, from + 3);
      expect(new Uint8Array(writer.finish().frame)).toEqual(new Uint8Array(encodeDataset(fixtureDataset(), options).frame));
    }
  });

  it('gives back every cell as it was, texts in numeric columns included, with its header', () => {
    const dataset = fixtureDataset();
    const { header, rows } = decodeFrameRows(assembleFrame(5, encodeDataset(dataset, { keepTexts: true, workspace: { name: '示例' } })));
    // A short row reads as missing in the cells it lacks. A column crossing as text keeps
    // its numbers by value, so -0 there comes back as 0 (it shows and computes the same).
    const expected = dataset.rows.map((row) => dataset.variables.map((_, j) => row[j] ?? null));
    expected[0][0] = 0;
    expect(signed(rows)).toEqual(signed(expected));
    expect(rows[3][3]).toBe('n/a');
    expect(header.workspace).toEqual({ name: '示例' });
    // Only the numeric columns that hold texts cross as text.
    expect(header.columns.map((c) => c.encoding)).toEqual(['text', 'text', 'text', 'text', 'text']);
    const numbers = new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], [[1.5, -0], [null, 2], [3, 4]]);
    const plain = decodeFrameRows(assembleFrame(1, encodeDataset(numbers, { keepTexts: true })));
    expect(plain.header.columns.map((c) => c.encoding)).toEqual(['float64', 'float64']);
    expect(signed(plain.rows)).toEqual([[1.5, '-0'], [null, 2], [3, 4]]);
  });

  it('turns a numeric column to text when a text turns up late, rewriting the rows before it', () => {
    const rows: Cell[][] = Array.from({ length: 9 }, (_, r) => [r, r * 2]);
    rows[8][1] = 'late';
    const dataset = new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], rows);
    const writer = new FrameWriter(dataset, { keepTexts: true });
    for (let r = 0; r < 9; r++) writer.write(r, r + 1);
    const { header, rows: back } = decodeFrameRows(assembleFrame(1, writer.finish()));
    expect(header.columns.map((c) => c.encoding)).toEqual(['float64', 'text']);
    expect(back).toEqual(rows);
    // For the engine the same cell is read as a number, or missing.
    expect(decodeFrame(assembleFrame(1, encodeDataset(dataset))).payload.data.b[8]).toBeNull();
  });

  it('is made piece by piece from the rows as the whole frame cut into pieces, at any piece size', () => {
    // Numbers, texts, a numeric column turned text, and pieces that cut numbers in two.
    const rows: Cell[][] = Array.from({ length: 40 }, (_, r) => [r / 3, `t${r % 4}`, r === 30 ? 'x' : -r, null]);
    const dataset = new Dataset(['a', 'b', 'c', 'd'].map((name, j) => createVariable({ name, type: j === 1 ? 'string' : 'numeric' })), rows);
    for (const options of [{}, { keepTexts: true, workspace: { name: 'n' } }]) {
      const whole = assembleFrame(9, encodeDataset(dataset, options));
      for (const size of [8, 13, 64, 100, 4096]) {
        const made = new FrameWriter(dataset, options).pieces(9, size).map((make) => make().slice());
        expect(made, `pieces of ${size}`).toEqual([...framePieces(whole, 9, size)]);
      }
    }
  });

  it.each([
    ['pieces and a short last one', 100, 7],
    ['whole pieces', 21, 7],
    ['one piece', 5, 7],
  ])('crosses in %s, each with its place in the whole', (_label, length, size) => {
    const frame = Uint8Array.from({ length }, (_, i) => i % 251);
    const pieces = [...framePieces(frame, 9, size)];
    expect(pieces).toHaveLength(Math.max(1, Math.ceil(length / size)));
    const joined: number[] = [];
    pieces.forEach((piece, index) => {
      const view = new DataView(piece.buffer);
      expect([...piece.subarray(0, 4)]).toEqual([0x4e, 0x42, 0x44, 0x50]);
      expect([view.getUint32(4, true), view.getUint32(8, true), view.getUint32(12, true)]).toEqual([9, index, pieces.length]);
      expect([view.getBigUint64(16, true), view.getBigUint64(24, true)]).toEqual([BigInt(index * size), BigInt(length)]);
      joined.push(...piece.subarray(32));
    });
    expect(joined).toEqual([...frame]);
  });
});
