// The window survives its web process: killed, the page comes back with the data set (cells,
// variables, labels, missing codes, filter, split, weight) and the result cards as they
// were, says so in one sentence, and the engine runs on the restored data.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clickDialogButton, openMenuItem, pickVariable, setLocale, startApp } from './driver.mjs';

let session;
let reattached;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  session = await startApp({ engineReady: true });
});

after(async () => {
  await reattached?.close();
  await session?.close();
});

/** Everything of the workspace the page must come back with, as plain data. */
const WORKSPACE = `(() => {
  const s = window.__NIMBRA_TEST__.app.getState();
  return JSON.stringify({
    name: s.datasetName, variables: s.dataset.variables, rows: s.dataset.rows,
    filter: s.filterExpression, split: s.splitVariable, weight: s.weightVariable,
    results: s.results, opLogs: s.opLogs, script: s.analysisScript,
    cards: [...document.querySelectorAll('article')].map((card) => card.querySelector('table').textContent),
  });
})()`;

async function runTTest(on) {
  await openMenuItem(on, 'menu.expert', 'ttest_ind');
  await on.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  assert.ok(await pickVariable(on, 0, 'posttest'));
  assert.ok(await pickVariable(on, 1, 'gender'));
  await clickDialogButton(on, '确定');
  await on.waitFor(`!document.querySelector('[role=dialog]') || document.querySelector('[role=dialog] [role=alert]')`, { timeout: 30000 });
  assert.equal(await on.execute(`return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null;`), null);
}

test('a killed web process gives back the data set and the cards, with one sentence, and the engine goes on', async () => {
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  // A label, missing codes, a cell of text and a filter, then a card; a split and a weight after it.
  await session.execute(`
    const app = window.__NIMBRA_TEST__.app;
    const { dataset } = app.getState();
    const pretest = dataset.variables.find((v) => v.name === 'pretest');
    app.getState().updateVariable(pretest.id, { label: '前测（改）', missingValues: [0, 999], decimals: 3 });
    dataset.rows[2][dataset.variables.indexOf(pretest)] = '缺考';
    app.getState().bumpRevision('edited');
    app.getState().setFilter('posttest > 60');
    return true;`);
  await runTTest(session);
  await session.execute(`window.__NIMBRA_TEST__.app.getState().setSplit('class'); window.__NIMBRA_TEST__.app.getState().setWeight('gender'); return true;`);
  await session.waitFor(`document.querySelectorAll('article').length === 1`);
  const before = await session.evaluate(`window.__NIMBRA_TEST__.keeper.settled().then(() => ${WORKSPACE})`);
  assert.equal(JSON.parse(before).cards.length, 1);

  const [web] = session.programChildren('WebKitWebProcess');
  assert.ok(web, 'no web process found');
  const [engine] = session.programChildren('python3');
  process.kill(web, 'SIGKILL');
  // The driver ends a session whose page was lost; a new one joins the same program.
  await sleep(500);
  reattached = await session.reattach();
  await reattached.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`, { timeout: 30000 });
  await reattached.waitFor(`document.querySelector('[data-recovery-notice]')?.dataset.recoveryNotice === 'restored'`, { timeout: 30000 });
  assert.notEqual(session.programChildren('WebKitWebProcess')[0], web);
  assert.equal(await reattached.text('[data-recovery-notice] span'), '页面进程意外结束，窗口已重新载入；数据与结果已恢复。');
  await reattached.waitFor(`document.querySelectorAll('article').length === 1`);
  assert.equal(await reattached.execute(`return ${WORKSPACE};`), before);
  await reattached.screenshot('recovery-restored-zh-CN');

  await setLocale(reattached, 'en-US');
  await reattached.waitFor(`/was reloaded; the data and results were restored/.test(document.querySelector('[data-recovery-notice]').textContent)`);
  await setLocale(reattached, 'zh-CN');

  // The engine child lived on, and runs on the restored data.
  assert.deepEqual(session.programChildren('python3'), [engine]);
  await reattached.execute(`const s = window.__NIMBRA_TEST__.app.getState(); s.setSplit(null); s.setWeight(null); return true;`);
  await runTTest(reattached);
  await reattached.waitFor(`document.querySelectorAll('article').length === 2`);
  const titles = await reattached.execute(`return window.__NIMBRA_TEST__.app.getState().results.map((r) => [r.title, r.result.n]);`);
  assert.deepEqual(titles[1], titles[0]);
  await reattached.click('[data-recovery-notice] button');
  assert.equal(await reattached.execute(`return document.querySelector('[data-recovery-notice]');`), null);
});

test('a text cell of a million characters comes back after the web process is killed', async () => {
  const app = await startApp({ engineReady: true });
  let back;
  try {
    await openMenuItem(app, 'menu.file', 'sample');
    await app.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
    // The cell and what identifies it: its length, its ends and a running sum of its code units.
    const DIGEST = `((text) => {
      let sum = 0;
      for (let i = 0; i < text.length; i++) sum = (sum * 31 + text.charCodeAt(i)) >>> 0;
      return [typeof text, text.length, text.slice(0, 4), text.slice(-4), sum];
    })`;
    const WORKSPACE = `(() => {
      const { dataset, datasetName } = window.__NIMBRA_TEST__.app.getState();
      const rows = dataset.rows.map((row) => row.map((cell) => (typeof cell === 'string' && cell.length > 1000 ? ${DIGEST}(cell) : cell)));
      return JSON.stringify({ name: datasetName, variables: dataset.variables, rows });
    })()`;
    const kept = await app.evaluate(`(() => {
      const app = window.__NIMBRA_TEST__.app;
      const { dataset } = app.getState();
      const j = Math.max(0, dataset.variables.findIndex((v) => v.type === 'string'));
      // Into a text column, or a numeric one that then crosses as text: Chinese, surrogate
      // pairs and plain letters, a million code units in all.
      dataset.rows[1][j] = '衡析'.repeat(250000) + '😀'.repeat(100000) + 'x'.repeat(300000);
      app.getState().bumpRevision('edited');
      return window.__NIMBRA_TEST__.keeper.settled().then(() => ${WORKSPACE});
    })()`);
    const big = JSON.parse(kept).rows[1].find((cell) => Array.isArray(cell));
    assert.deepEqual(big.slice(0, 4), ['string', 1000000, '衡析衡析', 'xxxx']);

    const [web] = app.programChildren('WebKitWebProcess');
    assert.ok(web, 'no web process found');
    process.kill(web, 'SIGKILL');
    await sleep(500);
    back = await app.reattach();
    await back.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`, { timeout: 30000 });
    await back.waitFor(`['restored', 'lost'].includes(document.querySelector('[data-recovery-notice]')?.dataset.recoveryNotice)`, { timeout: 60000 });
    assert.equal(await back.execute(`return document.querySelector('[data-recovery-notice]').dataset.recoveryNotice;`), 'restored');
    assert.equal(await back.execute(`return ${WORKSPACE};`), kept);
    await back.screenshot('recovery-long-text-restored');
  } finally {
    await back?.close();
    await app.close();
  }
});
