// The analysis script in the real window: analyses run from their dialogs are recorded,
// exported through the host's (pre-answered) save dialog and file service, and replayed
// from the File menu through its open dialog on the real engine.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { clickDialogButton, openMenuItem, pickVariable, startApp } from './driver.mjs';

let session;
let folder;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'nimbra-script-'));
  session = await startApp({ engineReady: true });
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
});

after(async () => {
  await session?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const state = (expression) => session.execute(`const s = window.__NIMBRA_TEST__.app.getState(); return ${expression};`);

/** Runs one analysis from its dialog with the variables picked in order, one per picker. */
async function runFromDialog(method, ...variables) {
  await openMenuItem(session, 'menu.expert', method);
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  for (const [picker, name] of variables.entries()) assert.ok(await pickVariable(session, picker, name), name);
  await clickDialogButton(session, '确定');
  await session.waitFor(`!document.querySelector('[role=dialog]') || document.querySelector('[role=dialog] [role=alert]')`, {
    timeout: 30000,
  });
  const alert = await session.execute(`return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null;`);
  assert.equal(alert, null, alert);
}

/** The message boxes shown since `from` lines of the test log. */
async function messagesAfter(from, count) {
  const deadline = Date.now() + 30000;
  const shown = () => session.testLog().slice(from).filter((line) => line.command === 'message');
  while (shown().length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  return shown().map((line) => line.message);
}

/** What a result shows that a rerun on the same data must give again. */
const RESULT_FACTS = `s.results.map((r) => ({ method: r.analysisId, title: r.title, n: r.result.n,
  tables: r.result.tables.map((t) => ({ id: t.id, rows: t.rows })) }))`;

test('recorded analyses are exported through the save dialog and replayed through the open dialog', async () => {
  await runFromDialog('descriptives', 'posttest');
  await runFromDialog('ttest_ind', 'posttest', 'class');
  const recorded = await state('s.analysisScript');
  const originals = await state(RESULT_FACTS);
  assert.deepEqual(
    originals.map((r) => r.method),
    ['descriptives', 'ttest_ind'],
  );

  // Export: the save dialog offers the script's name, and the chosen file gets the script.
  const file = join(folder, '分析 script.json');
  const logged = session.testLog().length;
  session.answerDialogs([file]);
  await openMenuItem(session, 'menu.file', 'export-script');
  await session.waitFor(`true`);
  const deadline = Date.now() + 15000;
  while (!existsSync(file) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const saved = session.testLog().slice(logged).find((line) => line.command === 'save');
  assert.equal(saved?.defaultPath, 'analysis-script.json');
  assert.deepEqual(saved.filters.map((f) => f.extensions), [['json']]);
  const script = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(Object.keys(script), ['version', 'tool', 'exportedAt', 'commands']);
  assert.equal(script.version, 1);
  assert.equal(script.tool, 'nimbra');
  assert.ok(Math.abs(Date.parse(script.exportedAt) - Date.now()) < 120000, script.exportedAt);
  assert.deepEqual(script.commands, recorded);
  assert.deepEqual(
    script.commands.map((c) => [c.method, c.params]),
    [
      ['descriptives', { variables: ['posttest'] }],
      ['ttest_ind', { testVariable: 'posttest', groupVariable: 'class' }],
    ],
  );

  // Replay: each command runs again on the real engine and gives the same result, and
  // nothing new is recorded.
  const before = session.testLog().length;
  session.answerDialogs([file]);
  await openMenuItem(session, 'menu.file', 'replay-script');
  assert.deepEqual(await messagesAfter(before, 1), ['脚本重放完成：成功 2 个，失败 0 个。']);
  const opened = session.testLog().slice(before).find((line) => line.command === 'open');
  assert.deepEqual(opened.filters.map((f) => f.extensions), [['json']]);
  const all = await state(RESULT_FACTS);
  assert.deepEqual(all.slice(2), originals);
  assert.deepEqual(await state('s.analysisScript'), recorded);
});

test('a hand-edited script replays what it can and counts what the engine refused', async () => {
  const file = join(folder, 'edited.json');
  writeFileSync(
    file,
    JSON.stringify({
      version: 1,
      tool: 'nimbra',
      exportedAt: new Date().toISOString(),
      commands: [
        // Three groups where two belong, and a test value that is not a number.
        { method: 'ttest_ind', params: { testVariable: 'pretest', groupVariable: 'subject' }, title: 't' },
        { method: 'ttest_one', params: { variable: 'posttest', testValue: 'abc' }, title: 't' },
        { method: 'descriptives', params: { variables: ['pretest'] }, title: 'd' },
        { method: 'descriptives', title: 'no params: dropped when read' },
      ],
    }),
  );
  const results = await state('s.results.length');
  const before = session.testLog().length;
  session.answerDialogs([file]);
  await openMenuItem(session, 'menu.file', 'replay-script');
  assert.deepEqual(await messagesAfter(before, 1), ['脚本重放完成：成功 1 个，失败 2 个。']);
  const added = await state(`s.results.slice(${results}).map((r) => [r.analysisId, r.result.n])`);
  assert.deepEqual(added, [['descriptives', 60]]);

  // A file that is not a script says so, and a cancelled dialog runs nothing.
  writeFileSync(file, '{"commands": 5}');
  const later = session.testLog().length;
  session.answerDialogs([file, null]);
  await openMenuItem(session, 'menu.file', 'replay-script');
  assert.deepEqual(await messagesAfter(later, 1), ['脚本文件缺少 commands 数组']);
  await openMenuItem(session, 'menu.file', 'replay-script');
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await messagesAfter(later, 1), ['脚本文件缺少 commands 数组']);
  assert.equal(await state('s.results.length'), results + 1);
});
