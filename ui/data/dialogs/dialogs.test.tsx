import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../../workspace/appStore';
import { createVariable, Dataset } from '../../workspace/model';
import { useSettingsStore } from '../../workspace/settingsStore';
import type { AnalysisResult, Cell, DataDialogName } from '../../workspace/types';
import { dataDeps } from '../deps';
import { DataDialogHost } from './DataDialogHost';

const invalidate = vi.fn();
const runOn = vi.fn();

function sample(): Dataset {
  return new Dataset(
    [
      createVariable({ name: 'score', label: 'Score' }),
      createVariable({ name: 'group', decimals: 0 }),
      createVariable({ name: 'city', type: 'string' }),
    ],
    [
      [70, 1, 'x'],
      [null, 2, 'y'],
      [90, 1, 'x'],
      [50, null, 'z'],
    ] as Cell[][],
  );
}

function open(name: DataDialogName, locale: 'en-US' | 'zh-CN' = 'en-US') {
  useSettingsStore.getState().update({ locale });
  render(<DataDialogHost />);
  reopen(name);
}

const reopen = (name: DataDialogName) => act(() => useAppStore.getState().openDataDialog(name));

const dialog = () => within(screen.getByRole('dialog'));
const errorBox = () => screen.queryByRole('alert')?.textContent ?? null;
const press = (text: string) => act(() => fireEvent.click(dialog().getByRole('button', { name: text })));
const typeInto = (placeholder: string, value: string) => fireEvent.change(dialog().getByPlaceholderText(placeholder), { target: { value } });
const state = () => useAppStore.getState();
const isOpen = () => screen.queryByRole('dialog') !== null;

beforeEach(() => {
  useAppStore.setState({ ...createInitialAppFields(), dataset: sample() });
  invalidate.mockClear();
  runOn.mockReset();
  dataDeps.engine = { invalidate, runOn };
  dataDeps.timeOfDay = () => '10:00';
});

afterEach(cleanup);

describe('select cases', () => {
  const cases: [string, string][] = [
    ['', 'Enter a filter expression'],
    ['score >', '表达式意外结束'],
    ['nope > 1 AND zip', '变量不存在：nope；变量不存在：zip'],
    ['foo(1) = 1 AND score', '变量不存在：foo'],
    ['and(score)', '未知函数：and'],
  ];
  it.each(cases)('%j is refused with %s, the filter left as it was', (text, message) => {
    useAppStore.setState({ filterExpression: 'group = 1' });
    open('filter');
    typeInto('e.g. score > 60 AND group = 1', text);
    expect(screen.queryByTestId('filter-preview')).toBeNull();
    press('Apply Filter');
    expect(errorBox()).toBe(message);
    expect(state().filterExpression).toBe('group = 1');
    expect(state().opLogs).toEqual([]);
    expect(isOpen()).toBe(true);
  });

  it('previews, applies the trimmed text with its count and keeps the engine copy', () => {
    open('filter');
    typeInto('e.g. score > 60 AND group = 1', '  score > 60 ');
    expect(screen.getByTestId('filter-preview').textContent).toBe('2 / 4 rows match');
    press('Apply Filter');
    expect(state().filterExpression).toBe('score > 60');
    expect(state().opLogs).toEqual(['10:00 Selected cases: score > 60 (2 rows matched)']);
    expect(invalidate).not.toHaveBeenCalled();
    expect(isOpen()).toBe(false);
  });

  it('starts at the current filter and clearing logs even when nothing was set', () => {
    useAppStore.setState({ filterExpression: 'group = 1' });
    open('filter', 'zh-CN');
    expect((dialog().getByPlaceholderText('例如：score > 60 AND group = 1') as HTMLInputElement).value).toBe('group = 1');
    expect(dialog().getByText('当前筛选：group = 1')).toBeTruthy();
    press('取消筛选');
    expect(state().filterExpression).toBeNull();
    reopen('filter');
    press('取消筛选');
    expect(state().opLogs).toEqual(['10:00 取消筛选', '10:00 取消筛选']);
  });
});

describe('compute', () => {
  it.each([
    ['t', '', '表达式不能为空'],
    ['', 'score + 1', '请输入目标变量名'],
    ['t', 'a + b', '变量不存在：a；变量不存在：b'],
    ['t', 'score +', '表达式意外结束'],
  ])('target %j with %j shows %s', (target, expr, message) => {
    open('compute');
    typeInto('e.g. total', target);
    typeInto('e.g. (pretest + posttest) / 2', expr);
    press('Compute');
    expect(errorBox()).toBe(message);
    expect(state().dataset?.columnCount).toBe(3);
    expect(state().opLogs).toEqual([]);
  });

  it('previews the first values, writes the column, invalidates and logs the expression as typed', () => {
    open('compute');
    expect(dialog().getByText(/Available: score, group$/)).toBeTruthy();
    typeInto('e.g. total', 'double');
    typeInto('e.g. (pretest + posttest) / 2', 'score * 2 ');
    expect(screen.getByTestId('compute-preview').textContent).toBe('Preview (first 4 rows): 140.000, empty, 180.000, 100.000');
    press('Compute');
    expect(state().dataset?.getColumn('double')).toEqual([140, null, 180, 100]);
    expect(invalidate).toHaveBeenCalledTimes(1);
    expect(state().opLogs).toEqual(['10:00 Computed double = score * 2 ']);
    expect(isOpen()).toBe(false);
  });
});

describe('recode', () => {
  it('with an empty name writes source_recode, made unique when taken', () => {
    useAppStore.getState().dataset?.variables.push(createVariable({ name: 'group_recode' }));
    open('recode');
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    expect(dialog().getByPlaceholderText('group_recode')).toBeTruthy();
    typeInto('Old', '1');
    typeInto('New', '10');
    press('Recode');
    expect(state().dataset?.getColumn('group_recode2')).toEqual([10, 2, 10, null]);
    expect(state().opLogs).toEqual(['10:00 Recoded group → group_recode2 (2 values replaced)']);
    expect(invalidate).toHaveBeenCalled();
  });

  it('keeps a list of rules per mode and shows the failure of a text source in range mode', () => {
    open('recode');
    typeInto('Old', '70');
    fireEvent.click(dialog().getByRole('radio', { name: 'Range recode' }));
    expect(dialog().getByText('Range mapping (from – to → new value)')).toBeTruthy();
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'city' } });
    typeInto('From (LO=min)', 'LO');
    press('Recode');
    expect(errorBox()).toBe('区间重编码仅支持数值型变量');
    fireEvent.click(dialog().getByRole('radio', { name: 'Value mapping' }));
    expect((dialog().getByPlaceholderText('Old') as HTMLInputElement).value).toBe('70');
  });
});

describe('bad input is refused and changes nothing', () => {
  const NAME_RULE = (name: string) =>
    `The variable name “${name}” cannot be used: it must start with a letter or an underscore, hold only letters, digits and underscores, have at most 64 characters and not be AND, OR or NOT.`;
  const NOT_A_NUMBER = (value: string) =>
    `The new value “${value}” is not a number: a numeric variable recodes to numbers only; leave it blank to set missing.`;
  const long = 'x'.repeat(300);
  const fillCompute = (target: string) => () => {
    typeInto('e.g. total', target);
    typeInto('e.g. (pretest + posttest) / 2', 'score + 1');
  };
  const fillRecode = (target: string, to = '10') => () => {
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    typeInto('group_recode', target);
    typeInto('Old', '1');
    typeInto('New', to);
  };
  const fillRange = (value: string) => () => {
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    typeInto('group_recode', 'group');
    fireEvent.click(dialog().getByRole('radio', { name: 'Range recode' }));
    typeInto('From (LO=min)', '1');
    typeInto('To (HI=max)', '2');
    typeInto('New', value);
  };
  const fillCodes = (codes: string) => () => {
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    typeInto('e.g. 99, -1', codes);
  };
  const cases: [string, DataDialogName, () => void, string, string][] = [
    ['compute into "a b"', 'compute', fillCompute('a b'), 'Compute', NAME_RULE('a b')],
    ['compute into "-5"', 'compute', fillCompute('-5'), 'Compute', NAME_RULE('-5')],
    ['compute into "1abc"', 'compute', fillCompute('1abc'), 'Compute', NAME_RULE('1abc')],
    ['compute into "=1+1"', 'compute', fillCompute('=1+1'), 'Compute', NAME_RULE('=1+1')],
    ['compute into "and"', 'compute', fillCompute('and'), 'Compute', NAME_RULE('and')],
    ['compute into 300 characters', 'compute', fillCompute(long), 'Compute', NAME_RULE(`${'x'.repeat(32)}…`)],
    ['recode into "a b"', 'recode', fillRecode('a b'), 'Recode', NAME_RULE('a b')],
    ['recode into "=1+1"', 'recode', fillRecode('=1+1'), 'Recode', NAME_RULE('=1+1')],
    ['recode to "中文"', 'recode', fillRecode('g2', '中文'), 'Recode', NOT_A_NUMBER('中文')],
    ['recode to "=1+1"', 'recode', fillRecode('g2', '=1+1'), 'Recode', NOT_A_NUMBER('=1+1')],
    ['recode to "NaN"', 'recode', fillRecode('g2', 'NaN'), 'Recode', NOT_A_NUMBER('NaN')],
    ['range recode in place to "中文"', 'recode', fillRange('中文'), 'Recode', NOT_A_NUMBER('中文')],
    ['missing codes "中文"', 'missing', fillCodes('9, 中文'), 'Apply', 'These are not numbers: 中文. The missing-value codes were kept as they were.'],
    ['missing codes "NaN" and "abc"', 'missing', fillCodes('NaN，abc 1'), 'Apply', 'These are not numbers: NaN, abc. The missing-value codes were kept as they were.'],
  ];
  it.each(cases)('%s', (_name, dialogName, fill, button, message) => {
    state().dataset!.getVariable('group')!.missingValues = [7];
    const before = JSON.stringify({ variables: state().dataset?.variables, rows: state().dataset?.rows });
    open(dialogName);
    fill();
    press(button);
    expect(errorBox()).toBe(message);
    expect(JSON.stringify({ variables: state().dataset?.variables, rows: state().dataset?.rows })).toBe(before);
    expect(state().opLogs).toEqual([]);
    expect(isOpen()).toBe(true);
  });

  it('still takes a Chinese name, a blank new value as missing, and any text for a text source', () => {
    open('compute', 'zh-CN');
    typeInto('如：总分', '总分_2');
    typeInto('如：(pretest + posttest) / 2', 'score + 1');
    press('计算');
    expect(state().dataset?.getColumn('总分_2')).toEqual([71, null, 91, 51]);
    reopen('recode');
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    typeInto('group_recode', 'g');
    typeInto('旧值', '1');
    press('重新编码');
    expect(state().dataset?.getColumn('g')).toEqual([null, 2, null, null]);
    reopen('recode');
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'city' } });
    typeInto('旧值', 'x');
    typeInto('新值', '=1+1');
    press('重新编码');
    expect(state().dataset?.getColumn('city_recode')).toEqual(['=1+1', 'y', '=1+1', 'z']);
  });
});

describe('sort', () => {
  it('needs a key', () => {
    open('sort');
    press('Sort');
    expect(errorBox()).toBe('Select at least one sort variable');
  });

  it('puts missing first-key cases last in either direction, then by the second key', () => {
    useAppStore.setState({
      dataset: new Dataset([createVariable({ name: 'a' }), createVariable({ name: 'b' })], [
        [null, 2],
        [1, 1],
        [null, 1],
        [2, 5],
        [null, 1],
      ]),
    });
    const rowsBefore = state().dataset?.rows.slice() ?? [];
    open('sort');
    fireEvent.click(dialog().getByText('+ Add sort key'));
    const [first, second] = dialog().getAllByRole('combobox', { name: 'Select variable...' });
    fireEvent.change(first, { target: { value: 'a' } });
    fireEvent.change(dialog().getAllByRole('combobox', { name: 'Ascending' })[0], { target: { value: 'desc' } });
    fireEvent.change(second, { target: { value: 'b' } });
    press('Sort');
    const rows = state().dataset?.rows ?? [];
    expect(rows).toEqual([[2, 5], [1, 1], [null, 1], [null, 1], [null, 2]]);
    // Equal keys keep their earlier order.
    expect(rows[2]).toBe(rowsBefore[2]);
    expect(state().opLogs).toEqual(['10:00 Sorted cases by: a ↓, b ↑']);
  });
});

describe('rows added and removed from the keyboard', () => {
  it.each([
    ['sort', '+ Add sort key', 'Remove sort key'],
    ['recode', '+ Add mapping', 'Delete mapping'],
  ] as const)('%s: a new row takes the focus, a removed one hands it to the add button', (name, addText, removeText) => {
    open(name);
    const add = dialog().getByRole('button', { name: addText });
    act(() => fireEvent.click(add));
    const rows = document.querySelectorAll('[role=dialog] [data-row-item]');
    expect(rows).toHaveLength(2);
    expect(rows[1].contains(document.activeElement)).toBe(true);
    expect(document.activeElement?.matches('input, select')).toBe(true);
    act(() => fireEvent.click(dialog().getAllByRole('button', { name: removeText })[0]));
    expect(document.querySelectorAll('[role=dialog] [data-row-item]')).toHaveLength(1);
    expect(document.activeElement).toBe(add);
  });
});

describe('split and weight', () => {
  it.each([
    ['split', 'Clear Split', '10:00 Split cleared'],
    ['weight', 'Clear Weight', '10:00 Weight cleared'],
  ] as const)('%s clearing logs even when nothing was set', (name, button, line) => {
    open(name);
    press(button);
    expect(state().opLogs).toEqual([line]);
  });

  it('weight offers numeric variables only and applies only once one is chosen', () => {
    open('weight');
    const select = dialog().getByRole('combobox');
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['(No weighting)', 'score (Score)', 'group']);
    expect((dialog().getByRole('button', { name: 'Apply Weight' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(select, { target: { value: 'group' } });
    press('Apply Weight');
    expect(state().weightVariable).toBe('group');
    expect(state().opLogs).toEqual(['10:00 Weight cases by: group']);
  });

  it('split starts at the current variable and shows it', () => {
    useAppStore.setState({ splitVariable: 'city' });
    open('split', 'zh-CN');
    expect((dialog().getByRole('combobox') as HTMLSelectElement).value).toBe('city');
    expect(dialog().getByText('当前拆分变量：city')).toBeTruthy();
  });
});

describe('missing values', () => {
  it('stores the codes, converts the cells and logs the count', () => {
    open('missing');
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    typeInto('e.g. 99, -1', ' 2，9 ');
    press('Apply');
    expect(state().dataset?.getVariable('group')?.missingValues).toEqual([2, 9]);
    expect(state().dataset?.getColumn('group')).toEqual([1, null, 1, null]);
    expect(state().opLogs).toEqual(['10:00 Missing values declared: group = [2, 9], 1 values converted']);
    reopen('missing');
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'group' } });
    expect(dialog().getByText(/Currently declared: 2, 9$/)).toBeTruthy();
  });

  it('says a variable is needed when the data set has none', () => {
    useAppStore.setState({ dataset: new Dataset([], []) });
    open('missing');
    press('Apply');
    expect(errorBox()).toBe('Please select Variable');
    expect(isOpen()).toBe(true);
  });
});

describe('impute', () => {
  const pickScore = (caption = 'Available variables') => {
    const available = dialog().getByRole('listbox', { name: caption });
    fireEvent.doubleClick(within(available).getByText('score'));
  };
  const reply = (values: (number | null)[]): AnalysisResult => ({
    method: 'impute',
    title: '',
    tables: [],
    summary: {},
    n: 4,
    warnings: [],
    notes: [],
    exports: [{ name: 'score_imp', label: 'Imputed values (score)', values }],
  });

  it('needs a variable and offers numeric ones only', () => {
    open('impute');
    expect(within(dialog().getByRole('listbox', { name: 'Available variables' })).queryByText('city')).toBeNull();
    press('Impute');
    expect(errorBox()).toBe('Select at least one variable to impute');
    expect(runOn).not.toHaveBeenCalled();
  });

  it('sends the whole data set, appends unique names and logs the method text', async () => {
    runOn.mockResolvedValue(reply([70, 70, 90, 50]));
    useAppStore.setState({ filterExpression: 'group = 1', dataRevision: 7 });
    const dataset = state().dataset;
    dataset?.variables.push(createVariable({ name: 'score_imp' }));
    open('impute', 'zh-CN');
    pickScore('可用变量');
    fireEvent.change(dialog().getByDisplayValue('_imp'), { target: { value: ' ' } });
    await act(async () => fireEvent.click(dialog().getByRole('button', { name: '插补' })));
    expect(runOn).toHaveBeenCalledWith(dataset, 7, 'impute', { variables: ['score'], method: 'mean', suffix: '_imp', _locale: 'zh-CN' });
    expect(dataset?.getColumn('score_imp2')).toEqual([70, 70, 90, 50]);
    expect(state().opLogs).toEqual(['10:00 缺失值插补（序列均值）：score_imp2']);
    expect(invalidate).toHaveBeenCalled();
    expect(isOpen()).toBe(false);
  });

  it.each([
    ['a reply without exports', () => runOn.mockResolvedValue({ ...reply([]), exports: [] }), 'Imputation returned no result; please check the data'],
    ['an engine refusal', () => runOn.mockRejectedValue(new Error('插补仅支持数值型变量：score')), '插补仅支持数值型变量：score'],
    ['an export of the wrong length', () => runOn.mockResolvedValue(reply([1])), '导出列「score_imp」长度（1）与数据行数（4）不一致'],
  ])('%s shows its text and keeps the dialog', async (_, arrange, message) => {
    arrange();
    open('impute');
    pickScore();
    await act(async () => press('Impute'));
    expect(errorBox()).toBe(message);
    expect(state().dataset?.columnCount).toBe(3);
    expect(state().opLogs).toEqual([]);
  });

  it('keeps the button disabled with the computing text while the run lasts', async () => {
    let finish: (r: AnalysisResult) => void = () => undefined;
    runOn.mockReturnValue(new Promise<AnalysisResult>((resolve) => (finish = resolve)));
    open('impute');
    pickScore();
    press('Impute');
    const busy = dialog().getByRole('button', { name: 'Computing…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await act(async () => finish(reply([1, 2, 3, 4])));
    expect(isOpen()).toBe(false);
  });
});

describe('aggregate', () => {
  const choose = (picker: number, name: string) => {
    const lists = dialog().getAllByRole('listbox', { name: 'Available variables' });
    fireEvent.doubleClick(within(lists[picker]).getByText(name));
  };

  it('refuses without group variables', () => {
    open('aggregate');
    press('Aggregate');
    expect(errorBox()).toBe('请至少选择一个分组变量');
  });

  it('replaces the data set and clears settings that name a variable it lacks', () => {
    useAppStore.setState({ filterExpression: 'score > 1', splitVariable: 'group', weightVariable: 'score' });
    open('aggregate');
    choose(0, 'group');
    choose(1, 'score');
    fireEvent.change(dialog().getByRole('combobox'), { target: { value: 'sum' } });
    press('Aggregate');
    const s = state();
    expect(s.datasetName).toBe('Aggregated data');
    expect(s.dataset?.variables.map((v) => v.name)).toEqual(['group', 'score_sum']);
    expect(s.dataset?.rows).toEqual([[1, 160], [2, null], [null, 50]]);
    expect(s.splitVariable).toBe('group');
    expect(s.filterExpression).toBeNull();
    expect(s.weightVariable).toBeNull();
    expect(s.opLogs).toEqual(['10:00 Aggregated data by group (3 rows)', '10:00 Filter cleared', '10:00 Weight cleared']);
    expect(invalidate).toHaveBeenCalled();
  });
});
