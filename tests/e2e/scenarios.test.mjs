// Guided scenarios in the real window: the chooser as the first screen, S2 on the sample
// data from the chooser to its results and diagnostics, a second run, the S3 rerun with
// the suggested Welch correction, and the way back to the data views.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setLocale, startApp } from './driver.mjs';

let session;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  session = await startApp({ engineReady: true });
});

after(async () => {
  await session?.close();
});

const state = (expression) => session.execute(`const s = window.__NIMBRA_TEST__.app.getState(); return ${expression};`);

/** Moves a variable into the wizard's nth picker by double-clicking it. */
async function pick(picker, name) {
  const done = await session.execute(
    `const [picker, name] = arguments;
     const lists = document.querySelectorAll('[data-scenario-dialog] [role=listbox]');
     const option = [...lists[picker * 2].querySelectorAll('[role=option]')].find((li) => li.firstChild.textContent === name);
     if (!option) return false;
     option.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
     return true;`,
    picker,
    name,
  );
  assert.ok(done, `no variable ${name} in picker ${picker}`);
}

const wizardStep = () => session.execute(`return document.querySelector('[data-scenario-dialog]')?.dataset.step ?? null;`);
const waitStep = (step, timeout = 30000) =>
  session.waitFor(`document.querySelector('[data-scenario-dialog]')?.dataset.step === ${JSON.stringify(step)}`, { timeout });

async function checkAndRun() {
  await session.click('[data-scenario-dialog] [data-action=check]');
  await session.waitFor(`document.querySelector('[data-precheck=ready]')`);
  await session.click('[data-scenario-dialog] [data-action=run]');
  await waitStep('results');
}

// Charts grow in over about a second; a screenshot before that shows them half drawn.
const settled = () => sleep(1500);

test('the chooser is the first screen in both languages and has no way to close without data', async () => {
  assert.ok(await session.execute(`return !!document.querySelector('[data-testid=scenario-wall]');`));
  assert.equal(await session.execute(`return document.querySelectorAll('[data-scenario]').length;`), 10);
  assert.equal(await session.execute(`return !!document.querySelector('[data-action=close-scenario-wall]');`), false);
  await session.screenshot('scenario-wall-zh-CN');
  await setLocale(session, 'en-US');
  await session.waitFor(`document.querySelector('[data-testid=scenario-wall] h1').textContent === 'What are you trying to find out?'`);
  // The English hint words find what they promise.
  await session.execute(
    `const input = document.querySelector('[data-testid=scenario-wall] input[type=search]');
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(input, 'regression'); input.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
  );
  await session.waitFor(`document.querySelector('[data-scenario=S7]')`);
  await session.screenshot('scenario-wall-search-en-US');
  await session.execute(
    `const input = document.querySelector('[data-testid=scenario-wall] input[type=search]');
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(input, ''); input.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
  );
  await setLocale(session, 'zh-CN');
});

test('S2 runs on the sample data from the chooser to its results and diagnostics, and runs again', async () => {
  await session.click('[data-scenario=S2]');
  await waitStep('input');
  // No data yet: the wizard itself opens the sample.
  await session.execute(`[...document.querySelectorAll('[data-scenario-dialog] button')].find((b) => b.textContent === '打开示例').click(); return true;`);
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null && document.querySelectorAll('[data-scenario-dialog] [role=option]').length > 0`);
  await pick(0, 'posttest');
  await pick(1, 'class');
  await session.click('[data-scenario-field=independent] input[type=checkbox]');
  await session.click('[data-scenario-dialog] [data-action=check]');
  await session.waitFor(`document.querySelector('[data-precheck=ready]')`);
  assert.match(await session.text('[data-testid=method-preview]'), /独立样本 t 检验（含 Welch 校正）[\s\S]*posttest[\s\S]*class/);
  await session.screenshot('scenario-s2-review-zh-CN');
  await session.click('[data-scenario-dialog] [data-action=run]');
  await waitStep('results');
  assert.equal(await session.text('[data-testid=scenario-completed]'), '已完成 1 个分析步骤。结果已添加到右侧结果栏。');

  const first = await state(`s.results.map((r) => [r.analysisId, r.scenarioId, r.scenarioStepId, r.scenarioStepOrder, r.scenarioRunId])`);
  assert.equal(first.length, 1);
  assert.deepEqual(first[0].slice(0, 4), ['ttest_ind', 'S2', 'independent-t', 0]);
  // The Levene note: p from the engine's mean-centred test, R: anova(lm(abs(y - ave(y, g)) ~ g)) gives p = 0.628.
  const note = await session.execute(`const n = document.querySelector('[data-diagnostic=levene]'); return n && [n.dataset.severity, n.textContent];`);
  assert.equal(note[0], 'info');
  assert.match(note[1], /Levene 检验 p = 0\.628。/);
  assert.match(await session.text('aside section h3'), /分析场景：两组比较/);
  await session.screenshot('scenario-s2-results-zh-CN');

  // Run again: the values are kept and a second group appears under a new run id.
  await session.click('[data-scenario-dialog] [data-action=restart]');
  await waitStep('input');
  await checkAndRun();
  const runs = await state(`[...new Set(s.results.map((r) => r.scenarioRunId))]`);
  assert.equal(runs.length, 2);
  await setLocale(session, 'en-US');
  await session.waitFor(`/Levene's test p = 0\\.628\\./.test(document.querySelector('[data-diagnostic=levene]').textContent)`);
  await settled();
  await session.screenshot('scenario-s2-results-en-US');
  await setLocale(session, 'zh-CN');
});

test('the S3 Levene note reruns with Welch after confirmation, into the same group', async () => {
  // Back to the chooser from the results step, and on to S3.
  await session.click('[data-scenario-dialog] [data-action=back-to-scenarios]');
  await session.waitFor(`document.querySelector('[data-testid=scenario-wall]')`);
  await session.click('[data-scenario=S3]');
  await waitStep('input');
  await pick(0, 's3');
  await pick(1, 'subject');
  await checkAndRun();
  await session.click('[data-scenario-dialog] [data-action=close]');
  assert.equal(await state(`s.scenarioFlow`), null);

  // Mean-centred Levene of s3 by subject, R: anova(lm(abs(s3 - ave(s3, subject)) ~ factor(subject))) gives p = 0.0285.
  await session.waitFor(`document.querySelector('[data-diagnostic=levene-welch]')`);
  assert.match(await session.text('[data-diagnostic=levene-welch]'), /Levene 检验 p = 0\.0285。/);
  await session.click('[data-diagnostic=levene-welch] [data-action=rerun]');
  const question = await session.command('GET', '/alert/text');
  assert.match(question, /^将使用「直接使用 Welch 方差分析（不假设方差齐）」重新运行：dependent=s3, factor=subject, lsd=false, tukey=false, welch=true。/);
  await session.command('POST', '/alert/accept', {});
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().results.filter((r) => r.scenarioId === 'S3').length === 2`, { timeout: 30000 });
  const s3 = await state(`s.results.filter((r) => r.scenarioId === 'S3').map((r) => [r.scenarioRunId, r.scenarioStepOrder, r.scenarioParams.welch, r.scenarioStepId])`);
  assert.equal(s3[0][0], s3[1][0]);
  assert.deepEqual([s3[1][1], s3[1][2]], [1, true]);
  assert.match(s3[1][3], /^one-way-anova-rerun-run/);
  // The rerun's card carries the generic heading and no Levene note of its own.
  assert.equal(await session.execute(`return document.querySelectorAll('[data-diagnostic=levene-welch]').length;`), 1);
  assert.match(await session.text('aside section'), /步骤 2[\s\S]*分析结果/);
  await settled();
  await session.screenshot('scenario-s3-rerun-zh-CN');
});

test('from the chooser and the wizard there is always a way back to the data views', async () => {
  await session.click('[data-action=open-scenarios]');
  await session.waitFor(`document.querySelector('[data-testid=scenario-wall]')`);
  await session.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
  });
  await session.waitFor(`document.querySelector('[data-area=data]')`);

  await session.click('[data-action=open-scenarios]');
  await session.waitFor(`document.querySelector('[data-scenario=S10]')`);
  // The last card lies below the fold of the chooser's own scrolling area.
  await session.execute(`document.querySelector('[data-scenario=S10]').scrollIntoView({ block: 'center' }); return true;`);
  await session.click('[data-scenario=S10]');
  await waitStep('input');
  await session.click('[data-scenario-dialog] [data-action=close-guide]');
  await session.waitFor(`document.querySelector('[data-area=data]') && !document.querySelector('[data-scenario-dialog]')`);
  assert.equal(await wizardStep(), null);
});
