import { beforeEach, describe, expect, it } from 'vitest';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { decodeFrameRows } from '../engine/frame';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import type { ResultRecord } from '../workspace/types';
import { keptPieceBytes, WorkspaceKeeper } from './keeper';
import { readRecord, recordBytes, type RecordFields } from './record';
import { FakeRecoveryHost } from './testing/fakeRecoveryHost';

const variables = [
  createVariable({ name: 'score', label: '成绩', valueLabels: { '1': 'low' }, missingValues: [99], decimals: 1, measure: 'ordinal' }),
  createVariable({ name: 'group', type: 'string', measure: 'nominal' }),
];
const makeDataset = (rows = 30) => new Dataset(variables, Array.from({ length: rows }, (_, r) => [r % 2 ? r : String(r), `g${r % 3}`]));

function result(id: string, text = ''): ResultRecord {
  return { id, analysisId: 'descriptives', title: id + text, timestamp: 1, result: { method: 'descriptives', title: '', tables: [], summary: {}, n: 3, warnings: [], notes: [] } };
}

function keeper(host: FakeRecoveryHost) {
  return new WorkspaceKeeper(host.invoke, useAppStore, { delayMs: 0, pieceBytes: 64, firstKey: 10 });
}

beforeEach(() => useAppStore.setState(createInitialAppFields()));

describe('the workspace keeper', () => {
  const MiB = 1024 * 1024;
  it.each([
    ['a small frame', 10, MiB],
    ['128 pieces of the least size, exactly', 128 * MiB, MiB],
    ['one byte more', 128 * MiB + 1, 2 * MiB],
    ['128 pieces of 2 MiB, exactly', 256 * MiB, 2 * MiB],
    ['128 pieces of the most size, exactly', 2048 * MiB, 16 * MiB],
    ['one byte more', 2048 * MiB + 1, 16 * MiB],
  ])('keeps %s (%i bytes) in pieces of %i bytes', (_what, length, size) => {
    expect(keptPieceBytes(length)).toBe(size);
  });

  it('keeps the data set in pieces and the record after a change, and hands out the kept key', async () => {
    const host = new FakeRecoveryHost();
    const kept = keeper(host);
    kept.start();
    const dataset = makeDataset();
    useAppStore.getState().setDataset(dataset, '考试');
    useAppStore.getState().setFilter('score > 3');
    useAppStore.getState().addResult(result('res_1'));
    await kept.settled();
    expect(host.data!.pieces.length).toBeGreaterThan(3);
    const { header, rows } = decodeFrameRows(host.frame());
    expect(rows).toEqual(dataset.rows);
    expect(header.workspace).toEqual({ name: '考试', variables: dataset.variables });
    expect(readRecord(JSON.parse(host.record!))).toMatchObject({ data: 'kept', filterExpression: 'score > 3', results: [result('res_1')] });

    const sent = host.calls.length;
    await expect(kept.keyFor(dataset)).resolves.toBe(host.data!.key);
    expect(host.calls).toHaveLength(sent); // nothing sent again
    await expect(kept.keyFor(makeDataset())).resolves.toBeNull(); // not the workspace's own
    // A change of the data keeps it anew, at once when the engine asks for it.
    dataset.rows[0][0] = 5;
    useAppStore.getState().bumpRevision('edited');
    const key = await kept.keyFor(dataset);
    expect(key).toBe(host.data!.key);
    expect(key).not.toBe(10);
    expect(decodeFrameRows(host.frame()).rows[0][0]).toBe(5);
    kept.stop();
  });

  it('gives up a frame whose data changed on the way and keeps the newer one', async () => {
    const host = new FakeRecoveryHost();
    const kept = keeper(host);
    const dataset = makeDataset();
    useAppStore.getState().setDataset(dataset, 'a');
    let pieces = 0;
    host.beforePiece = async () => {
      pieces += 1;
      if (pieces === 2) {
        dataset.rows[1][0] = 'changed';
        useAppStore.getState().bumpRevision();
      }
    };
    const first = kept.keyFor(dataset);
    kept.start();
    await expect(first).resolves.toBeNull();
    await kept.settled();
    expect(decodeFrameRows(host.frame()).rows[1][0]).toBe('changed');
    await expect(kept.keyFor(dataset)).resolves.toBe(host.data!.key);
    kept.stop();
  });

  it('says in the record when the data set could not be kept, and does not try it again', async () => {
    const host = new FakeRecoveryHost();
    host.refuseData = true;
    const kept = keeper(host);
    kept.start();
    const dataset = makeDataset();
    useAppStore.getState().setDataset(dataset, 'big');
    await kept.settled();
    expect(readRecord(JSON.parse(host.record!))?.data).toBe('notKept');
    await expect(kept.keyFor(dataset)).resolves.toBeNull();
    const tries = host.calls.filter((c) => c === 'plugin:recovery|keep_data').length;
    useAppStore.getState().setSplit('group');
    await kept.settled();
    expect(host.calls.filter((c) => c === 'plugin:recovery|keep_data')).toHaveLength(tries);
    useAppStore.getState().setDataset(null);
    await kept.settled();
    expect(readRecord(JSON.parse(host.record!))?.data).toBe('none');
    kept.stop();
  });
});

describe('what the keeper lets go of', () => {
  setFlagsFromString('--expose-gc');
  const collect = runInNewContext('gc') as () => void;

  it('holds none of the results cleared, once the record without them is kept', async () => {
    const host = new FakeRecoveryHost();
    const kept = keeper(host);
    kept.start();
    // Made out of this function's frame, which would otherwise hold the last of them itself.
    const add = (id: string) => {
      const made = result(id, '结果'.repeat(2000));
      useAppStore.getState().addResult(made);
      return new WeakRef(made);
    };
    const held: WeakRef<ResultRecord>[] = [];
    for (const id of ['r0', 'r1', 'r2']) {
      held.push(add(id));
      await kept.settled();
    }
    useAppStore.getState().removeResult('r1');
    await kept.settled();
    useAppStore.getState().clearResults();
    await kept.settled();
    await new Promise((r) => setTimeout(r, 0));
    collect();
    expect(held.map((ref) => ref.deref()?.id ?? null)).toEqual([null, null, null]);
    expect(readRecord(JSON.parse(host.record!))?.results).toEqual([]);
    kept.stop();
  });
});

describe('the workspace record', () => {
  const recordText = (fields: RecordFields, data: 'kept', bound?: number) => {
    const { bytes, droppedResults } = recordBytes(fields, data, bound);
    return { text: new TextDecoder().decode(bytes), droppedResults };
  };
  const fields = {
    ...createInitialAppFields(),
    results: [result('old', 'x'.repeat(400)), result('mid'), result('new')],
    opLogs: ['10:00 opened'],
    analysisScript: [{ method: 'descriptives', params: { variables: ['score'] }, title: 'D' }],
  };

  it('keeps the newest results that fit its bound and says how many did not', () => {
    const whole = recordText(fields, 'kept');
    expect(readRecord(JSON.parse(whole.text))?.results.map((r) => r.id)).toEqual(['old', 'mid', 'new']);
    const bound = new TextEncoder().encode(whole.text).length - 100;
    const cut = recordText(fields, 'kept', bound);
    expect(new TextEncoder().encode(cut.text).length).toBeLessThanOrEqual(bound);
    const back = readRecord(JSON.parse(cut.text))!;
    expect([cut.droppedResults, back.droppedResults, back.results.map((r) => r.id)]).toEqual([1, 1, ['mid', 'new']]);
    expect([back.opLogs, back.analysisScript, back.data]).toEqual([fields.opLogs, fields.analysisScript, 'kept']);
  });

  describe('counts its bound in UTF-8 bytes, to the byte', () => {
    const chinese = {
      ...fields,
      results: [result('旧', '测'.repeat(300)), result('中', '结果'), result('新', '新'.repeat(40))],
      opLogs: ['10:00 已打开数据'],
    };
    const utf8 = (text: string) => new TextEncoder().encode(text).length;
    // The record's size with the `dropped` oldest results left out, written by JSON itself.
    const whole = JSON.parse(recordText(chinese, 'kept').text) as { results: unknown[] };
    const sizeWithout = (dropped: number) => utf8(JSON.stringify({ ...whole, droppedResults: dropped, results: whole.results.slice(dropped) }));

    it.each([
      ['every result, exactly', sizeWithout(0), 0],
      ['every result, one byte short', sizeWithout(0) - 1, 1],
      ['every result, one byte spare', sizeWithout(0) + 1, 0],
      ['the newest two, exactly', sizeWithout(1), 1],
      ['the newest two, one byte short', sizeWithout(1) - 1, 2],
      ['the newest one, exactly', sizeWithout(2), 2],
      ['the newest one, one byte short', sizeWithout(2) - 1, 3],
    ])('room for %s', (_label, bound, dropped) => {
      const { text, droppedResults } = recordText(chinese, 'kept', bound);
      expect(droppedResults).toBe(dropped);
      expect(utf8(text)).toBe(sizeWithout(dropped));
      expect(utf8(text)).toBeLessThanOrEqual(bound);
    });
  });

  it.each([null, 7, [], { version: 2 }, 'text'])('reads %j as no record of its own', (value) => {
    expect(readRecord(value)).toBeNull();
  });
});
