import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FileServices, ImportedFile } from '../host/fileServices';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import type { Cell } from '../workspace/types';
import { CancelledError } from '../workspace/errors';
import { MergeFilesDialog } from './MergeFilesDialog';

const imported = (name: string, names: string[], rows: Cell[][]): ImportedFile => ({
  name,
  result: { variables: names.map((n) => createVariable({ name: n })), rows },
});

/** File services that answer the queued picks and imports in turn. */
function queuedFiles(picks: (ImportedFile | Error | null)[]): Pick<FileServices, 'pickFile' | 'importFile'> {
  const queue = [...picks];
  let current: ImportedFile | Error | null = null;
  return {
    pickFile: async () => {
      current = queue.shift() ?? null;
      return current === null ? null : { name: current instanceof Error ? 'broken.sav' : current.name, buffer: new Uint8Array() };
    },
    importFile: async () => {
      if (current instanceof Error) throw current;
      return current as ImportedFile;
    },
  };
}

const WAVE2 = imported('wave2.csv', ['id', 'age', 'score'], [[1, 99, 10], [1, 98, 11], [3, 97, 30]]);

function setUp(picks: (ImportedFile | Error | null)[]) {
  const messages: string[] = [];
  render(<MergeFilesDialog files={queuedFiles(picks)} showMessage={(text) => void messages.push(text)} timeOfDay={() => '10:20:30'} />);
  return messages;
}

const applyButton = () => screen.getByRole('button', { name: '合并' }) as HTMLButtonElement;
const errorBox = () => screen.queryByRole('alert')?.textContent ?? null;

async function pick() {
  await act(async () => fireEvent.click(screen.getByRole('button', { name: '选择文件...' })));
}

beforeEach(() => {
  useAppStore.setState(createInitialAppFields());
  useSettingsStore.setState({ locale: 'zh-CN' });
  useAppStore.getState().setDataset(new Dataset(['id', 'age'].map((name) => createVariable({ name })), [[1, 20], [2, 30], [3, 40]]), 'survey.csv');
  act(() => useAppStore.getState().openDataDialog('merge'));
});

afterEach(cleanup);

describe('the merge dialog', () => {
  it('joins on the preset key, names and logs the merge, and reports what the join left out', async () => {
    const messages = setUp([WAVE2]);
    expect(applyButton().disabled).toBe(true);
    expect(screen.getByText('请先选择要合并的文件')).toBeTruthy();
    await pick();
    expect(screen.getByText('已选择：wave2.csv（3 行）')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: '合并变量（按键连接）' }));
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('id');
    fireEvent.click(applyButton());

    const state = useAppStore.getState();
    expect(state.dataDialog).toBeNull();
    expect(state.datasetName).toBe('survey.csv+wave2.csv');
    expect(state.dataset?.variables.map((v) => v.name)).toEqual(['id', 'age', 'score']);
    expect(state.dataset?.getColumn('score')).toEqual([10, null, 30]);
    expect(state.opLogs.at(-1)).toContain('10:20:30 合并文件（合并变量（按键连接））：wave2.csv → 3 行 × 3 列');
    expect(messages).toEqual([
      '第二个文件中有 1 个个案的键值与前面的个案重复，已只使用每个键的第一个个案。\n第二个文件中有 1 个与当前数据同名的变量未加入：age。',
    ]);
  });

  it('appends cases without any warning', async () => {
    const messages = setUp([WAVE2]);
    await pick();
    fireEvent.click(applyButton());
    expect(useAppStore.getState().dataset?.rowCount).toBe(6);
    expect(messages).toEqual([]);
  });

  it.each([
    ['a file that cannot be read', [new Error('SAV 文件不完整或已损坏。')], 'SAV 文件不完整或已损坏。', false],
    ['a later file without the chosen key', [WAVE2, imported('other.csv', ['code'], [[1]])], '合并键「id」在两个数据集中都必须存在', true],
  ])('keeps the data set and the dialog after %s, with the text in the error box', async (_what, picks, text, apply) => {
    const before = useAppStore.getState().dataset;
    setUp(picks);
    fireEvent.click(screen.getByRole('radio', { name: '合并变量（按键连接）' }));
    for (let i = 0; i < picks.length; i += 1) await pick();
    if (apply) fireEvent.click(applyButton());
    expect(errorBox()).toBe(text);
    expect(useAppStore.getState().dataset).toBe(before);
    expect(useAppStore.getState().dataDialog).toBe('merge');
  });

  it('changes nothing and shows no error when the read of the second file is stopped', async () => {
    const before = useAppStore.getState().dataset;
    setUp([new CancelledError()]);
    await pick();
    expect([errorBox(), screen.getByText('尚未选择文件') !== null, useAppStore.getState().dataset]).toEqual([null, true, before]);
  });

  it('takes the keyboard on opening, changes nothing when the chooser is cancelled, and closes by Cancel', async () => {
    setUp([null]);
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: '合并个案（追加行）' }));
    await pick();
    expect(screen.getByText('尚未选择文件')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(useAppStore.getState().dataDialog).toBeNull();
  });
});
