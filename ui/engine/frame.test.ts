import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Dataset, createVariable, parseNumber } from '../workspace/model';
import type { Cell, EngineVariable } from '../workspace/types';
import { FrameError, assembleFrame, decodeFrame, encodeDataset, transferables } from './frame';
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

  it.each<[string, (frame: Uint8Array) => Uint8Array]>([
    ['a wrong magic', (f) => Uint8Array.from(f, (b, i) => (i === 0 ? 0x58 : b))],
    ['a cut frame', (f) => f.subarray(0, f.length - 8)],
    ['trailing bytes', (f) => Uint8Array.from([...f, 0, 0, 0, 0, 0, 0, 0, 0])],
    ['a header longer than the frame', (f) => Uint8Array.from(f, (b, i) => (i === 11 ? 0x7f : b))],
  ])('refuses %s', (_label, spoil) => {
    const frame = assembleFrame(1, encodeDataset(fixtureDataset()));
    expect(() => decodeFrame(spoil(frame))).toThrow(FrameError);
  });
});
