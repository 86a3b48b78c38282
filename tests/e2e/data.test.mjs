// The data editor in the real window: compute, recode and select cases from the Data
// menu change the grid, the variable view and the operation log, in both languages; and
// an analysis dialog is filled and run with the keyboard alone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clickDialogButton, KEYS, openMenuItem, setLocale, startApp } from './driver.mjs';

let session;

before(async () => {
  session = await startApp();
});

after(async () => {
  await session?.close();
});

async function openDialog(menu, item) {
  await openMenuItem(session, menu, item);
  await session.waitFor(`document.querySelector('[role=dialog]')`);
}

const dialogGone = () => session.waitFor(`!document.querySelector('[role=dialog]')`);
const state = (expression) => session.execute(`const s = window.__NIMBRA_TEST__.app.getState(); return (${expression});`);

/** Scrolls the grid to its right end and reads the header names and the first row's cells in view. */
async function gridRightEnd() {
  await session.execute(`const g = document.querySelector('[data-testid=data-grid]'); g.scrollLeft = g.scrollWidth; return true;`);
  await new Promise((r) => setTimeout(r, 200));
  return session.execute(`
    const g = document.querySelector('[data-testid=data-grid]');
    const headers = [...g.querySelectorAll('[role=columnheader][title]')].map((h) => h.title);
    const first = [...g.querySelectorAll('[data-row="0"] [role=gridcell]')].map((c) => c.textContent);
    return { headers, first, rows: g.querySelectorAll('[data-row]').length };`);
}

async function showLog() {
  await session.execute(`const d = document.querySelector('details'); if (d) d.open = true; return true;`);
  return session.execute(`return [...document.querySelectorAll('details div div')].map((d) => d.textContent);`);
}

test('compute, recode and select cases change the grid, the variable view and the log', async () => {
  await session.click(`button[data-menu="menu.file"]`);
  await session.click(`button[role=menuitem][data-menu-item="sample"]`);
  await session.waitFor(`document.querySelector('[data-testid=data-grid] [data-row="0"]')`);
  assert.match(await session.text('[data-testid=data-size]'), /共 60 行 × 12 列/);
  // Value labels show at start: class 1 reads as its label.
  assert.ok(await session.execute(`return [...document.querySelectorAll('[data-row="0"] [role=gridcell]')].some((c) => c.textContent === '实验班');`));

  await openDialog('menu.data', 'compute');
  await session.type('[role=dialog] input[placeholder="如：总分"]', 'gain');
  await session.type('[role=dialog] input[placeholder^="如：(pretest"]', 'posttest - pretest');
  await session.waitFor(`document.querySelector('[data-testid=compute-preview]')`);
  assert.match(await session.text('[data-testid=compute-preview]'), /^预览（前 5 行）：-?\d+\.000, /);
  await session.screenshot('data-compute-zh-CN');
  await clickDialogButton(session, '计算');
  await dialogGone();
  const expected = await state(`s.dataset.rows.slice(0, 1).map((r) => (r[4] - r[3]).toFixed(2))[0]`);
  const afterCompute = await gridRightEnd();
  assert.ok(afterCompute.headers.includes('gain'), JSON.stringify(afterCompute.headers));
  assert.equal(afterCompute.first.at(-1), expected);
  assert.ok(afterCompute.rows < 60, `rows in the page: ${afterCompute.rows}`);

  await openDialog('menu.data', 'recode');
  await session.click('[role=dialog] button[role=radio][aria-checked=false]');
  await session.click('[role=dialog] select option[value="gain"]');
  await session.type('[role=dialog] input[placeholder="gain_recode"]', 'improved');
  await session.type('[role=dialog] [data-rule] input[placeholder="起（LO=最小）"]', 'LO');
  await session.type('[role=dialog] [data-rule] input[placeholder="止（HI=最大）"]', '0');
  await session.type('[role=dialog] [data-rule] input[placeholder="新值"]', '0');
  await clickDialogButton(session, '+ 添加映射');
  await session.type('[role=dialog] [data-rule]:nth-child(2) input[placeholder="起（LO=最小）"]', '0');
  await session.type('[role=dialog] [data-rule]:nth-child(2) input[placeholder="止（HI=最大）"]', 'HI');
  await session.type('[role=dialog] [data-rule]:nth-child(2) input[placeholder="新值"]', '1');
  await session.screenshot('data-recode-zh-CN');
  await clickDialogButton(session, '重新编码');
  await dialogGone();
  const improved = await state(`s.dataset.getColumn('improved')`);
  const gains = await state(`s.dataset.getColumn('gain')`);
  assert.deepEqual(improved, gains.map((g) => (g <= 0 ? 0 : 1)));

  await openDialog('menu.data', 'filter');
  await session.type('[role=dialog] input[placeholder^="例如"]', 'improved = 1 AND gender = 1');
  await session.waitFor(`document.querySelector('[data-testid=filter-preview]')`);
  const preview = await session.text('[data-testid=filter-preview]');
  const n = Number(/^匹配 (\d+) \/ 60 行$/.exec(preview)?.[1]);
  assert.equal(n, await state(`s.dataset.rows.filter((r) => r[s.dataset.variableIndex('improved')] === 1 && r[2] === 1).length`));
  await session.screenshot('data-filter-zh-CN');
  await clickDialogButton(session, '应用筛选');
  await dialogGone();
  assert.equal(await state('s.filterExpression'), 'improved = 1 AND gender = 1');
  assert.match(await session.text('[data-status=filtered]'), new RegExp(`${n} / 60`));

  const log = await showLog();
  assert.equal(log.length, 3);
  assert.match(log[0], /计算变量 gain = posttest - pretest$/);
  assert.match(log[1], /重新编码 gain → improved（替换 60 个值）$/);
  assert.match(log[2], new RegExp(`筛选个案：improved = 1 AND gender = 1（匹配 ${n} 行）$`));
  await session.screenshot('data-grid-zh-CN');

  await session.click('button[data-tab=variables]');
  await session.waitFor(`document.querySelector('tr[data-variable=improved]')`);
  const improvedRow = await session.execute(
    `const row = document.querySelector('tr[data-variable=improved]');
     return [...row.querySelectorAll('input, select')].map((e) => e.value);`,
  );
  assert.deepEqual(improvedRow.slice(0, 3), ['improved', 'numeric', '区间重编码自 gain']);
  await session.screenshot('data-variables-zh-CN');

  // The same screens in English, with a new log line in English.
  await setLocale(session, 'en-US');
  await session.waitFor(`document.querySelector('th')?.textContent === 'Name'`);
  await session.screenshot('data-variables-en-US');
  await session.click('button[data-tab=data]');
  await openDialog('menu.data', 'compute');
  await session.type('[role=dialog] input[placeholder="e.g. total"]', 'gain');
  await session.type('[role=dialog] input[placeholder^="e.g. (pretest"]', 'ROUND(posttest - pretest)');
  await session.waitFor(`document.querySelector('[data-testid=compute-preview]')`);
  await session.screenshot('data-compute-en-US');
  await clickDialogButton(session, 'Compute');
  await dialogGone();
  const logEn = await showLog();
  assert.match(logEn.at(-1), /Computed gain = ROUND\(posttest - pretest\)$/);
  assert.match(await session.text('[data-testid=data-size]'), /60 rows × 14 columns/);
  await session.screenshot('data-grid-en-US');
  await setLocale(session, 'zh-CN');
  await session.execute(`window.__NIMBRA_TEST__.app.getState().setFilter(null); return true;`);
});

const active = (expression) => session.execute(`const a = document.activeElement; return (${expression});`);

test('an analysis dialog is opened, filled and run with the keyboard alone', async () => {
  await session.waitFor(`document.querySelector('[data-status=engine][data-engine-status=ready]')`, { timeout: 60000 });
  // The one pointer-free start: the focus on the first menu title.
  await session.execute(`document.querySelector('button[data-menu]').focus(); return true;`);
  await session.keys(KEYS.down);
  assert.equal(await active(`a.getAttribute('role')`), 'menuitem');
  for (let i = 0; i < 12 && (await active(`a.closest('[role=menu]')?.previousElementSibling?.dataset.menu`)) !== 'menu.expert'; i++) await session.keys(KEYS.right);
  for (let i = 0; i < 40 && (await active(`a.dataset.menuItem`)) !== 'ttest_ind'; i++) await session.keys(KEYS.down);
  assert.equal(await active(`a.dataset.menuItem`), 'ttest_ind');
  await session.keys(KEYS.enter);
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  // The focus is inside the dialog, on the first list.
  assert.equal(await active(`a.getAttribute('aria-label')`), '可用变量');

  const cursorText = `document.getElementById(a.getAttribute('aria-activedescendant'))?.firstChild?.textContent`;
  const pick = async (name) => {
    for (let i = 0; i < 20 && (await active(cursorText)) !== name; i++) await session.keys(KEYS.down);
    assert.equal(await active(cursorText), name);
    await session.keys(KEYS.enter);
  };
  await pick('posttest');
  // Escape does not close an analysis dialog.
  await session.keys(KEYS.escape);
  assert.ok(await session.execute(`return !!document.querySelector('[role=dialog]');`));
  const lists = `[...document.querySelectorAll('[role=dialog] [role=listbox]')]`;
  for (let i = 0; i < 10 && (await active(`${lists}.indexOf(a)`)) !== 2; i++) {
    await session.keys(KEYS.tab);
    assert.ok(await active(`!!a.closest('[role=dialog]')`), 'Tab left the dialog');
  }
  await pick('class');
  const chosen = await session.execute(
    `return ${lists}.filter((_, i) => i % 2 === 1).map((l) => [...l.querySelectorAll('[role=option]')].map((o) => o.firstChild.textContent));`,
  );
  assert.deepEqual(chosen, [['posttest'], ['class']]);
  await session.screenshot('keyboard-dialog-zh-CN');

  // Tab cycles inside the dialog: round to the run button, never outside.
  const seen = new Set();
  for (let i = 0; i < 30 && (await active(`a.textContent.trim()`)) !== '确定'; i++) {
    await session.keys(KEYS.tab);
    assert.ok(await active(`!!a.closest('[role=dialog]')`), 'Tab left the dialog');
    seen.add(await active(`a.textContent.trim() + '|' + (a.getAttribute('aria-label') ?? '')`));
  }
  assert.equal(await active(`a.textContent.trim()`), '确定');
  const before = await state('s.results.length');
  await session.keys(KEYS.enter);
  await session.waitFor(`!document.querySelector('[role=dialog]')`, { timeout: 30000 });
  assert.equal(await state('s.results.length'), before + 1);
  assert.equal(await state('s.results.at(-1).analysisId'), 'ttest_ind');
  // The focus is back where the dialog came from.
  assert.equal(await active(`a.dataset.menu`), 'menu.expert');
});

test('every Data dialog opens with the focus inside and closes with its close button', async () => {
  await session.click('button[data-tab=data]');
  for (const [locale, close] of [
    ['zh-CN', '关闭'],
    ['en-US', 'Close'],
  ]) {
    await setLocale(session, locale);
    for (const name of ['sort', 'split', 'missing', 'impute', 'aggregate', 'weight']) {
      await openDialog('menu.data', name);
      assert.ok(await active(`!!a.closest('[role=dialog]')`), `${name}: focus outside the dialog`);
      await session.screenshot(`data-dialog-${name}-${locale}`);
      await session.click(`[role=dialog] button[aria-label="${close}"]`);
      await dialogGone();
      assert.equal(await active(`a.dataset.menu`), 'menu.data', `${name}: focus not back on the menu`);
    }
  }
  // The value-label editor of the variable view.
  await session.click('button[data-tab=variables]');
  await session.click('tr[data-variable=class] td:nth-child(4) button');
  await session.waitFor(`document.querySelector('[role=dialog]')`);
  assert.ok(await active(`!!a.closest('[role=dialog]')`));
  await session.screenshot('data-value-labels-en-US');
  await session.click('[role=dialog] button[aria-label="Close"]');
  await setLocale(session, 'zh-CN');
});

test('the grid, the variable view, the value-label editor and a Data dialog from the keyboard alone', async () => {
  await session.click('button[data-tab=data]');
  await session.waitFor(`document.querySelector('[data-testid=data-grid] [data-row="0"]')`);
  const grid = `document.querySelector('[data-testid=data-grid]')`;
  await session.execute(`${grid}.focus(); return true;`);
  await session.keys(KEYS.end);
  await session.waitFor(`!!${grid}.querySelector('[data-row="59"]') && ${grid}.scrollTop > 0`);
  await session.keys(KEYS.pageUp);
  const afterPageUp = await session.execute(`return ${grid}.scrollTop;`);
  await session.keys(KEYS.up);
  assert.equal(await session.execute(`return ${grid}.scrollTop;`), afterPageUp - 26);
  await session.keys(KEYS.home);
  await session.waitFor(`${grid}.scrollTop === 0 && !!${grid}.querySelector('[data-row="0"]')`);

  // In-place editors: Escape drops a draft, Tab and Enter commit one.
  await session.click('button[data-tab=variables]');
  await session.waitFor(`document.querySelector('tr[data-variable=gain]')`);
  const label = `document.querySelector('tr[data-variable=gain] input[aria-label="标签"]')`;
  await session.execute(`${label}.focus(); return true;`);
  await session.keys(...'draft', KEYS.escape, KEYS.tab);
  assert.equal(await state(`s.dataset.getVariable('gain').label`), '');
  await session.execute(`${label}.focus(); return true;`);
  await session.keys(...'增益', KEYS.enter);
  assert.equal(await state(`s.dataset.getVariable('gain').label`), '增益');
  assert.equal(await active(`a.value`), '增益');
  await session.keys(KEYS.tab);
  assert.equal(await active(`a.textContent`), '编辑（0）');
  await session.keys(KEYS.enter);
  await session.waitFor(`document.querySelector('[role=dialog]')`);
  // The empty editor starts on its add button; the new row takes the focus.
  for (let i = 0; i < 4 && (await active(`a.textContent`)) !== '+ 添加值标签'; i++) await session.keys(KEYS.tab);
  await session.keys(KEYS.enter);
  assert.equal(await active(`a.placeholder`), '取值');
  await session.keys('0', KEYS.tab, ...'持平', KEYS.tab);
  for (let i = 0; i < 6 && (await active(`a.textContent`)) !== '保存'; i++) await session.keys(KEYS.tab);
  await new Promise((r) => setTimeout(r, 200));
  await session.screenshot('data-value-labels-keyboard-zh-CN');
  await session.keys(KEYS.enter);
  await dialogGone();
  assert.deepEqual(await state(`s.dataset.getVariable('gain').valueLabels`), { 0: '持平' });
  assert.equal(await active(`a.textContent`), '编辑（1）');

  // Aggregate from the Data menu: the menu, both lists and the button by keys.
  await session.execute(`document.querySelector('button[data-menu]').focus(); return true;`);
  await session.keys(KEYS.down);
  for (let i = 0; i < 6 && (await active(`a.closest('[role=menu]')?.previousElementSibling?.dataset.menu`)) !== 'menu.data'; i++) await session.keys(KEYS.right);
  for (let i = 0; i < 20 && (await active(`a.dataset.menuItem`)) !== 'aggregate'; i++) await session.keys(KEYS.down);
  await session.keys(KEYS.enter);
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  const lists = `[...document.querySelectorAll('[role=dialog] [role=listbox]')]`;
  const cursorText = `document.getElementById(a.getAttribute('aria-activedescendant'))?.firstChild?.textContent`;
  const pickIn = async (list, name) => {
    for (let i = 0; i < 10 && (await active(`${lists}.indexOf(a)`)) !== list; i++) await session.keys(KEYS.tab);
    for (let i = 0; i < 20 && (await active(cursorText)) !== name; i++) await session.keys(KEYS.down);
    assert.equal(await active(cursorText), name);
    await session.keys(KEYS.enter);
  };
  await pickIn(0, 'class');
  await pickIn(2, 'pretest');
  await pickIn(2, 'posttest');
  for (let i = 0; i < 12 && (await active(`a.textContent.trim()`)) !== '聚合'; i++) {
    await session.keys(KEYS.tab);
    assert.ok(await active(`!!a.closest('[role=dialog]')`), 'Tab left the dialog');
  }
  await new Promise((r) => setTimeout(r, 200));
  await session.screenshot('data-aggregate-keyboard-zh-CN');
  await session.keys(KEYS.enter);
  await dialogGone();
  assert.equal(await state('s.datasetName'), '聚合数据');
  assert.deepEqual(await state('s.dataset.variables.map((v) => v.name)'), ['class', 'pretest_mean', 'posttest_mean']);
  assert.equal(await state('s.dataset.rowCount'), 2);
  assert.match((await showLog()).at(-1), /聚合数据：按 class 聚合（2 行）$/);
  assert.equal(await active(`a.dataset.menu`), 'menu.data');
});

test('jumps through 200,000 rows keep the focus on the grid and show each row its own values', async () => {
  await session.click('button[data-tab=data]');
  await session.execute(`
    const seam = window.__NIMBRA_TEST__;
    const variable = (name, decimals, valueLabels) => ({ id: 'jump-' + name, name, type: 'numeric', label: '', valueLabels, missingValues: [], decimals, width: 8, measure: 'scale' });
    // g: labelled codes; x: eighths, every fifth missing; s: numbers, every seventh a text.
    const rows = Array.from({ length: 200000 }, (_, i) => [(i % 3) + 1, i % 5 === 0 ? null : i / 8, i % 7 === 0 ? 't' + i : i]);
    const dataset = new seam.Dataset([variable('g', 0, { 1: 'one' }), variable('x', 2, {}), variable('s', 0, {})], []);
    dataset.rows = rows;
    seam.app.getState().setDataset(dataset, 'jumps');
    seam.app.getState().bumpRevision(null);
    return true;`);
  const grid = `document.querySelector('[data-testid=data-grid]')`;
  await session.waitFor(`${grid} && !!${grid}.querySelector('[data-row="0"]') && window.__NIMBRA_TEST__.app.getState().dataset.rowCount === 200000`);
  await session.execute(`${grid}.focus(); return true;`);
  // Texts worked by hand: x * 100 = 12.5 i rounds half up; a text cell is left-aligned.
  const wrongRows = () =>
    session.execute(`
      const eighths = (i) => { const h = Math.round(i * 12.5); return Math.floor(h / 100) + '.' + String(h % 100).padStart(2, '0'); };
      const expected = (i) => [String(i + 1), i % 3 === 0 ? 'one' : String((i % 3) + 1), i % 5 === 0 ? '' : eighths(i), i % 7 === 0 ? 't' + i : String(i)];
      const g = ${grid};
      const wrong = [];
      for (const row of g.querySelectorAll('[data-row]')) {
        const i = Number(row.dataset.row);
        const texts = [...row.children].map((c) => c.textContent);
        const textLeft = row.children[3].classList.contains('text-left');
        if (JSON.stringify(texts) !== JSON.stringify(expected(i)) || textLeft !== (i % 7 === 0)) wrong.push({ i, texts });
      }
      // The rows on screen: the ones whose place lies in the viewport, none of them hidden.
      const top = g.getBoundingClientRect().top + 40;
      const bottom = g.getBoundingClientRect().bottom;
      const onScreen = [...g.querySelectorAll('[data-row]')].filter((r) => { const b = r.getBoundingClientRect(); return b.bottom > top && b.top < bottom && r.getAttribute('aria-hidden') !== 'true'; });
      return { wrong: wrong.slice(0, 3), onScreen: onScreen.length, focused: document.activeElement === g };`);
  const onScreen = Math.floor((await session.execute(`return ${grid}.clientHeight;`)) / 26) - 1;
  for (const [key, lands] of [
    [KEYS.end, `!!${grid}.querySelector('[data-row="199999"]')`],
    [KEYS.pageUp, `${grid}.scrollTop < ${grid}.scrollHeight - ${grid}.clientHeight - 200`],
    [KEYS.home, `${grid}.scrollTop === 0`],
    [KEYS.pageDown, `${grid}.scrollTop > 200`],
  ]) {
    await session.keys(key);
    await session.waitFor(lands);
    await new Promise((r) => setTimeout(r, 50));
    const seen = await wrongRows();
    assert.deepEqual(seen.wrong, [], `after ${JSON.stringify(key)}`);
    assert.ok(seen.onScreen >= onScreen, `after ${JSON.stringify(key)}: ${seen.onScreen} rows on screen`);
    assert.ok(seen.focused, `after ${JSON.stringify(key)} the grid lost the focus`);
  }
  // A thumb drag: far places in a row, each frame showing its own rows.
  for (const share of [0.73, 0.12, 0.5]) {
    await session.execute(`${grid}.scrollTop = ${share} * (${grid}.scrollHeight - ${grid}.clientHeight); return true;`);
    await new Promise((r) => setTimeout(r, 100));
    const seen = await wrongRows();
    assert.deepEqual(seen.wrong, [], `at ${share} of the range`);
    assert.ok(seen.onScreen >= onScreen && seen.focused, `at ${share} of the range`);
  }
  await session.screenshot('data-grid-after-jumps');
});

// The shown numbers take toFixed where the language defines it exactly; this window's script
// engine is not the unit tests', so the same seeded table is checked here against the exact expansion.
test('numbers shown in the window round as their exact binary value says', async () => {
  const seen = await session.execute(`
    const { roundingCases, roundingDisagreements } = window.__NIMBRA_TEST__.rounding;
    const cases = roundingCases(20270101, 4000);
    return { count: cases.length, wrong: roundingDisagreements(cases).slice(0, 5) };`);
  assert.ok(seen.count > 30000, `${seen.count} cases`);
  assert.deepEqual(seen.wrong, []);
});
