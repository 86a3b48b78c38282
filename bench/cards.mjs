// Many result cards over a 100,000 × 20 data set in the real window of the test build
// (make build-test): the time from a t test's OK click to its card with 5 cards shown, with
// 150 and with 300, the frame time of scrolling the 150 and the 300 cards (median and p95),
// and the web process's memory with the cards and after "clear all", each against its goal. The cards are a mix of the procedures whose charts read
// raw cases (descriptives, a one-predictor regression, rank tests, factorial ANOVA) and of
// summary-only ones. Anchors from the same run: the t test's engine round trip alone, an idle
// frame, the window's own cost of showing one more card (a static copy of the newest card put
// at the top of the list, at 3 cards and at 300), and the same list as a static copy, scrolled
// the same way. With a third argument of 2 or more, the cards are made and cleared again
// that many times, to show whether a cleared list's memory is used again. After the last
// clear it counts the cleared records, cards and chart boxes the page still holds once made
// to collect, and with --no-keeper it runs with the workspace keeper stopped, to tell its
// share of the memory. Each memory figure is split by where it lies (the C library's main
// heap, other anonymous memory, mapped files, shared memory), to tell what the allocators
// keep once the page holds nothing.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/cards.mjs [rows] [cards] [rounds] [--no-keeper]
import { startSession } from '../tests/e2e/driver.mjs';
import { PAGE_RANDOM, hostPid, median, openSample, ratio, residentByKind, treeMemory } from './measure.mjs';

const withoutKeeper = process.argv.includes('--no-keeper');
const [rowsArg, cardsArg, roundsArg] = process.argv.slice(2).filter((a) => a !== '--no-keeper');
const rows = Number(rowsArg ?? 100_000);
const cards = Number(cardsArg ?? 300);
const rounds = Math.max(1, Number(roundsArg ?? 1));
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
  if (withoutKeeper) await session.execute(`window.__NIMBRA_TEST__.keeper.stop(); return true;`);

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
       const newest = document.querySelector('aside .overflow-y-auto article');
       const copy = newest.cloneNode(true);
       await frame();
       const started = performance.now();
       // Where the next card goes: beside the newest, in its box of the list.
       newest.parentElement.insertBefore(copy, newest);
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
  const webProcess = () => {
    const web = treeMemory(hostPid(session)).find((p) => /WebProcess/.test(p.command));
    return { ...web, kinds: residentByKind(web.pid) };
  };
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
  // Five timed t tests; each adds a card, so the count goes from n to n + 4 shown before them.
  const cardTimes = async () => {
    const times = [];
    for (let i = 0; i < 5; i++) times.push(await runOne(TTEST));
    return { times, shown: await cardCount(), copies: await copyFrames() };
  };

  // The list scrolled page by page from the top, a third of a page back up, and the anchor:
  // the same list as a static copy in its place (no script, no live chart), scrolled the
  // same way, which is what the window itself needs to paint a step of this list.
  const scrollList = () =>
    session.evaluate(
      `(async () => {
         const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
         const list = document.querySelector('aside .overflow-y-auto');
         const pageDown = async (element, most) => {
           element.scrollTop = 0;
           await frame();
           await frame();
           const steps = [];
           while (element.scrollTop + element.clientHeight < element.scrollHeight - 1 && steps.length < most) {
             const t = performance.now();
             element.scrollTop += element.clientHeight;
             await frame();
             steps.push(performance.now() - t);
           }
           return steps;
         };
         const steps = await pageDown(list, 2000);
         const back = [];
         for (let i = 0; i < 60; i++) {
           const t = performance.now();
           list.scrollTop -= list.clientHeight / 3;
           await frame();
           back.push(performance.now() - t);
         }
         const elements = document.querySelectorAll('aside *').length;
         const canvases = document.querySelectorAll('aside canvas').length;
         const still = list.cloneNode(true);
         list.style.display = 'none';
         list.parentElement.insertBefore(still, list);
         const stillSteps = await pageDown(still, steps.length);
         still.remove();
         list.style.display = '';
         list.scrollTop = 0;
         await frame();
         return { steps, back, stillSteps, elements, canvases, height: list.scrollHeight };
       })()`,
    );

  const idleFrames = await session.evaluate(
    `(async () => {
       const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
       const idle = [];
       for (let i = 0; i < 30; i++) {
         const t = performance.now();
         await frame();
         idle.push(performance.now() - t);
       }
       return idle;
     })()`,
  );

  const fillTo = async (count) => {
    for (let i = await cardCount(); i < count; i++) {
      const ms = await runOne(MIX[i % MIX.length]);
      // Progress, so that a window that stops answering still leaves its figures.
      if ((i + 1) % 25 === 0) {
        const p = webProcess();
        console.log(`  ${i + 1} cards: the last (${MIX[i % MIX.length][0]}) took ${ms.toFixed(0)} ms; web process resident ${p.rss.toFixed(0)} MiB`);
      }
    }
  };

  for (let i = 0; i < 3; i++) await runOne(MIX[i % MIX.length]);
  // Two t tests untimed: the first cards of a kind take twice as long while the page's code
  // warms, which would flatter the longer lists' figures against this one.
  for (let i = 0; i < 2; i++) await runOne(TTEST);
  const small = await cardTimes();

  // The figures at 150 cards and at the full list (one of them when the list is 150 or less).
  const started = Date.now();
  const checkpoints = [...new Set([Math.min(150, cards), cards])];
  const measured = [];
  let full = null;
  for (const count of checkpoints) {
    await fillTo(count);
    const times = await cardTimes();
    await sleep(3000);
    full = webProcess();
    measured.push({ times, scroll: await scrollList() });
  }
  const fillSeconds = (Date.now() - started) / 1000;

  const clearAll = async () => {
    // Weak references to the records cleared, counted once the page has been made to collect.
    // First one card other than the newest deleted by its button, the list staying shown.
    await session.execute(
      `const { results } = window.__NIMBRA_TEST__.app.getState();
       const doomed = results.at(-6);
       window.__benchDeleted = (window.__benchDeleted ?? []).concat([new WeakRef(doomed)]);
       document.querySelectorAll('aside article')[5].querySelector('header button[aria-label]').click();
       return true;`,
    );
    await sleep(1000);
    await session.execute(
      `const { results } = window.__NIMBRA_TEST__.app.getState();
       window.__benchCleared = (window.__benchCleared ?? []).concat(results.map((r) => new WeakRef(r)));
       const shown = document.querySelectorAll('aside article, aside [data-testid=chart-box]');
       window.__benchElements = (window.__benchElements ?? []).concat([...shown].map((e) => new WeakRef(e)));
       window.__benchRecordChars = JSON.stringify(results).length;
       window.__NIMBRA_TEST__.app.getState().clearResults();
       return true;`,
    );
    await session.waitFor(`document.querySelectorAll('article').length === 0`);
    // Time for the page's collector to run over what the cards left.
    await sleep(10000);
    return webProcess();
  };
  const cleared = await clearAll();
  const again = [];
  for (let round = 2; round <= rounds; round++) {
    await fillTo(cards);
    await sleep(3000);
    const made = webProcess();
    again.push({ made, cleared: await clearAll() });
  }
  // The anchor of the clears: the page made to collect, which tells what the cleared cards
  // still hold from what only waits for a collection the idle page does not run. Arrays of
  // 100,000 numbers are made and dropped, a hundred of them alive at a time so that they
  // outlive the young collections and the old space is collected too.
  await session.execute(
    `let kept = [];
     for (let i = 0; i < 2000; i++) {
       kept.push(new Array(100000).fill(i));
       if (kept.length > 100) kept.shift();
     }
     kept = null;
     return true;`,
  );
  await sleep(5000);
  const collected = webProcess();
  const { held, clearedCount, deletedHeld, deletedCount, elementsHeld, elementCount, recordChars } = await session.execute(
    `const alive = (refs) => refs.filter((r) => r.deref() !== undefined).length;
     return { held: alive(window.__benchCleared), clearedCount: window.__benchCleared.length, deletedHeld: alive(window.__benchDeleted), deletedCount: window.__benchDeleted.length,
       elementsHeld: alive(window.__benchElements), elementCount: window.__benchElements.length, recordChars: window.__benchRecordChars };`,
  );

  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
  const verdict = (met) => (met ? 'met' : 'NOT met');
  const idle = median(idleFrames);
  console.log(`data set: ${rows.toLocaleString('en-US')} × ${columns}; ${cards} cards of ${MIX.length} procedures in turn (${fillSeconds.toFixed(0)} s to make them)`);
  console.log(`anchor: the t test's engine round trip alone ${engineMs.toFixed(0)} ms; idle frame ${idle.toFixed(2)} ms`);
  const cardLine = ({ times, shown, copies }) =>
    `t test OK -> card with ${shown - times.length}..${shown - 1} cards shown: median ${median(times).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(', ')}) = ${ratio(median(times), engineMs)} x the round trip; ` +
    `the window's own frame for one more card there ${median(copies).toFixed(0)} ms`;
  console.log(cardLine(small));
  for (const { times, scroll } of measured) {
    const { steps, stillSteps, back } = scroll;
    const shown = times.shown;
    console.log(cardLine(times));
    const growth = median(times.times) / median(small.times);
    console.log(`  card time at ${shown - 1} / at ${small.shown - 1} cards: ${growth.toFixed(2)} (goal at most 1.10: ${verdict(growth <= 1.1)}); the window's own frame for one more card, at ${shown} / at ${small.shown}: ${ratio(median(times.copies), median(small.copies))}`);
    const met = median(steps) <= 25 && p95(steps) <= 50;
    console.log(`scrolling ${shown} cards (${scroll.height} px) page by page: median frame ${median(steps).toFixed(2)} ms, p95 ${p95(steps).toFixed(2)} ms, mean ${mean(steps).toFixed(2)} ms over ${steps.length} steps -> ${(1000 / mean(steps)).toFixed(1)} frames per second; = ${ratio(median(steps), idle)} x the idle frame (goal median at most 25 ms and p95 at most 50 ms: ${verdict(met)})`);
    console.log(`  the same list as a static copy, scrolled the same way (anchor): median frame ${median(stillSteps).toFixed(2)} ms, p95 ${p95(stillSteps).toFixed(2)} ms; the list's step / the copy's: ${ratio(median(steps), median(stillSteps))}`);
    console.log(`  a third of a page back up: median frame ${median(back).toFixed(2)} ms, p95 ${p95(back).toFixed(2)} ms`);
    console.log(`  elements in the results column ${scroll.elements}, canvases ${scroll.canvases}`);
  }
  const mib = (kinds) => `the C library's main heap ${kinds.heap.toFixed(0)}, other anonymous memory ${kinds.anonymous.toFixed(0)}, mapped files ${kinds.files.toFixed(0)}, shared ${kinds.shared.toFixed(0)}`;
  const line = (what, p) =>
    `web process ${what}: resident ${p.rss.toFixed(0)} MiB, proportional ${p.pss.toFixed(0)} MiB (peak ${p.peak.toFixed(0)}); resident MiB in ${mib(p.kinds)}`;
  const overStartByKind = (p) => Object.fromEntries(Object.entries(p.kinds).map(([kind, value]) => [kind, value - empty.kinds[kind]]));
  const overStart = (p) => `${(p.rss - empty.rss).toFixed(0)} MiB over the start (goal at most 150: ${verdict(p.rss - empty.rss <= 150)})`;
  console.log(line('with the data set and no cards (the start)', empty));
  console.log(line(`with ${measured.at(-1).times.shown} cards`, full));
  console.log(line('after clear all', cleared));
  console.log(`  ${overStart(cleared)}; given back by clear all: ${(full.rss - cleared.rss).toFixed(0)} MiB of the ${(full.rss - empty.rss).toFixed(0)} MiB the cards took`);
  again.forEach(({ made, cleared: after }, i) => {
    console.log(line(`with ${cards} cards made again (round ${i + 2})`, made));
    console.log(line(`after clear all again (round ${i + 2})`, after));
    const higher = after.rss - cleared.rss;
    console.log(`  ${overStart(after)}; ${higher.toFixed(0)} MiB above the first clear (goal at most 0: ${verdict(higher <= 0)})`);
  });
  console.log(line('after the last clear, once the page has been made to collect (anchor)', collected));
  const lastClear = again.at(-1)?.cleared ?? cleared;
  console.log(`  ${(collected.rss - empty.rss).toFixed(0)} MiB over the start; cleared records still held: ${held} of ${clearedCount}; cards deleted one by one still held: ${deletedHeld} of ${deletedCount}; the cleared cards' elements and chart boxes still alive: ${elementsHeld} of ${elementCount}`);
  console.log(`  of the last clear's ${(lastClear.rss - empty.rss).toFixed(0)} MiB over the start, ${(lastClear.rss - collected.rss).toFixed(0)} MiB waited for a collection; what stays over the start once collected, by kind (MiB): ${mib(overStartByKind(collected))}`);
  console.log(`the ${cards} cards' records as JSON: ${(recordChars / 1048576).toFixed(1)} Mi characters${withoutKeeper ? '; the workspace keeper was stopped' : ''}`);
} finally {
  await session.close();
}
