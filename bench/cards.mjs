// Many result cards over a 100,000 × 20 data set in the real window of the test build
// (make build-test): the time from a t test's OK click to its card with 3 cards shown and
// with 300, the frame time of scrolling the 300 cards, and the web process's memory with
// 300 cards and after "clear all". The cards are a mix of the procedures whose charts read
// raw cases (descriptives, a one-predictor regression, rank tests, factorial ANOVA) and of
// summary-only ones. Anchors from the same run: the t test's engine round trip alone, an idle
// frame, the window's own cost of showing one more card (a static copy of the newest card put
// at the top of the list, at 3 cards and at 300), and the same list as a static copy, scrolled
// the same way. With a third argument of 2 or more, the 300 cards are made and cleared again
// that many times, to show whether a cleared list's memory is used again.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/cards.mjs [rows] [cards] [rounds]
import { startSession } from '../tests/e2e/driver.mjs';
import { PAGE_RANDOM, hostPid, median, openSample, ratio, treeMemory } from './measure.mjs';

const rows = Number(process.argv[2] ?? 100_000);
const cards = Number(process.argv[3] ?? 300);
const rounds = Math.max(1, Number(process.argv[4] ?? 1));
const columns = 20;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Each entry: the procedure and its picks, [picker index, variable name] in field order.
const MIX = [
  ['descriptives', [[0, 'v1'], [0, 'v2'], [0, 'v3'], [0, 'v4'], [0, 'v5'], [0, 'v6']]],
  ['ttest_ind', [[0, 'v1'], [1, 'g']]],
  ['regression_linear', [[0, 'v2'], [1, 'v1']]],
  ['npar_mannwhitney', [[0, 'v3'], [1, 'g']]],
  ['frequencies', [[0, 'k']]],
  ['npar_kruskal', [[0, 'v4'], [1, 'k']]],
  ['correlation', [[0, 'v1'], [0, 'v2'], [0, 'v3'], [0, 'v4']]],
  ['anova_factorial', [[0, 'v6'], [1, 'g'], [1, 'k']]],
  ['anova_one', [[0, 'v5'], [1, 'k']]],
  ['ttest_paired', [[0, 'v7'], [1, 'v8']]],
  ['npar_friedman', [[0, 'v1'], [0, 'v2'], [0, 'v3']]],
  ['chi_independence', [[0, 'g'], [1, 'k']]],
];
const TTEST = MIX[1];

const session = await startSession();
try {
  await session.setTimeouts({ script: 600000 });
  await openSample(session);

  // Seventeen normal two-decimal columns, a two-group and a three-group coded column with
  // value labels, and two more numeric columns; made in the page from the sample's classes.
  await session.execute(
    `const [rows, columns] = arguments;
     const { app, Dataset } = window.__NIMBRA_TEST__;
     const template = app.getState().dataset.variables[0];
     const numeric = (name) => ({ ...template, id: 'bench_' + name, name, label: '', valueLabels: {}, missingValues: [], type: 'numeric', measure: 'scale' });
     const variables = [];
     for (let j = 1; j <= columns - 3; j++) variables.push(numeric('v' + j));
     variables.push({ ...numeric('g'), valueLabels: { 1: 'A', 2: 'B' }, measure: 'nominal' });
     variables.push({ ...numeric('k'), valueLabels: { 1: 'low', 2: 'mid', 3: 'high' }, measure: 'nominal' });
     variables.push(numeric('w'));
     ${PAGE_RANDOM}
     const data = new Array(rows);
     for (let i = 0; i < rows; i++) {
       const row = new Array(columns);
       for (let j = 0; j < columns - 3; j++) row[j] = Math.round((50 + 10 * normal() + (j < 3 ? 3 * (i % 2) : 0)) * 100) / 100;
       if (i % 100 === 7) row[0] = null;
       row[columns - 3] = 1 + (i % 2);
       row[columns - 2] = 1 + (i % 3);
       row[columns - 1] = Math.round(uniform() * 1000) / 10;
       data[i] = row;
     }
     app.getState().setDataset(new Dataset(variables, data), 'bench');
     // One procedure through its dialog: picks by double click, OK, and the time from the
     // click to the new card with its tables; the dialog's refusal, if any, is returned.
     window.__benchRun = (id, picks) => new Promise((done) => {
       const state = app.getState();
       const before = document.querySelectorAll('article').length;
       state.openAnalysis(id);
       const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
       (async () => {
         let dialog = null;
         while (!(dialog = document.querySelector('[role=dialog]')) || !dialog.querySelector('[role=listbox]')) await frame();
         const named = (name) => (li) => li.firstChild.textContent === name;
         // One pick a frame: each renders before the next reads the lists.
         for (const [picker, name] of picks) {
           const lists = dialog.querySelectorAll('[role=listbox]');
           if ([...lists[picker * 2 + 1].querySelectorAll('[role=option]')].some(named(name))) continue;
           const option = [...lists[picker * 2].querySelectorAll('[role=option]')].find(named(name));
           if (!option) return done({ error: id + ': ' + name + ' is not offered' });
           option.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
           await frame();
         }
         const ok = [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === '确定');
         const started = performance.now();
         ok.click();
         const check = () => {
           const alert = document.querySelector('[role=dialog] [role=alert]');
           if (alert) return done({ error: id + ': ' + alert.textContent });
           if (document.querySelectorAll('article').length > before && document.querySelector('article table'))
             return done({ ms: performance.now() - started });
           requestAnimationFrame(check);
         };
         check();
       })();
     });
     // The window's own cost of one more card: a static copy of the newest card put at the
     // top of the list, from the insertion to the end of the frame that shows it.
     window.__benchCopyFrame = async () => {
       const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
       const list = document.querySelector('aside .overflow-y-auto');
       const copy = list.querySelector('article').cloneNode(true);
       await frame();
       const started = performance.now();
       list.insertBefore(copy, list.firstChild);
       await frame();
       const ms = performance.now() - started;
       copy.remove();
       await frame();
       return ms;
     };
     return true;`,
    rows,
    columns,
  );

  const runOne = async ([id, picks]) => {
    const outcome = await session.evaluate(`window.__benchRun(arguments[0][0], arguments[0][1])`, [id, picks]);
    if (outcome.error) throw new Error(outcome.error);
    return outcome.ms;
  };
  const webProcess = () => treeMemory(hostPid(session)).find((p) => /WebProcess/.test(p.command));
  const cardCount = () => session.execute(`return document.querySelectorAll('article').length;`);

  // The engine's round trip for the same t test, the anchor of the card times.
  const engineMs = await session.evaluate(
    `(async () => {
       const { app, engine } = window.__NIMBRA_TEST__;
       const { dataset, dataRevision } = app.getState();
       await engine.loadData(dataset, dataRevision);
       const times = [];
       for (let i = 0; i < 3; i++) {
         const started = performance.now();
         await engine.run('ttest_ind', { testVariable: 'v1', groupVariable: 'g', _locale: 'zh-CN' });
         times.push(performance.now() - started);
       }
       return times.sort((a, b) => a - b)[1];
     })()`,
  );
  await sleep(2000);
  const empty = webProcess();

  const copyFrames = async () => {
    const times = [];
    for (let i = 0; i < 5; i++) times.push(await session.evaluate(`window.__benchCopyFrame()`));
    return times;
  };

  for (let i = 0; i < 3; i++) await runOne(MIX[i % MIX.length]);
  const at3 = [];
  // Each timed run adds a card, so the count goes from 3 to 7.
  for (let i = 0; i < 5; i++) at3.push(await runOne(TTEST));
  const shownAt3 = await cardCount();
  const copyAt3 = await copyFrames();

  const started = Date.now();
  for (let i = await cardCount(); i < cards; i++) {
    const ms = await runOne(MIX[i % MIX.length]);
    // Progress, so that a window that stops answering still leaves its figures.
    if ((i + 1) % 25 === 0) {
      const p = webProcess();
      console.log(`  ${i + 1} cards: the last (${MIX[i % MIX.length][0]}) took ${ms.toFixed(0)} ms; web process resident ${p.rss.toFixed(0)} MiB`);
    }
  }
  const fillSeconds = (Date.now() - started) / 1000;
  const at300 = [];
  for (let i = 0; i < 5; i++) at300.push(await runOne(TTEST));
  const shownAt300 = await cardCount();
  const copyAt300 = await copyFrames();
  await sleep(3000);
  const full = webProcess();

  const scroll = await session.evaluate(
    `(async () => {
       const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
       const list = document.querySelector('aside .overflow-y-auto');
       list.scrollTop = 0;
       await frame();
       await frame();
       const idle = [];
       for (let i = 0; i < 30; i++) {
         const t = performance.now();
         await frame();
         idle.push(performance.now() - t);
       }
       const steps = [];
       while (list.scrollTop + list.clientHeight < list.scrollHeight - 1 && steps.length < 2000) {
         const t = performance.now();
         list.scrollTop += list.clientHeight;
         await frame();
         steps.push(performance.now() - t);
       }
       const back = [];
       for (let i = 0; i < 60; i++) {
         const t = performance.now();
         list.scrollTop -= list.clientHeight / 3;
         await frame();
         back.push(performance.now() - t);
       }
       const elements = document.querySelectorAll('aside *').length;
       const canvases = document.querySelectorAll('aside canvas').length;
       // The anchor: the same list as a static copy in its place (no script, no live chart),
       // scrolled the same way; what the window itself needs to paint a step of this list.
       const still = list.cloneNode(true);
       list.style.display = 'none';
       list.parentElement.insertBefore(still, list);
       still.scrollTop = 0;
       await frame();
       await frame();
       const stillSteps = [];
       while (still.scrollTop + still.clientHeight < still.scrollHeight - 1 && stillSteps.length < steps.length) {
         const t = performance.now();
         still.scrollTop += still.clientHeight;
         await frame();
         stillSteps.push(performance.now() - t);
       }
       still.remove();
       list.style.display = '';
       await frame();
       return {
         idle, steps, back, stillSteps, elements, canvases, height: list.scrollHeight,
       };
     })()`,
  );

  const clearAll = async () => {
    await session.execute(`window.__NIMBRA_TEST__.app.getState().clearResults(); return true;`);
    await session.waitFor(`document.querySelectorAll('article').length === 0`);
    // Time for the page's collector to run over what the cards left.
    await sleep(10000);
    return webProcess();
  };
  const cleared = await clearAll();
  const again = [];
  for (let round = 2; round <= rounds; round++) {
    for (let i = 0; i < cards; i++) await runOne(MIX[i % MIX.length]);
    await sleep(3000);
    const made = webProcess();
    again.push({ made, cleared: await clearAll() });
  }

  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  const idle = median(scroll.idle);
  console.log(`data set: ${rows.toLocaleString('en-US')} × ${columns}; ${cards} cards of ${MIX.length} procedures in turn (${fillSeconds.toFixed(0)} s to make them)`);
  console.log(`anchor: the t test's engine round trip alone ${engineMs.toFixed(0)} ms; idle frame ${idle.toFixed(2)} ms`);
  const cardLine = (times, shown, copies) =>
    `t test OK -> card with ${shown - times.length}..${shown - 1} cards shown: median ${median(times).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(', ')}) = ${ratio(median(times), engineMs)} x the round trip; ` +
    `the window's own frame for one more card there ${median(copies).toFixed(0)} ms`;
  console.log(cardLine(at3, shownAt3, copyAt3));
  console.log(cardLine(at300, shownAt300, copyAt300));
  console.log(`  card time at ${shownAt300 - 1} / at ${shownAt3 - 1} cards: ${ratio(median(at300), median(at3))}; the window's own frame for one more card, at ${shownAt300} / at ${shownAt3}: ${ratio(median(copyAt300), median(copyAt3))}`);
  console.log(`scrolling ${shownAt300} cards (${scroll.height} px) page by page: median frame ${median(scroll.steps).toFixed(2)} ms, mean ${mean(scroll.steps).toFixed(2)} ms over ${scroll.steps.length} steps -> ${(1000 / mean(scroll.steps)).toFixed(1)} frames per second; = ${ratio(median(scroll.steps), idle)} x the idle frame`);
  console.log(`  the same list as a static copy, scrolled the same way (anchor): median frame ${median(scroll.stillSteps).toFixed(2)} ms; the list's step / the copy's: ${ratio(median(scroll.steps), median(scroll.stillSteps))}`);
  console.log(`  a third of a page back up: median frame ${median(scroll.back).toFixed(2)} ms`);
  console.log(`  elements in the results column ${scroll.elements}, canvases ${scroll.canvases}`);
  const line = (what, p) => `web process ${what}: resident ${p.rss.toFixed(0)} MiB, proportional ${p.pss.toFixed(0)} MiB (peak ${p.peak.toFixed(0)})`;
  console.log(line('with the data set and no cards', empty));
  console.log(line(`with ${shownAt300} cards`, full));
  console.log(line('after clear all', cleared));
  console.log(`  given back by clear all: ${(full.rss - cleared.rss).toFixed(0)} MiB of the ${(full.rss - empty.rss).toFixed(0)} MiB the cards took`);
  again.forEach(({ made, cleared: after }, i) => {
    console.log(line(`with ${cards} cards made again (round ${i + 2})`, made));
    console.log(line(`after clear all again (round ${i + 2})`, after));
  });
} finally {
  await session.close();
}
