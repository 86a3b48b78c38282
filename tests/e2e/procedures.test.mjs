// Every procedure of the analyses menu in the real window, in both languages: opened from
// the menu, its variables chosen in the dialog by keyboard or by clicks, run on the real
// engine, and its card read for leaks (error text, raw keys, NaN and the like) and blank
// charts. Further settings and refused choices follow. Every dialog ignores Escape and is
// left by Cancel or its close button, with the keyboard back on the menu.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { clickDialogButton, DRAWN_PIXELS_OF, KEYS, openMenuItem, setLocale as setPageLocale, startApp } from './driver.mjs';

const MENU = 'menu.expert';
const LABELS = {
  'zh-CN': { run: '确定', cancel: '取消', close: '关闭' },
  'en-US': { run: 'OK', cancel: 'Cancel', close: 'Close' },
};
let labels = LABELS['zh-CN'];

function setLocale(locale) {
  labels = LABELS[locale];
  return setPageLocale(session, locale);
}
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The sample data set plus `event`, a 0/1 column the survival procedure needs (every
// third case censored, the rest events), and `track`, a text column of two values.
const EVENT = 'event';
const TRACK = 'track';

// One row per procedure of the menu. `vars`: the variables of each variable field, in
// field order; `by`: how they are moved in; `set`: other fields (a select's value, a
// number typed into its box).
const PROCEDURES = [
  { id: 'frequencies', vars: { variables: ['subject', 'satisfaction'] } },
  { id: 'descriptives', vars: { variables: ['pretest', 'posttest'] }, by: 'click' },
  { id: 'crosstabs', vars: { row: ['class'], col: ['gender'] } },
  { id: 'custom_table', vars: { row: ['subject'], col: ['class'], summary: ['posttest'] }, set: { statistic: 'mean' }, by: 'click' },
  { id: 'reliability', vars: { variables: ['s1', 's2', 's3', 's4', 's5'] } },
  { id: 'ttest_ind', vars: { testVariable: ['posttest'], groupVariable: ['class'] }, by: 'click' },
  { id: 'ttest_paired', vars: { variable1: ['pretest'], variable2: ['posttest'] } },
  { id: 'ttest_one', vars: { variable: ['posttest'] }, set: { testValue: '75' } },
  { id: 'anova_one', vars: { dependent: ['posttest'], factor: ['subject'] }, set: { welch: true } },
  { id: 'anova_rm', vars: { variables: ['s1', 's2', 's3'], between: ['class'] }, by: 'click' },
  { id: 'anova_factorial', vars: { dependent: ['posttest'], factors: ['class', 'gender'], covariates: ['pretest'] } },
  { id: 'manova', vars: { dependents: ['pretest', 'posttest'], factors: ['subject'] } },
  { id: 'correlation', vars: { variables: ['pretest', 'posttest', 'satisfaction'] }, set: { method: 'spearman' } },
  { id: 'partial_corr', vars: { variables: ['posttest', 'satisfaction'], controls: ['pretest'] }, by: 'click' },
  { id: 'chi_independence', vars: { row: ['class'], col: ['subject'] }, set: { fisher: true } },
  { id: 'chi_gof', vars: { variable: ['subject'] } },
  { id: 'kmo', vars: { variables: ['s1', 's2', 's3', 's4', 's5'] } },
  { id: 'factor_efa', vars: { variables: ['s1', 's2', 's3', 's4', 's5'] }, set: { rotation: 'promax' }, by: 'click' },
  { id: 'regression_linear', vars: { dependent: ['posttest'], predictors: ['pretest', 'class'] } },
  { id: 'logistic_regression', vars: { dependent: ['class'], predictors: ['pretest', 'posttest'] } },
  { id: 'glm', vars: { dependent: ['posttest'], predictors: ['pretest'] }, set: { family: 'gamma' } },
  { id: 'gee', vars: { dependent: ['posttest'], predictors: ['pretest'], cluster: ['subject'] }, set: { correlation: 'exchangeable' }, by: 'click' },
  { id: 'mixed_lm', vars: { dependent: ['posttest'], predictors: ['pretest'], group: ['subject'] } },
  { id: 'survival', vars: { time: ['posttest'], event: [EVENT], group: ['class'], covariates: ['pretest'] } },
  { id: 'npar_mannwhitney', vars: { dependent: ['posttest'], group: ['class'] } },
  { id: 'npar_wilcoxon', vars: { variable1: ['pretest'], variable2: ['posttest'] }, by: 'click' },
  { id: 'npar_kruskal', vars: { dependent: ['posttest'], factor: ['subject'] } },
  { id: 'npar_friedman', vars: { variables: ['s1', 's2', 's3'] } },
  { id: 'npar_ks_one', vars: { variable: ['posttest'] } },
  { id: 'npar_ks_two', vars: { dependent: ['posttest'], group: ['class'] }, by: 'click' },
  { id: 'npar_runs', vars: { variable: ['posttest'] } },
  { id: 'npar_binom', vars: { variable: [EVENT] }, set: { proportion: '0.6' } },
  { id: 'missing_analysis', vars: { variables: ['s1', 's2', 's3', 's4', 's5'] } },
  { id: 'power', vars: {}, set: { test: 'anova' } },
  { id: 'bootstrap', vars: { variables: ['posttest'] }, set: { resamples: '500' }, by: 'click' },
];

// Further settings of the same procedures, run once each: other options, a text grouping
// variable, optional fields left empty, and every test and target of the power analysis.
const VARIANTS = [
  { id: 'frequencies', vars: { variables: [TRACK] }, set: { showValueLabels: false } },
  { id: 'crosstabs', vars: { row: [TRACK], col: ['subject'] }, set: { showExpected: false, showResiduals: false } },
  ...['count', 'rowPct', 'colPct', 'sd', 'median', 'sum'].map((statistic) => ({
    id: 'custom_table',
    vars: statistic === 'count' ? { row: [TRACK] } : { row: ['subject'], col: [TRACK], summary: ['pretest'] },
    set: { statistic },
  })),
  { id: 'reliability', vars: { variables: ['s1', 's2'] }, set: { splitHalf: false } },
  { id: 'ttest_ind', vars: { testVariable: ['pretest'], groupVariable: [TRACK] } },
  { id: 'anova_one', vars: { dependent: ['pretest'], factor: [TRACK] }, set: { lsd: false, tukey: false } },
  { id: 'anova_rm', vars: { variables: ['pretest', 'posttest'] }, set: { postHoc: false } },
  { id: 'anova_factorial', vars: { dependent: ['posttest'], factors: ['subject', TRACK] }, set: { postHoc: true, simpleEffects: true } },
  { id: 'manova', vars: { dependents: ['pretest', 'posttest', 'satisfaction'], factors: [TRACK, 'gender'] } },
  { id: 'correlation', vars: { variables: ['pretest', 'posttest'] }, set: { method: 'kendall' } },
  { id: 'partial_corr', vars: { variables: ['pretest', 'posttest', 's1'], controls: ['satisfaction', 'class'] } },
  { id: 'chi_independence', vars: { row: ['class'], col: [TRACK] }, set: { fisher: true, continuity: true } },
  { id: 'chi_gof', vars: { variable: [TRACK] } },
  { id: 'factor_efa', vars: { variables: ['s1', 's2', 's3', 's4', 's5', 'pretest', 'posttest'] }, set: { extraction: 'paf', nFactors: '2', saveScores: true }, adds: 2 },
  { id: 'factor_efa', vars: { variables: ['s1', 's2', 's3', 's4', 's5', 'pretest', 'posttest'] }, set: { extraction: 'ml', rotation: 'none', nFactors: '2', saveScores: false } },
  { id: 'regression_linear', vars: { dependent: ['posttest'], predictors: ['pretest', 'class', 'gender', 'satisfaction'] }, set: { selection: 'stepwise', savePred: true, saveResid: true }, adds: 2 },
  { id: 'regression_linear', vars: { dependent: ['posttest'], predictors: ['pretest', 'class', 'gender', 'satisfaction'] }, set: { selection: 'backward', savePred: false, saveResid: false } },
  { id: 'logistic_regression', vars: { dependent: [TRACK], predictors: ['pretest'] } },
  { id: 'logistic_regression', vars: { dependent: ['subject'], predictors: ['pretest', 'posttest'] }, set: { type: 'multinomial' } },
  { id: 'logistic_regression', vars: { dependent: ['satisfaction'], predictors: ['pretest'] }, set: { type: 'ordinal' } },
  { id: 'glm', vars: { dependent: [EVENT], predictors: ['pretest'] }, set: { family: 'binomial' } },
  { id: 'glm', vars: { dependent: ['satisfaction'], predictors: ['pretest', 'class'] }, set: { family: 'poisson' } },
  { id: 'gee', vars: { dependent: [EVENT], predictors: ['pretest'], cluster: [TRACK] }, set: { family: 'binomial', correlation: 'AR1' } },
  { id: 'gee', vars: { dependent: ['satisfaction'], predictors: ['pretest'], cluster: ['subject'] }, set: { family: 'poisson' } },
  { id: 'mixed_lm', vars: { dependent: ['posttest'], predictors: ['pretest', 'class'], group: [TRACK] } },
  { id: 'survival', vars: { time: ['pretest'], event: [EVENT] } },
  { id: 'survival', vars: { time: ['pretest'], event: [EVENT], group: [TRACK] } },
  { id: 'npar_mannwhitney', vars: { dependent: ['pretest'], group: [TRACK] } },
  { id: 'npar_kruskal', vars: { dependent: ['pretest'], factor: [TRACK] } },
  { id: 'npar_ks_two', vars: { dependent: ['pretest'], group: [TRACK] } },
  { id: 'npar_runs', vars: { variable: ['pretest'] }, set: { useMedian: false, cut: '70' } },
  { id: 'npar_binom', vars: { variable: ['class'] } },
  { id: 'missing_analysis', vars: { variables: [TRACK, 'pretest'] } },
  ...['t_ind', 't_one', 't_paired', 'anova', 'corr', 'chisq', 'prop'].flatMap((test) =>
    ['n', 'power', 'effect'].map((solveFor) => ({
      id: 'power',
      vars: {},
      // The effect size is an input only where it is not solved for.
      set: solveFor === 'effect' ? { test, solveFor } : { test, solveFor, effectSize: test === 'corr' ? '0.3' : '0.5' },
    })),
  ),
  ...['mean', 'median', 'sd'].map((statistic) => ({ id: 'bootstrap', vars: { variables: ['pretest'] }, set: { statistic, resamples: '300', confidence: '90' } })),
  { id: 'bootstrap', vars: { variables: ['pretest', 'posttest'] }, set: { statistic: 'correlation', resamples: '300' } },
];

// The procedures whose cards draw charts (crosstabs is the chi-square test's method).
const CHARTED = new Set([
  'descriptives', 'frequencies', 'crosstabs', 'reliability', 'ttest_ind', 'ttest_paired', 'ttest_one', 'correlation',
  'partial_corr', 'chi_independence', 'chi_gof', 'anova_one', 'regression_linear', 'npar_mannwhitney', 'npar_ks_two',
  'npar_kruskal', 'npar_friedman', 'factor_efa', 'logistic_regression', 'anova_rm', 'anova_factorial', 'bootstrap', 'survival',
]);

// The fewest drawn pixels among the card's chart canvases (0 for a blank one); null without charts.
const LEAST_DRAWN = `(() => {
  const canvases = [...document.querySelectorAll('article [data-testid=chart-box] canvas')];
  return canvases.length === 0 ? null : Math.min(...canvases.map(${DRAWN_PIXELS_OF}));
})()`;

// Choices the engine refuses: the dialog stays open with one sentence of the catalogue.
const REFUSALS = [
  { id: 'survival', vars: { time: ['pretest'], event: ['gender'] } },
  { id: 'npar_binom', vars: { variable: ['subject'] } },
  { id: 'logistic_regression', vars: { dependent: ['subject'], predictors: ['pretest'] } },
  { id: 'ttest_ind', vars: { testVariable: ['pretest'], groupVariable: ['subject'] } },
  { id: 'npar_mannwhitney', vars: { dependent: ['pretest'], group: ['subject'] } },
  { id: 'npar_runs', vars: { variable: ['pretest'] }, set: { useMedian: false, cut: '200' } },
  { id: 'anova_rm', vars: { variables: ['pretest'] } },
  { id: 'correlation', vars: { variables: ['pretest'] } },
  { id: 'power', vars: {}, set: { alpha: '1.5' } },
];

let session;

async function openWorkspace() {
  session = await startApp({ engineReady: true });
  await openMenuItem(session, 'menu.file', 'sample');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
  await session.execute(
    `const { app, Dataset } = window.__NIMBRA_TEST__;
     const { dataset, datasetName } = app.getState();
     const model = dataset.variables.find((v) => v.name === 'gender');
     const event = { ...model, id: 'v-event', name: arguments[0], label: '事件', valueLabels: {}, missingValues: [] };
     const track = { ...model, id: 'v-track', name: arguments[1], label: '', type: 'string', valueLabels: {}, missingValues: [] };
     const rows = dataset.rows.map((row, i) => [...row, i % 3 === 2 ? 0 : 1, i % 4 < 2 ? 'A' : 'B']);
     app.getState().setDataset(new Dataset([...dataset.variables, event, track], rows), datasetName);
     window.__walkWindow = true;
     return true;`,
    EVENT,
    TRACK,
  );
}

// Under Xvfb's software GL the web process's threaded compositor has been seen to stop on an
// internal assertion (SIGILL) partway through this long walk, taking the page with it; the
// host then reloads the page, which comes back without the walk's marker. A run whose page
// died that way is made once more in a fresh window; any other failure stands.
async function inLiveWindow(step) {
  try {
    return await step();
  } catch (error) {
    const alive = await session.execute('return window.__walkWindow === true;').then((same) => same === true, () => false);
    if (alive) throw error;
    console.error(`the web process ended under the run (${error.message}); repeating it in a fresh window`);
    await session.close().catch(() => {});
    await openWorkspace();
    await setLocale('zh-CN');
    return step();
  }
}

before(openWorkspace);

after(async () => {
  await session?.close();
});

// A failed step may leave a dialog or the menu open in front of the next one.
afterEach(async () => {
  await session.execute(`
    for (const b of document.querySelectorAll('[role=dialog] > div:first-child > button')) b.click();
    const open = document.querySelector('button[data-menu][aria-expanded=true]');
    if (open) open.click();
    return true;`);
});

/** A WebDriver click on an element a page script returned, scrolled into its list first. */
async function clickRef(ref) {
  await session.execute(`arguments[0].scrollIntoView({ block: 'nearest' }); return true;`, ref);
  await session.command('POST', `/element/${ref[ELEMENT]}/click`, {});
}

const dialogOpen = () => session.execute(`return !!document.querySelector('[role=dialog]');`);
const focusOnMenuTitle = () =>
  session.execute(`return document.activeElement === document.querySelector('button[data-menu="' + arguments[0] + '"]');`, MENU);

/** The menu's items in menu order, read from the open menu. */
async function menuItemIds() {
  await session.click(`button[data-menu="${MENU}"]`);
  const ids = await session.execute(`return [...document.querySelectorAll('[role=menu] [role=menuitem]')].map((b) => b.dataset.menuItem);`);
  await session.keys(KEYS.escape);
  return ids;
}

/** Opens a procedure's dialog from the menu: by clicks, or from the focused menu title by keys. */
async function openDialog(id, by) {
  if (by === 'click') {
    await session.click(`button[data-menu="${MENU}"]`);
    await clickRef(await session.execute(`return document.querySelector('[role=menuitem][data-menu-item="' + arguments[0] + '"]');`, id));
  } else {
    const at = (await menuItemIds()).indexOf(id);
    assert.ok(await focusOnMenuTitle(), 'the menu title lost the focus');
    await session.keys(KEYS.down, ...Array(at).fill(KEYS.down), KEYS.enter);
  }
  await session.waitFor(`document.querySelector('[role=dialog] h2')`);
}

/**
 * Marks the open dialog's controls for the steps below: the field controls by their key
 * (the dialog names each with its field), each picker's two lists by its key.
 */
function markControls(id) {
  return session.execute(
    `const fields = window.__NIMBRA_TEST__.getAnalysis(arguments[0]).fields;
     fields.forEach((field) => {
       const control = document.querySelector('[role=dialog] [data-field="' + field.key + '"]');
       if (!control) return;
       const lists = control.querySelectorAll('[role=listbox]');
       if (lists.length === 2) { lists[0].dataset.walk = 'available-' + field.key; lists[1].dataset.walk = 'selected-' + field.key; }
     });
     return fields.map((f) => ({ key: f.kind === 'variable' ? f.key : null, kind: f.kind, required: !!f.required }));`,
    id,
  );
}

/** Presses Tab until the focus is on the element marked `mark`. */
async function tabTo(mark, limit = 80) {
  for (let i = 0; i < limit; i++) {
    if (await session.execute(`return document.activeElement?.dataset?.walk === arguments[0];`, mark)) return;
    await session.keys(KEYS.tab);
  }
  throw new Error(`Tab never reached ${mark}`);
}

function offeredAt(key, name) {
  return session.execute(
    `const list = document.querySelector('[data-walk="available-' + arguments[0] + '"]');
     const options = [...list.querySelectorAll('[role=option]')];
     const at = options.findIndex((li) => li.firstChild.textContent === arguments[1]);
     return [at, at < 0 ? null : options[at], list.parentElement.nextElementSibling.querySelector('button')];`,
    key,
    name,
  );
}

/** Moves `name` into the picker of `key`: Tab to its list, arrows to the name, Enter; or a click on it and on the move-in button. */
async function pick(key, name, by) {
  if (by === 'click') {
    const [at, option, button] = await offeredAt(key, name);
    assert.ok(at >= 0, `${name} is not offered for ${key}`);
    await clickRef(option);
    await clickRef(button);
  } else {
    await tabTo(`available-${key}`);
    const [at] = await offeredAt(key, name);
    assert.ok(at >= 0, `${name} is not offered for ${key}`);
    await session.keys(KEYS.home, ...Array(at).fill(KEYS.down), KEYS.enter);
  }
}

function selectedIn(key) {
  return session.execute(
    `return [...document.querySelector('[data-walk="selected-' + arguments[0] + '"]').querySelectorAll('[role=option]')]
       .map((li) => li.firstChild.textContent);`,
    key,
  );
}

/** Sets a checkbox, select or number field through its control, as a user would. */
async function setField(key, value) {
  const [kind, element, option] = await session.execute(
    `const control = document.querySelector('[role=dialog] [data-field="' + arguments[0] + '"]');
     const select = control.querySelector('select');
     if (select) return ['select', select, [...select.options].find((o) => o.value === arguments[1]) ?? null];
     const input = control.querySelector('input');
     return [input.type, input, null];`,
    key,
    value,
  );
  const el = (ref) => `/element/${ref[ELEMENT]}`;
  if (kind === 'select') {
    assert.ok(option, `${key} has no option ${value}`);
    await clickRef(option);
  } else if (kind === 'checkbox') {
    const checked = await session.command('GET', `${el(element)}/selected`);
    if (checked !== value) await clickRef(element);
  } else {
    await session.command('POST', `${el(element)}/clear`, {});
    await session.command('POST', `${el(element)}/value`, { text: String(value) });
  }
}

/** The dialog's parameters as the run will see them. */
function dialogValue(key) {
  return session.execute(
    `const control = document.querySelector('[role=dialog] [data-field="' + arguments[0] + '"]');
     const input = control.querySelector('select, input');
     return input.type === 'checkbox' ? input.checked : input.value;`,
    key,
  );
}

// A raw dictionary key (`err.fewValid`, `field.row`) or a leaked non-number.
const RAW_KEY = /\b[a-z][a-zA-Z]*(?:\.[a-zA-Z][a-zA-Z0-9_]*)+\b/;
const NON_NUMBER = /\b(?:NaN|undefined|null|Infinity|None|nan|inf)\b|\[object/;

test('the table holds every procedure of the menu, and the menu every procedure of the catalogue', async () => {
  const menu = (await menuItemIds()).filter(Boolean);
  assert.deepEqual([...PROCEDURES.map((p) => p.id)].sort(), [...menu].sort());
  const known = await session.execute(`return arguments[0].filter((id) => !window.__NIMBRA_TEST__.getAnalysis(id));`, menu);
  assert.deepEqual(known, [], 'menu items without a catalogue entry');
});

test('every dialog stays open on Escape, closes on Cancel and on its close button, and gives the keyboard back to the menu', async () => {
  for (const { id } of PROCEDURES) {
    await openDialog(id, 'click');
    // The keyboard starts inside the dialog and Escape does not leave it.
    assert.ok(await session.execute(`return document.querySelector('[role=dialog]').contains(document.activeElement);`), `${id}: focus outside`);
    await session.keys(KEYS.escape);
    assert.ok(await dialogOpen(), `${id}: Escape closed the dialog`);
    assert.ok(await session.execute(`return document.querySelector('[role=dialog]').contains(document.activeElement);`), `${id}: Escape moved the focus out`);
    await clickDialogButton(session, labels.cancel);
    await session.waitFor(`!document.querySelector('[role=dialog]')`);
    assert.ok(await focusOnMenuTitle(), `${id}: Cancel left the focus on ${await session.execute(`return document.activeElement?.outerHTML.slice(0, 80);`)}`);

    await openDialog(id, 'keys');
    await session.click(`[role=dialog] button[aria-label="${labels.close}"]`);
    await session.waitFor(`!document.querySelector('[role=dialog]')`);
    assert.ok(await focusOnMenuTitle(), `${id}: the close button left the focus elsewhere`);
  }
  assert.equal(await session.execute(`return window.__NIMBRA_TEST__.app.getState().results.length;`), 0, 'a closed dialog ran');
});

// The data set's own texts (labels of variables and values), which a card quotes in any language.
function dataTexts() {
  return session.execute(`
    const { dataset, datasetName } = window.__NIMBRA_TEST__.app.getState();
    return [datasetName, ...dataset.variables.flatMap((v) => [v.label, ...Object.values(v.valueLabels)])].filter(Boolean);`);
}

// Chinese characters: in an English card only the data's own texts hold them, and no
// full-width punctuation either.
const CHINESE = /[\u4e00-\u9fff]/;

// Each procedure runs in both languages, the second time with the other way of choosing.
for (const locale of ['zh-CN', 'en-US']) {
  for (const procedure of PROCEDURES) {
    const { id, vars, set = {} } = procedure;
    const by = (procedure.by === 'click') === (locale === 'zh-CN') ? 'click' : 'keys';
    test(`${locale} ${id}: chosen by ${by === 'click' ? 'clicks' : 'keyboard'} in its dialog, run on the engine, shown as a clean card`, async () => {
      await inLiveWindow(async () => {
        if (labels !== LABELS[locale]) await setLocale(locale);
        await runProcedure(id, vars, set, by, locale, id, { charts: CHARTED.has(id) });
      });
    });
  }
}

VARIANTS.forEach((variant, k) => {
  const { id, vars, set = {} } = variant;
  const locale = k % 2 === 0 ? 'zh-CN' : 'en-US';
  const by = k % 3 === 0 ? 'click' : 'keys';
  test(`${locale} ${id} with ${JSON.stringify({ ...vars, ...set })}`, async () => {
    await inLiveWindow(async () => {
      if (labels !== LABELS[locale]) await setLocale(locale);
      await runProcedure(id, vars, set, by, locale, `variant-${k}`, { adds: variant.adds ?? 0 });
    });
  });
});

const variableCount = () => session.execute(`return window.__NIMBRA_TEST__.app.getState().dataset.variables.length;`);

for (const [k, { id, vars, set = {} }] of REFUSALS.entries()) {
  const locale = k % 2 === 0 ? 'zh-CN' : 'en-US';
  test(`${locale} ${id} refuses ${JSON.stringify({ ...vars, ...set })} in one sentence and the dialog is left by its close button`, async () => {
    await inLiveWindow(async () => {
      if (labels !== LABELS[locale]) await setLocale(locale);
      const alert = await fillAndRun(id, vars, set, 'keys', `${locale}-refusal-${k}`);
      try {
        assert.ok(alert, `${id}: the run went through`);
        assert.equal(alert.split('\n').length, 1, alert);
        for (const pattern of [RAW_KEY, NON_NUMBER, /Traceback|Error|Exception|\.py\b|\/tmp\/|\/usr\//]) assert.doesNotMatch(alert, pattern);
        if (locale === 'en-US') assert.doesNotMatch(alert.replace(/「[^」]*」/g, ''), CHINESE);
        else assert.match(alert, CHINESE);
      } finally {
        await session.click(`[role=dialog] button[aria-label="${labels.close}"]`);
      }
      await session.waitFor(`!document.querySelector('[role=dialog]')`);
      assert.ok(await focusOnMenuTitle(), `${id}: the close button left the focus elsewhere`);
      assert.equal(await session.execute(`return window.__NIMBRA_TEST__.app.getState().results.length;`), 0);
    });
  });
}

/** Opens the dialog, makes the choices and runs; resolves to the dialog's error text, or null once it closed. */
async function fillAndRun(id, vars, set, by, shot) {
  await session.execute(`window.__NIMBRA_TEST__.app.getState().clearResults(); return true;`);
  await openDialog(id, by);
  const fields = await markControls(id);
  for (const field of fields.filter((f) => f.kind === 'variable' && f.required)) assert.ok(vars[field.key], `${id}: the table leaves ${field.key} empty`);
  // The dialog keeps the last run's choices of the same procedure: they go back out first,
  // by Home, Shift+End and Enter in the selected list.
  for (const field of fields.filter((f) => f.kind === 'variable')) {
    if ((await selectedIn(field.key)).length === 0) continue;
    await tabTo(`selected-${field.key}`);
    await session.keys(KEYS.home, [KEYS.shift, KEYS.end], KEYS.enter);
    assert.deepEqual(await selectedIn(field.key), [], `${id}: ${field.key} kept names`);
  }
  for (const [key, names] of Object.entries(vars)) {
    for (const name of names) await pick(key, name, by);
    assert.deepEqual(await selectedIn(key), names, `${id}: ${key}`);
  }
  for (const [key, value] of Object.entries(set)) {
    await setField(key, value);
    assert.equal(await dialogValue(key), value, `${id}: ${key}`);
  }
  await session.screenshot(`procedure-${shot}-dialog`);
  // By keyboard the run is Tab round to the run button and Enter.
  await session.execute(`document.querySelector('[role=dialog] button.bg-blue-600').dataset.walk = 'run'; return true;`);
  if (by === 'click') await clickDialogButton(session, labels.run);
  else {
    await tabTo('run');
    await session.keys(KEYS.enter);
  }
  await session.waitFor(`!document.querySelector('[role=dialog]') || document.querySelector('[role=dialog] [role=alert]')`, { timeout: 60000 });
  return session.execute(`return document.querySelector('[role=dialog] [role=alert]')?.textContent ?? null;`);
}

/** `charts`: whether the card must draw charts; `adds`: how many variables the run writes back. */
async function runProcedure(id, vars, set, by, locale, shot, { charts, adds = 0 } = {}) {
  const variablesBefore = await variableCount();
  const alert = await fillAndRun(id, vars, set, by, `${locale}-${shot}`);
  assert.equal(alert, null, `${id}: ${alert}`);
  assert.ok(await focusOnMenuTitle(), `${id}: the run left the focus elsewhere`);

  await session.waitFor(`document.querySelectorAll('article').length === 1`);
  const card = await session.execute(`
    const card = document.querySelector('article');
    return { text: card.innerText, title: card.querySelector('h3').textContent, tables: card.querySelectorAll('table').length,
             method: window.__NIMBRA_TEST__.app.getState().results[0].analysisId };`);
  assert.equal(card.method, id);
  assert.ok(card.tables > 0, `${id}: no table`);
  assert.ok(card.title.length > 0, `${id}: no title`);
  const checks = [
    ['raw key', RAW_KEY],
    ['non-number', NON_NUMBER],
    ['placeholder', /\{[a-zA-Z_]+\}/],
    // "Error" alone names a term of the tables (Std. Error, Error df).
    ['error', /错误|失败|\bError:|Traceback|Exception|\bfailed\b/],
  ];
  let text = card.text;
  if (locale === 'en-US') {
    for (const own of (await dataTexts()).sort((a, b) => b.length - a.length)) text = text.split(own).join(' ');
    checks.push(['Chinese text', CHINESE], ['full-width punctuation', /[（），；：、。]/]);
  }
  for (const [what, pattern] of checks) {
    const found = text.match(pattern);
    assert.equal(found, null, `${id}: ${what} "${found?.[0]}" in «${found && text.slice(Math.max(0, found.index - 80), found.index + 80)}»`);
  }
  // Every row has a cell under every column, so the rules of a table run its full width.
  const ragged = await session.execute(`return [...document.querySelectorAll('article table')]
    .filter((t) => [...t.querySelectorAll('tbody tr')].some((r) => r.cells.length !== t.querySelectorAll('thead th').length))
    .map((t) => t.parentElement.previousElementSibling?.textContent ?? '');`);
  assert.deepEqual(ragged, [], `${id}: tables with short rows`);
  assert.equal((await variableCount()) - variablesBefore, adds, `${id}: variables written back`);
  // Charts grow in; a card's charts are all drawn once none is blank.
  if (charts) assert.notEqual(await session.execute(`return ${LEAST_DRAWN};`), null, `${id}: no chart`);
  if (charts !== false) await session.waitFor(`(${LEAST_DRAWN} ?? Infinity) > 200`, { timeout: 10000 }).catch(() => assert.fail(`${id}: a blank chart`));
  else assert.equal(await session.execute(`return ${LEAST_DRAWN};`), null, `${id}: an unexpected chart`);
  await session.screenshot(`procedure-${locale}-${shot}-card`);
}
