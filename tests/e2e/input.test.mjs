// Bad input in the real window, typed as a user types it: one table of entries the number
// boxes, the compute and recode dialogs and the missing-value codes must refuse, each with
// one sentence and with nothing run or changed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openMenuItem, pickVariable, setLocale, startApp } from './driver.mjs';

let session;

before(async () => {
  session = await startApp({ engineReady: true });
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
});

after(async () => {
  await session?.close();
});

const NAME_RULE = (name) => `变量名「${name}」不可用：须以字母、汉字或下划线开头，只含字母、汉字、数字和下划线，不超过 64 个字符，且不能是 AND、OR、NOT。`;
const NEW_VALUE = (value) => `新值「${value}」不是数字：数值型变量只能重编码为数字，留空表示设为缺失。`;
const NOT_NUMBERS = (pieces) => `这些内容不是数字：${pieces}。缺失值编码保持不变。`;
const RESAMPLES = '重抽样次数必须是 100 到 20000 之间的整数';
const FACTORS = '因子数（0 = 自动）必须是 0 到 20 之间的整数';

// [what, where, the field's key or placeholder, typed, the box's note, the refusal on OK or Apply]
// A number box holding text that is no number keeps OK disabled: its refusal is null.
const BAD_INPUT = [
  ...['中文', '12abc', 'NaN', '1e400', '-', '１２'].map((typed) => ['analysis', 'ttest_one', 'testValue', typed, '检验值需要填写一个数字', null]),
  ['analysis', 'bootstrap', 'resamples', '-5', RESAMPLES, RESAMPLES],
  ['analysis', 'bootstrap', 'resamples', '1e40', RESAMPLES, RESAMPLES],
  ['analysis', 'factor_efa', 'nFactors', '-5', FACTORS, FACTORS],
  ['analysis', 'factor_efa', 'nFactors', '1e40', FACTORS, FACTORS],
  ...['a b', '-5', '1abc', '=1+1'].map((typed) => ['compute', 'compute', '如：总分', typed, null, NAME_RULE(typed)]),
  ['compute', 'compute', '如：总分', 'x'.repeat(300), null, NAME_RULE(`${'x'.repeat(32)}…`)],
  ...['a b', '=1+1'].map((typed) => ['recode target', 'recode', 'class_recode', typed, null, NAME_RULE(typed)]),
  ...['中文', '=1+1', 'NaN'].map((typed) => ['recode value', 'recode', '新值', typed, null, NEW_VALUE(typed)]),
  ['missing', 'missing', '如：99, -1', '中文', null, NOT_NUMBERS('中文')],
  ['missing', 'missing', '如：99, -1', '9, NaN abc', null, NOT_NUMBERS('NaN、abc')],
];

const dataNow = () =>
  session.execute(`const { dataset, results, opLogs } = window.__NIMBRA_TEST__.app.getState();
    return JSON.stringify({ variables: dataset.variables, rows: dataset.rows, results: results.length, logs: opLogs.length });`);

async function typeInto(css, text) {
  const element = await session.find(css);
  await session.command('POST', `/element/${element}/clear`, {});
  await session.command('POST', `/element/${element}/value`, { text });
}

async function closeDialog() {
  await session.execute(`for (const b of document.querySelectorAll('[role=dialog] > div:first-child > button')) b.click(); return true;`);
  await session.waitFor(`!document.querySelector('[role=dialog]')`);
}

/** Opens the place of the entry and types it in. */
async function enter(kind, where, field, typed) {
  if (kind === 'analysis') {
    await session.execute(`window.__NIMBRA_TEST__.app.getState().openAnalysis(arguments[0]); return true;`, where);
    await session.waitFor(`document.querySelector('[role=dialog] [data-field]')`);
    assert.ok(await pickVariable(session, 0, 'pretest'));
    if (where === 'factor_efa') {
      assert.ok(await pickVariable(session, 0, 'posttest'));
      assert.ok(await pickVariable(session, 0, 'satisfaction'));
    }
    await typeInto(`[role=dialog] [data-field="${field}"] input`, typed);
    return;
  }
  await openMenuItem(session, 'menu.data', where);
  await session.waitFor(`document.querySelector('[role=dialog]')`);
  if (kind === 'recode target' || kind === 'recode value') {
    await session.click('[role=dialog] select option[value="class"]');
    await typeInto('[role=dialog] input[placeholder="旧值"]', '1');
    if (kind === 'recode target') await typeInto('[role=dialog] input[placeholder="新值"]', '10');
    else await typeInto('[role=dialog] input[placeholder="class_recode"]', 'class');
  }
  if (kind === 'compute') await typeInto('[role=dialog] input[placeholder^="如：(pretest"]', 'pretest + 1');
  if (kind === 'missing') await session.click('[role=dialog] select option[value="class"]');
  await typeInto(`[role=dialog] input[placeholder="${field}"]`, typed);
}

const PRIMARY = { analysis: '确定', compute: '计算', 'recode target': '重新编码', 'recode value': '重新编码', missing: '应用' };

test('every bad entry of the table is refused in one sentence, with nothing run or changed', async () => {
  await setLocale(session, 'zh-CN');
  const before = await dataNow();
  for (const [kind, where, field, typed, note, refusal] of BAD_INPUT) {
    const what = `${kind} ${where} ${JSON.stringify(typed.slice(0, 20))}`;
    await enter(kind, where, field, typed);
    if (note !== null) {
      const box = await session.execute(
        `const input = document.querySelector('[role=dialog] [data-field="' + arguments[0] + '"] input');
         return { invalid: input.getAttribute('aria-invalid'), note: document.getElementById(input.getAttribute('aria-describedby'))?.textContent ?? null };`,
        field,
      );
      assert.deepEqual(box, { invalid: 'true', note }, what);
    }
    const okDisabled = await session.execute(
      `const ok = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === arguments[0]);
       return ok.disabled;`,
      PRIMARY[kind],
    );
    assert.equal(okDisabled, refusal === null, `${what}: OK disabled`);
    if (refusal !== null) {
      await session.execute(
        `[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === arguments[0]).click(); return true;`,
        PRIMARY[kind],
      );
      await session.waitFor(`document.querySelector('[role=dialog] [role=alert]')`);
      assert.equal(await session.text('[role=dialog] [role=alert]'), refusal, what);
    }
    if (kind === 'analysis' && refusal === null) await session.screenshot(`input-number-${where}-zh-CN`);
    await closeDialog();
    assert.equal(await dataNow(), before, `${what}: the data, results or log changed`);
  }
});

test('in English the box says what it needs in English, and the page is marked English', async () => {
  await setLocale(session, 'en-US');
  await session.waitFor(`document.documentElement.lang === 'en-US'`);
  await enter('analysis', 'bootstrap', 'confidence', '100');
  const note = await session.execute(
    `const input = document.querySelector('[role=dialog] [data-field="confidence"] input');
     return document.getElementById(input.getAttribute('aria-describedby'))?.textContent ?? null;`,
  );
  assert.equal(note, 'Confidence level (%) must be between 51 and 99');
  await session.screenshot('input-number-bootstrap-en-US');
  await closeDialog();
  await setLocale(session, 'zh-CN');
  await session.waitFor(`document.documentElement.lang === 'zh-CN'`);
});

