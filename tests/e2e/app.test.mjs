// The interface in the real window: sample data from the File menu, the status bar, both
// languages, an analysis run from its dialog to its card, and an engine crash survived.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { clickDialogButton, DRAWN_PIXELS_OF, openMenuItem, pickVariable, setLocale, startApp } from './driver.mjs';

let session;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  session = await startApp();
});

after(async () => {
  await session?.close();
});

/** How many pixels of the card's chart canvas differ from its top-left pixel. */
const DRAWN_PIXELS = `${DRAWN_PIXELS_OF}(document.querySelector('article [data-testid=chart-box] canvas'))`;

test('the sample data opens from the File menu and the status bar reports it with the engine ready', async () => {
  await session.waitFor(`document.querySelector('[data-status=engine][data-engine-status=ready]')`, { timeout: 30000 });
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  const status = await session.execute(`return document.querySelector('[data-status=dataset]').textContent;`);
  assert.match(status, /示例数据（教育研究） — 60 行 × 12 列/);
  assert.equal(await session.text('[data-status=engine]'), '引擎就绪');
  await session.screenshot('app-sample-zh-CN');

  await setLocale(session, 'en-US');
  await session.waitFor(`document.querySelector('[data-status=engine]').textContent.trim() === 'Engine ready'`);
  assert.equal(await session.text('button[data-menu="menu.file"]'), 'File');
  await session.screenshot('app-sample-en-US');
  await setLocale(session, 'zh-CN');
  await session.waitFor(`document.querySelector('[data-status=engine]').textContent.trim() === '引擎就绪'`);
});

/** Opens the t test from the menu, fills it and runs it; resolves to the dialog's error text or null. */
async function runTTest(testVariable, groupVariable, runLabel) {
  await openMenuItem(session, 'menu.expert', 'ttest_ind');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  assert.ok(await pickVariable(session, 0, testVariable));
  assert.ok(await pickVariable(session, 1, groupVariable));
  await clickDialogButton(session, runLabel);
  await session.waitFor(`!document.querySelector('[role=dialog]') || document.querySelector('[role=dialog] [role=alert]')`, {
    timeout: 30000,
  });
  return session.execute(`return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null;`);
}

// Charts grow in over about a second; a screenshot before that shows them half drawn.
const chartsSettled = () => sleep(1500);

test('an independent-samples t test runs from its dialog to a card with tables and a drawn chart', async () => {
  const alert = await runTTest('posttest', 'class', '确定');
  assert.equal(alert, null, alert);

  const record = await session.execute(`
    const last = window.__NIMBRA_TEST__.app.getState().results.at(-1);
    return last && { method: last.analysisId, tables: last.result.tables.map((t) => t.id) };`);
  assert.equal(record.method, 'ttest_ind');
  assert.deepEqual(record.tables.slice(0, 2), ['ttest_group_stats', 'ttest_results']);
  assert.ok(await session.execute(`return document.querySelectorAll('article table').length >= 2;`));
  await session.waitFor(`${DRAWN_PIXELS} > 500`, { timeout: 10000 });
  assert.match(await session.text('article [data-testid=paper-text]'), /独立样本 t 检验/);
  await chartsSettled();
  await session.screenshot('app-card-zh-CN');
  // The card's time is written the way the interface's language writes it.
  const stamp = () => session.execute(`return document.querySelector('article header h3').nextElementSibling.textContent;`);
  assert.match(await stamp(), /^\d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2} · N = \d+$/);

  // The card follows the language at once; a run made in English has English tables too.
  await setLocale(session, 'en-US');
  await session.waitFor(`/independent-samples t test/i.test(document.querySelector('article [data-testid=paper-text]').textContent)`);
  assert.match(await stamp(), /^\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M · N = \d+$/);
  const again = await runTTest('posttest', 'class', 'OK');
  assert.equal(again, null, again);
  await session.waitFor(`document.querySelectorAll('article').length === 2`);
  assert.match(await session.text('article table th'), /Group/);
  await session.waitFor(`${DRAWN_PIXELS} > 500`, { timeout: 10000 });
  await chartsSettled();
  await session.screenshot('app-card-en-US');
  await setLocale(session, 'zh-CN');
});

test('engine failures stay in the open dialog', async () => {
  // Two groups drawn from a variable with three values is refused by the engine.
  try {
    const text = await runTTest('pretest', 'subject', '确定');
    // The catalogue sentence alone: no traceback, no engine path before it.
    assert.equal(text?.trim(), '分组变量必须恰好有两个水平（当前 3 个）');
    assert.ok(await session.execute(`return !!document.querySelector('[role=dialog]');`));
  } finally {
    // Left open, the dialog would stand in front of the later tests.
    await session.execute(`document.querySelector('[role=dialog] button[aria-label="关闭"]')?.click(); return true;`);
  }
});

function engineChildren() {
  const pids = (parent) => {
    try {
      return execFileSync('pgrep', ['-P', String(parent)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const found = [];
  for (const host of pids(session.driver.pid))
    for (const child of pids(host)) {
      const command = execFileSync('ps', ['-o', 'args=', '-p', String(child)], { encoding: 'utf8' });
      if (command.startsWith('/usr/bin/python3 -I')) found.push(child);
    }
  return found;
}

test('after the engine child is killed the next run succeeds on the same data', async () => {
  const [child] = engineChildren();
  assert.ok(child, 'no engine child found');
  process.kill(child, 'SIGKILL');
  await sleep(200);
  const outcome = await session.evaluate(`(() => {
    const { app, engine } = window.__NIMBRA_TEST__;
    const state = app.getState();
    return engine.runOn(state.dataset, state.dataRevision, 'descriptives', { variables: ['pretest'] })
      .then((result) => ({ ok: true, n: result.n }), (error) => ({ ok: false, error: error.message }));
  })()`);
  assert.equal(outcome.ok, true, outcome.error);
  const [fresh] = engineChildren();
  assert.ok(fresh && fresh !== child);
});

/** Runs descriptives of one variable from its dialog; resolves to the records the run added. */
async function runDescriptives(variable) {
  const before = await session.execute(`return window.__NIMBRA_TEST__.app.getState().results.length;`);
  await openMenuItem(session, 'menu.expert', 'descriptives');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  assert.ok(await pickVariable(session, 0, variable));
  await clickDialogButton(session, '确定');
  await session.waitFor(`!document.querySelector('[role=dialog]') || document.querySelector('[role=dialog] [role=alert]')`, {
    timeout: 30000,
  });
  const alert = await session.execute(`return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null;`);
  assert.equal(alert, null, alert);
  return session.execute(
    `return window.__NIMBRA_TEST__.app.getState().results.slice(arguments[0]).map((r) => ({ title: r.title,
       rowsUsed: r.rowsUsed ?? null, splitGroup: r.splitGroup ?? null, n: r.result.n, stats: r.result.summary.variables[0] }));`,
    before,
  );
}

/** The sample's cells and a column's index, read from the page. */
async function sampleColumns(...names) {
  return session.execute(
    `const d = window.__NIMBRA_TEST__.app.getState().dataset;
     return { rows: d.rows, at: arguments[0].map((name) => d.variables.findIndex((v) => v.name === name)) };`,
    names,
  );
}

/** Weighted mean and SD (divisor: total weight - 1), by the hand formulas. */
function weightedMoments(values, weights = values.map(() => 1)) {
  const total = weights.reduce((a, b) => a + b, 0);
  const mean = values.reduce((a, x, i) => a + weights[i] * x, 0) / total;
  const ss = values.reduce((a, x, i) => a + weights[i] * (x - mean) ** 2, 0);
  return { n: total, mean, sd: Math.sqrt(ss / (total - 1)) };
}

function assertMoments(record, expected, what) {
  assert.equal(record.n, expected.n, what);
  assert.equal(record.stats.n, expected.n, what);
  assert.ok(Math.abs(record.stats.mean - expected.mean) < 1e-9, `${what}: mean ${record.stats.mean} against ${expected.mean}`);
  assert.ok(Math.abs(record.stats.sd - expected.sd) < 1e-9, `${what}: sd ${record.stats.sd} against ${expected.sd}`);
}

const setStore = (action, value) =>
  session.execute(`window.__NIMBRA_TEST__.app.getState()[arguments[0]](arguments[1]); return true;`, action, value);

test('a case filter reaches the real engine as the matching rows only', async () => {
  const { rows, at } = await sampleColumns('gender', 'pretest', 'posttest');
  const [gender, pretest, posttest] = at;
  await setStore('setFilter', 'gender = 1 & pretest >= 70');
  try {
    const [record, ...more] = await runDescriptives('posttest');
    assert.equal(more.length, 0);
    const matching = rows.map((row, i) => (row[gender] === 1 && row[pretest] >= 70 ? i : -1)).filter((i) => i >= 0);
    assert.ok(matching.length > 5 && matching.length < rows.length, `${matching.length} matching rows`);
    assert.deepEqual(record.rowsUsed, matching);
    assertMoments(record, weightedMoments(matching.map((i) => rows[i][posttest])), 'filtered');
  } finally {
    await setStore('setFilter', null);
  }
});

test('a split runs the real engine once per group, in group order', async () => {
  const { rows, at } = await sampleColumns('class', 'posttest');
  const [klass, posttest] = at;
  await setStore('setSplit', 'class');
  try {
    const records = await runDescriptives('posttest');
    assert.deepEqual(
      records.map((r) => [r.title, r.splitGroup]),
      [
        ['描述统计 — class = 实验班', '实验班'],
        ['描述统计 — class = 对照班', '对照班'],
      ],
    );
    for (const [k, code] of [1, 2].entries()) {
      const group = rows.map((row, i) => (row[klass] === code ? i : -1)).filter((i) => i >= 0);
      assert.deepEqual(records[k].rowsUsed, group);
      assertMoments(records[k], weightedMoments(group.map((i) => rows[i][posttest])), `class ${code}`);
    }
  } finally {
    await setStore('setSplit', null);
  }
});

test('a weight expands the cases the real engine sees', async () => {
  const { rows, at } = await sampleColumns('subject', 'posttest');
  const [subject, posttest] = at;
  await setStore('setWeight', 'subject');
  try {
    const [record, ...more] = await runDescriptives('posttest');
    assert.equal(more.length, 0);
    assert.equal(record.rowsUsed, null);
    const expected = weightedMoments(rows.map((row) => row[posttest]), rows.map((row) => row[subject]));
    assert.ok(expected.n > rows.length);
    assertMoments(record, expected, 'weighted');
  } finally {
    await setStore('setWeight', null);
  }
});
