import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createInitialAppFields, useAppStore } from '../workspace/appStore';
import { createVariable, Dataset } from '../workspace/model';
import { useSettingsStore } from '../workspace/settingsStore';
import type { Cell, Variable, VariableInit } from '../workspace/types';
import { DataGrid, DATA_ROW_HEIGHT, MAX_SCROLL_HEIGHT, PARKED_TOP, planRowSlots, ROW_OVERSCAN, scrollScale, type RowPlace } from './DataGrid';
import { DataView } from './DataView';
import { dataDeps } from './deps';
import { formatCellValue, parseMissingCodes } from './format';
import { VariableView } from './VariableView';

function data(vars: VariableInit[], rows: Cell[][]): Dataset {
  return new Dataset(vars.map(createVariable), rows);
}

const invalidate = vi.fn();

beforeEach(() => {
  useSettingsStore.getState().update({ locale: 'en-US' });
  useAppStore.setState({ ...createInitialAppFields() });
  invalidate.mockClear();
  dataDeps.engine = { invalidate, runOn: vi.fn() };
});

afterEach(cleanup);

describe('formatCellValue', () => {
  const v: Variable = createVariable({ name: 'x', decimals: 0, valueLabels: { '2.5': 'half', '01': 'padded', '3': 'three' } });
  const cases: [Cell, boolean, string][] = [
    [null, true, ''],
    [2.5, false, '3'],
    [2.5, true, 'half'],
    [1, true, '1'],
    [3, true, 'three'],
    [3, false, '3'],
    ['3', true, '3'],
    ['abc', false, 'abc'],
  ];
  it.each(cases)('%j with labels %s shows %j', (value, labels, text) => {
    expect(formatCellValue(value, v, labels)).toBe(text);
  });
});

describe('parseMissingCodes', () => {
  it.each([
    ['9, 99，abc', [9, 99]],
    ['9，99 x', [9, 99]],
    [' -1 ,, 2.5 ', [-1, 2.5]],
    ['', []],
  ])('%j gives %j', (text, codes) => {
    expect(parseMissingCodes(text)).toEqual(codes);
  });
});

describe('scrollScale', () => {
  it('is 1 while the content fits and maps the last real position to the last rows past it', () => {
    expect(scrollScale(1_000_000 * DATA_ROW_HEIGHT, 600)).toBe(1);
    const content = 5_000_000 * DATA_ROW_HEIGHT;
    const s = scrollScale(content, 600);
    expect((MAX_SCROLL_HEIGHT - 600) * s + 600).toBeCloseTo(content, 3);
  });
});

describe('planRowSlots', () => {
  const POOL = 48;
  // Rows first..first+47 at 26 px each, the middle 24 of them in view.
  const window48 = (first: number) => Array.from({ length: POOL }, (_, k) => ({ index: first + k, start: (first + k) * 26, end: 0, size: 26, key: 0, lane: 0 }));
  const inViewOf = (first: number) => (i: number) => i >= first + ROW_OVERSCAN && i < first + POOL - ROW_OVERSCAN;
  const place = (start: number) => start;
  const shownAt = (first: number) => planRowSlots(window48(first), inViewOf(first), [], POOL, place, false, true);
  const summary = (plan: (RowPlace | undefined)[], first: number) => {
    const current = plan.filter((p) => p && !p.hidden && p.index >= first && p.index < first + POOL).length;
    const hidden = plan.filter((p) => p?.hidden);
    // A waiting slot either stays on its old row's own place or is parked above the range.
    const places = new Set(hidden.map((p) => (p?.top === PARKED_TOP ? 'parked' : p?.top === (p?.index ?? 0) * 26 ? 'own' : 'elsewhere')));
    return { current, hidden: hidden.length, hiddenAreOld: hidden.every((p) => p && (p.index < first || p.index >= first + POOL)), places: [...places] };
  };

  it.each([
    // moved by, settle, rows stand at their own offsets, rows current, rows hidden, where the hidden ones stand
    [0, false, true, POOL, 0, []],
    [3, false, true, POOL, 0, []],
    [ROW_OVERSCAN, false, true, POOL, 0, []],
    [ROW_OVERSCAN + 1, false, true, POOL - ROW_OVERSCAN, ROW_OVERSCAN, ['own']],
    [1000, false, true, POOL - 2 * ROW_OVERSCAN, 2 * ROW_OVERSCAN, ['own']],
    [1000, true, true, POOL, 0, []],
    [-1000, false, true, POOL - 2 * ROW_OVERSCAN, 2 * ROW_OVERSCAN, ['own']],
    [ROW_OVERSCAN + 1, false, false, POOL - ROW_OVERSCAN, ROW_OVERSCAN, ['parked']],
    [-1000, false, false, POOL - 2 * ROW_OVERSCAN, 2 * ROW_OVERSCAN, ['parked']],
  ])('a move of %d rows (settle %s, own places %s) shows %d rows of the new place and keeps %d old ones out of sight', (moved, settle, ownPlaces, current, hidden, places) => {
    const before = 5000;
    const after = before + moved;
    const plan = planRowSlots(window48(after), inViewOf(after), shownAt(before), POOL, place, settle, ownPlaces);
    expect(summary(plan, after)).toEqual({ current, hidden, hiddenAreOld: true, places });
    // Every row of the new place that is in view is shown, each in its own slot.
    for (let i = after + ROW_OVERSCAN; i < after + POOL - ROW_OVERSCAN; i += 1) expect(plan[i % POOL]).toEqual({ index: i, top: i * 26, hidden: false });
  });

  it('refills every slot when the pool has grown since the last plan', () => {
    const plan = planRowSlots(window48(9000), inViewOf(9000), shownAt(5000).slice(0, 36), POOL, place, false, true);
    expect(summary(plan, 9000)).toEqual({ current: POOL, hidden: 0, hiddenAreOld: true, places: [] });
  });
});

describe('DataGrid', () => {
  const rendered = () => document.querySelectorAll('[data-row]').length;

  it('shows the header and no rows for an empty data set', () => {
    render(<DataView dataset={data([{ name: 'score', label: 'Score' }], [])} />);
    expect(screen.getByText('0 rows × 1 columns')).toBeTruthy();
    expect(screen.getByTitle('score（Score）')).toBeTruthy();
    expect(rendered()).toBe(0);
  });

  it('creates only the rows in view plus the overscan for 100,000 rows', () => {
    const rows: Cell[][] = Array.from({ length: 100_000 }, (_, i) => [i, i % 2 === 0 ? 'a' : 'b']);
    render(<DataGrid dataset={data([{ name: 'n', decimals: 0 }, { name: 's', type: 'string' }], rows)} />);
    // 600 px of initial viewport under a 40 px header, plus 12 rows of overscan below.
    const visible = Math.ceil(600 / DATA_ROW_HEIGHT);
    expect(rendered()).toBeGreaterThan(10);
    expect(rendered()).toBeLessThanOrEqual(visible + 2 * ROW_OVERSCAN);
    const grid = screen.getByRole('grid');
    expect((grid.firstElementChild as HTMLElement).style.height).toBe(`${40 + 100_000 * DATA_ROW_HEIGHT}px`);
    const first = within(document.querySelector('[data-row="0"]') as HTMLElement).getAllByRole('gridcell');
    expect(first.map((c) => [c.textContent, c.className.includes('text-right')])).toEqual([
      ['0', true],
      ['a', false],
    ]);
  });

  it('past the largest element height scales the range and still reaches the last row', () => {
    const shared: Cell[] = [1];
    const count = 2_000_000;
    render(<DataGrid dataset={data([{ name: 'n' }], new Array(count).fill(shared))} />);
    const grid = screen.getByRole('grid');
    expect((grid.firstElementChild as HTMLElement).style.height).toBe(`${MAX_SCROLL_HEIGHT}px`);
    Object.defineProperty(grid, 'clientHeight', { value: 600, configurable: true });
    act(() => {
      grid.scrollTop = MAX_SCROLL_HEIGHT - 600;
      fireEvent.scroll(grid);
    });
    const shown = [...document.querySelectorAll<HTMLElement>('[data-row]')];
    const last = shown.find((r) => r.dataset.row === String(count - 1));
    expect(last).toBeTruthy();
    // The last row ends at the bottom of the viewport; rows keep their 26 px spacing.
    expect(parseFloat(last?.style.top ?? '') + DATA_ROW_HEIGHT).toBeCloseTo(MAX_SCROLL_HEIGHT, 0);
    const tops = shown.map((r) => parseFloat(r.style.top));
    expect(tops[1] - tops[0]).toBeCloseTo(DATA_ROW_HEIGHT, 6);
  });

  it('past the largest element height keeps the rows waiting for their refill out of the viewport', () => {
    const count = 2_000_000;
    render(<DataGrid dataset={data([{ name: 'n' }], Array.from({ length: count }, (_, i) => [i]))} />);
    const grid = screen.getByRole('grid');
    Object.defineProperty(grid, 'clientHeight', { value: 600, configurable: true });
    const scrollTo = (top: number) =>
      act(() => {
        grid.scrollTop = top;
        fireEvent.scroll(grid);
      });
    // Scaled, places follow the viewport: a step of 577 px moves the rows 1,000 px, so a row
    // left where it stood would lie at the top of the new view.
    scrollTo(10_000_000);
    scrollTo(10_000_577);
    const rows = [...document.querySelectorAll<HTMLElement>('[data-row]')];
    const inViewport = (r: HTMLElement) => parseFloat(r.style.top) + DATA_ROW_HEIGHT > grid.scrollTop && parseFloat(r.style.top) < grid.scrollTop + 600;
    expect(rows.some((r) => r.hasAttribute('aria-hidden'))).toBe(true);
    expect(rows.filter((r) => r.hasAttribute('aria-hidden') && inViewport(r)).map((r) => r.dataset.row)).toEqual([]);
    expect(rows.filter(inViewport).every((r) => r.firstElementChild?.textContent === String(Number(r.dataset.row) + 1))).toBe(true);
  });

  it('pads a short row with missing cells and shows a label with its tooltip', () => {
    render(<DataGrid dataset={data([{ name: 'g', valueLabels: { '1': 'male' } }, { name: 'y' }], [[1]])} />);
    const cells = within(document.querySelector('[data-row="0"]') as HTMLElement).getAllByRole('gridcell');
    expect(cells.map((c) => c.textContent)).toEqual(['male', '']);
    expect(cells[0].title).toBe('1 = male');
  });

  it('a jump refills the same row elements in place with the rows it lands on, labels, missing cells and texts included', async () => {
    // g: labelled codes; x: eighths with every fifth missing; s: numbers with every seventh a text.
    const count = 20_000;
    const rows: Cell[][] = Array.from({ length: count }, (_, i) => [(i % 3) + 1, i % 5 === 0 ? null : i / 8, i % 7 === 0 ? `t${i}` : i]);
    const vars = [{ name: 'g', decimals: 0, valueLabels: { '1': 'one' } }, { name: 'x', decimals: 2 }, { name: 's', decimals: 0 }];
    render(<DataView dataset={data(vars, rows)} />);
    const grid = screen.getByRole('grid');
    Object.defineProperty(grid, 'clientHeight', { value: 600, configurable: true });
    act(() => grid.focus());
    // Expected texts by hand: x*100 = 12.5 i rounds half up; a text cell is left-aligned and never labelled.
    const eighths = (i: number) => {
      const hundredths = Math.round(i * 12.5);
      return `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')}`;
    };
    const expected = (i: number, labels: boolean) => [
      [String(i + 1), ''],
      i % 3 === 0 && labels ? ['one', '1 = one'] : [String((i % 3) + 1), ''],
      [i % 5 === 0 ? '' : eighths(i), ''],
      [i % 7 === 0 ? `t${i}` : String(i), ''],
    ];
    const rowElements = () => [...document.querySelectorAll<HTMLElement>('[data-row]')];
    const checkRows = (labels: boolean) => {
      for (const el of rowElements()) {
        const i = Number(el.dataset.row);
        const cells = [...el.children] as HTMLElement[];
        expect(cells.map((c) => [c.textContent, c.title]), `row ${i}`).toEqual(expected(i, labels));
        expect(cells[3].className.includes('text-left'), `row ${i}`).toBe(i % 7 === 0);
        expect(el.getAttribute('aria-rowindex')).toBe(String(i + 2));
      }
    };
    const jumpTo = (row: number) =>
      act(() => {
        grid.scrollTop = 40 + row * DATA_ROW_HEIGHT;
        fireEvent.scroll(grid);
      });
    const shownIndexes = () => rowElements().filter((el) => !el.hasAttribute('aria-hidden')).map((el) => Number(el.dataset.row));
    const range = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => from + k);
    const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 200)));

    jumpTo(12_000);
    await settle();
    checkRows(true);
    const pool = rowElements();
    // Far from any row shown before: the rows in view are there at once, the overscan after a rest.
    jumpTo(3_001);
    checkRows(true);
    const inView = Math.ceil(600 / DATA_ROW_HEIGHT);
    expect(shownIndexes().sort((a, b) => a - b)).toEqual(expect.arrayContaining(range(3_001, 3_001 + inView)));
    await settle();
    checkRows(true);
    expect(shownIndexes().sort((a, b) => a - b)).toEqual(range(3_001 - ROW_OVERSCAN, 3_001 + inView + ROW_OVERSCAN));
    expect(new Set(rowElements())).toEqual(new Set(pool));
    // A page up from the keyboard, then the labels switched off: the same elements change their texts.
    fireEvent.keyDown(grid, { key: 'PageUp' });
    act(() => {
      fireEvent.scroll(grid);
    });
    await settle();
    checkRows(true);
    fireEvent.click(screen.getByLabelText('Show value labels'));
    checkRows(false);
    expect(new Set(rowElements())).toEqual(new Set(pool));
    expect(document.activeElement).toBe(grid);
  });

  it('scrolls by row, page and to the ends from the keyboard', () => {
    const rows: Cell[][] = Array.from({ length: 1000 }, (_, i) => [i]);
    render(<DataGrid dataset={data([{ name: 'n' }], rows)} />);
    const grid = screen.getByRole('grid');
    Object.defineProperty(grid, 'clientHeight', { value: 600, configurable: true });
    Object.defineProperty(grid, 'scrollHeight', { value: 40 + 1000 * DATA_ROW_HEIGHT, configurable: true });
    fireEvent.keyDown(grid, { key: 'ArrowDown' });
    expect(grid.scrollTop).toBe(DATA_ROW_HEIGHT);
    fireEvent.keyDown(grid, { key: 'PageDown' });
    expect(grid.scrollTop).toBe(DATA_ROW_HEIGHT + 600 - 40 - DATA_ROW_HEIGHT);
    fireEvent.keyDown(grid, { key: 'Home' });
    expect(grid.scrollTop).toBe(0);
    fireEvent.keyDown(grid, { key: 'End' });
    expect(grid.scrollTop).toBe(40 + 1000 * DATA_ROW_HEIGHT);
  });
});

describe('VariableView', () => {
  const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
  const setup = () => {
    const ds = data(
      [
        { name: 'a', decimals: 0 },
        { name: 'b', label: 'Bee' },
      ],
      [
        [9, 1],
        [99, 9],
        [3, 99],
      ],
    );
    useAppStore.setState({ dataset: ds });
    render(<VariableView dataset={ds} />);
    return ds;
  };
  const cell = (variable: string, label: string) =>
    within(document.querySelector(`tr[data-variable="${variable}"]`) as HTMLElement).getByLabelText(label) as HTMLInputElement;

  beforeEach(() => alert.mockClear());

  const nameRule = (name: string) =>
    `The variable name “${name}” cannot be used: it must start with a letter or an underscore, hold only letters, digits and underscores, have at most 64 characters and not be AND, OR or NOT.`;
  it.each([
    ['b', '变量名「b」已存在'],
    ['   ', '变量名不能为空'],
    ['a b', nameRule('a b')],
    ['1abc', nameRule('1abc')],
    [' Not ', nameRule('Not')],
    ['x'.repeat(65), nameRule(`${'x'.repeat(32)}…`)],
  ])('a rename to %j is refused with %s and the name shows again', (typed, message) => {
    const ds = setup();
    const name = cell('a', 'Name');
    fireEvent.change(name, { target: { value: typed } });
    fireEvent.blur(name);
    expect(alert).toHaveBeenCalledWith(message);
    expect(ds.variables[0].name).toBe('a');
    expect(name.value).toBe('a');
  });

  it('a rename commits on Enter, keeps the focus in the cell and invalidates the engine copy', () => {
    const ds = setup();
    const revision = useAppStore.getState().dataRevision;
    const name = cell('a', 'Name');
    act(() => name.focus());
    fireEvent.change(name, { target: { value: 'alpha' } });
    act(() => fireEvent.keyDown(name, { key: 'Enter' }));
    expect(ds.variables[0].name).toBe('alpha');
    expect(document.activeElement).toBe(name);
    expect(name.value).toBe('alpha');
    expect(useAppStore.getState().dataRevision).toBeGreaterThan(revision);
    expect(invalidate).toHaveBeenCalled();
  });

  it('Escape drops the draft so leaving commits nothing', () => {
    const ds = setup();
    const label = cell('b', 'Label');
    fireEvent.change(label, { target: { value: 'changed' } });
    fireEvent.keyDown(label, { key: 'Escape' });
    expect(label.value).toBe('Bee');
    fireEvent.blur(label);
    expect(ds.variables[1].label).toBe('Bee');
  });

  it('missing codes with pieces that are not numbers are refused, naming them, and the codes stay', () => {
    const ds = setup();
    const missing = cell('a', 'Missing Values (comma-separated)');
    fireEvent.change(missing, { target: { value: '3' } });
    fireEvent.blur(missing);
    expect(ds.getColumn('a')).toEqual([9, 99, null]);
    fireEvent.change(missing, { target: { value: '9，中文 NaN abc' } });
    fireEvent.blur(missing);
    expect(alert).toHaveBeenCalledWith('These are not numbers: 中文, NaN, abc. The missing-value codes were kept as they were.');
    expect(ds.variables[0].missingValues).toEqual([3]);
    expect(missing.value).toBe('3');
    expect(ds.getColumn('a')).toEqual([9, 99, null]);
  });

  it('missing codes typed loosely are stored and turn cells missing at once', () => {
    const ds = setup();
    const missing = cell('a', 'Missing Values (comma-separated)');
    fireEvent.change(missing, { target: { value: '9，99  ' } });
    fireEvent.blur(missing);
    expect(ds.variables[0].missingValues).toEqual([9, 99]);
    expect(ds.getColumn('a')).toEqual([null, null, 3]);
    // Only the declaring variable's cells change.
    expect(ds.getColumn('b')).toEqual([1, 9, 99]);
  });

  it.each([
    ['', 0],
    ['x', 0],
    ['3.7', 3],
    ['40', 15],
    ['-2', 0],
  ])('decimals typed as %j are stored as %d', (typed, stored) => {
    const ds = setup();
    const decimals = cell('b', 'Decimals');
    fireEvent.change(decimals, { target: { value: typed } });
    fireEvent.blur(decimals);
    expect(ds.variables[1].decimals).toBe(stored);
  });

  it('the value-label editor keeps the later of two equal trimmed values and drops empty ones', () => {
    const ds = setup();
    fireEvent.click(within(document.querySelector('tr[data-variable="a"]') as HTMLElement).getByText('Edit (0)'));
    const dialog = screen.getByRole('dialog', { name: 'Value Labels · a' });
    const add = within(dialog).getByText('+ Add value label');
    fireEvent.click(add);
    fireEvent.click(add);
    fireEvent.click(add);
    const values = within(dialog).getAllByPlaceholderText('Value');
    const labels = within(dialog).getAllByPlaceholderText('Label');
    fireEvent.change(values[0], { target: { value: '1' } });
    fireEvent.change(labels[0], { target: { value: '男' } });
    fireEvent.change(values[1], { target: { value: ' 1 ' } });
    fireEvent.change(labels[1], { target: { value: 'Male' } });
    fireEvent.change(labels[2], { target: { value: 'no value' } });
    fireEvent.click(within(dialog).getByText('Save'));
    expect(ds.variables[0].valueLabels).toEqual({ '1': 'Male' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getAllByText('Edit (1)')).toHaveLength(1);
  });

  it('the value-label editor moves the focus to an added row and to the add button after a removal', () => {
    setup();
    fireEvent.click(within(document.querySelector('tr[data-variable="a"]') as HTMLElement).getByText('Edit (0)'));
    const add = screen.getByText('+ Add value label');
    act(() => fireEvent.click(add));
    expect(document.activeElement).toBe(screen.getByPlaceholderText('Value'));
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Delete value label' })));
    expect(document.activeElement).toBe(add);
  });

  it('cancel discards the value-label rows', () => {
    const ds = setup();
    fireEvent.click(within(document.querySelector('tr[data-variable="a"]') as HTMLElement).getByText('Edit (0)'));
    fireEvent.click(screen.getByText('+ Add value label'));
    fireEvent.change(screen.getByPlaceholderText('Value'), { target: { value: '1' } });
    act(() => fireEvent.click(screen.getByText('Cancel')));
    expect(ds.variables[0].valueLabels).toEqual({});
  });
});
