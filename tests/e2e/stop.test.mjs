// A long analysis can be stopped from its dialog by the keyboard: after two seconds the
// dialog shows the elapsed time and a Stop button; Stop ends the engine child, a fresh one
// holds the data set again, and the dialog stays as it was. The data set here (500,000 x 20,
// 80 MB) is kept in the host and crosses to the engine in pieces.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clickDialogButton, KEYS, openMenuItem, pickVariable, startApp } from './driver.mjs';

let session;
const ROWS = 500_000;
const COLUMNS = 20;

before(async () => {
  session = await startApp({ engineReady: true });
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  await session.execute(
    `const [rows, columns] = arguments;
     const { app, Dataset } = window.__NIMBRA_TEST__;
     const template = app.getState().dataset.variables[0];
     const variables = Array.from({ length: columns }, (_, j) =>
       ({ ...template, id: 'v' + j, name: 'v' + (j + 1), label: '', valueLabels: {}, missingValues: [] }));
     let seed = 7;
     const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
     const dataset = new Dataset(variables, []);
     dataset.rows = Array.from({ length: rows }, () => Array.from({ length: columns }, () => Math.round(next() * 10000) / 100));
     app.getState().setDataset(dataset, 'large');
     return true;`,
    ROWS,
    COLUMNS,
  );
  await session.evaluate(`window.__NIMBRA_TEST__.keeper.settled()`);
});

after(async () => {
  await session?.close();
});

/** The dialog's field controls as the user sees them. */
const FIELDS = `(() => {
  const dialog = document.querySelector('[role=dialog]');
  return dialog && {
    statistic: dialog.querySelector('select').value,
    numbers: [...dialog.querySelectorAll('input[type=number]')].map((i) => i.value),
    selected: [...dialog.querySelectorAll('[role=listbox]')[1].querySelectorAll('[role=option]')].map((o) => o.firstChild.textContent),
    running: [...dialog.querySelectorAll('button')].some((b) => b.textContent.trim() === '计算中…'),
    alert: dialog.querySelector('[role=alert]')?.textContent ?? null,
  };
})()`;

test('a long bootstrap stops from the keyboard, the dialog stays as it was and a fresh engine holds the data', async () => {
  await openMenuItem(session, 'menu.expert', 'bootstrap');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  assert.ok(await pickVariable(session, 0, 'v1'));
  await session.click(`[role=dialog] select option[value=median]`);
  const resamples = await session.find(`[role=dialog] input[type=number]`);
  await session.command('POST', `/element/${resamples}/clear`, {});
  await session.command('POST', `/element/${resamples}/value`, { text: '20000' });
  const chosen = await session.execute(`return ${FIELDS};`);
  assert.deepEqual([chosen.statistic, chosen.numbers[0], chosen.selected], ['median', '20000', ['v1']]);

  const [engine] = session.programChildren('python3');
  // OK pressed from the keyboard.
  await session.execute(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '确定').focus(); return true;`);
  await session.keys(KEYS.enter);
  // 20,000 medians of 500,000 resampled cases: minutes, unless stopped.
  await session.waitFor(`Number(document.querySelector('[data-run-elapsed]')?.dataset.runElapsed) >= 4`, { timeout: 60000 });
  assert.match(await session.text('[data-run-elapsed]'), /^已运行 \d+ 秒$/);
  // The disabled OK button had the focus; the keyboard is on Stop now.
  assert.equal(await session.execute(`return document.activeElement?.dataset.action ?? null;`), 'stop-run');
  await session.screenshot('stop-dialog-running-zh-CN');
  await session.keys(KEYS.enter);
  await session.waitFor(`!${FIELDS}.running`, { timeout: 30000 });

  assert.deepEqual(await session.execute(`return ${FIELDS};`), { ...chosen, running: false, alert: null });
  assert.equal(await session.execute(`return document.querySelector('[data-action=stop-run]');`), null);
  assert.equal(await session.execute(`return window.__NIMBRA_TEST__.app.getState().results.length;`), 0);
  await session.screenshot('stop-dialog-after-zh-CN');

  // A fresh engine child, started at once with the data set it held: a run without a load.
  const fresh = session.programChildren('python3');
  assert.equal(fresh.length, 1);
  assert.notEqual(fresh[0], engine);
  const n = await session.evaluate(
    `window.__NIMBRA_TEST__.engine.run('descriptives', { variables: ['v2'], _locale: 'zh-CN' }).then((r) => r.summary.variables[0].n)`,
  );
  assert.equal(n, ROWS);
  await clickDialogButton(session, '取消');
});

test('a data set larger than one piece crosses to the engine in pieces as a subset does', async () => {
  const outcome = await session.evaluate(`(async () => {
    const { app, engine, Dataset } = window.__NIMBRA_TEST__;
    const { dataset } = app.getState();
    // Another object with the same cells, as a filtered run sends: it goes as a frame, not from the kept copy.
    const subset = new Dataset(dataset.variables, []);
    subset.rows = dataset.rows;
    const result = await engine.runOn(subset, 0, 'descriptives', { variables: ['v20'], _locale: 'zh-CN' });
    return result.summary.variables[0].n;
  })()`);
  assert.equal(outcome, ROWS);
});
