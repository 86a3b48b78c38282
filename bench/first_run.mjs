// The main road at 1,000,000 x 10 (or any rows x columns) in the real window of the test
// build (make build-test): the first independent-samples t test from the dialog's OK click
// to its card (the data set crosses to the engine then), a second run (data already there),
// and the resident memory of all the program's processes with the data loaded. Anchors from
// the same run: pandas reading a CSV of the same shape, and the peak memory of that pandas
// process. A frame over 64 MiB (5,000,000 x 20 is 800 MB) crosses in pieces.
// Run: xvfb-run -a node bench/first_run.mjs [rows] [columns]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession } from '../tests/e2e/driver.mjs';
import { PAGE_RANDOM, hostPid, openSample, python, ratio, treeMemory } from './measure.mjs';

const rows = Number(process.argv[2] ?? 1_000_000);
const columns = Number(process.argv[3] ?? 10);
const folder = mkdtempSync(join(tmpdir(), 'nimbra-bench-csv-'));
const csv = join(folder, 'data.csv');

// Two-decimal normal columns (about 1 % of the first missing), and a two-group column.
const anchor = python(
  `import json, sys, time, numpy as np, pandas as pd
rows, columns, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(20261231)
frame = pd.DataFrame({"v%d" % j: np.round(rng.normal(50, 10, rows), 2) for j in range(1, columns)})
frame.iloc[rng.integers(0, rows, rows // 100), 0] = np.nan
frame["group"] = rng.integers(1, 3, rows)
frame.to_csv(path, index=False)
del frame
times = []
for _ in range(3):
    started = time.perf_counter()
    held = pd.read_csv(path)
    times.append(time.perf_counter() - started)
    assert held.shape == (rows, columns)
    del held
held = pd.read_csv(path)
peak = [int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmHWM:")][0] / 1024
print(json.dumps({"readMs": min(times) * 1000, "peakMiB": peak}))`,
  [String(rows), String(columns), csv],
);
rmSync(folder, { recursive: true, force: true });

const session = await startSession();
// Making tens of millions of rows in the page takes minutes.
await session.setTimeouts({ script: 600000 });
await openSample(session);

// The same shape as the CSV, made in the page from the sample's own classes.
await session.execute(
  `const [rows, columns] = arguments;
   const app = window.__NIMBRA_TEST__.app;
   const sample = app.getState().dataset;
   const template = sample.variables[0];
   const variables = [];
   for (let j = 1; j < columns; j++) variables.push({ ...template, id: 'bench_v' + j, name: 'v' + j, label: '', valueLabels: {}, missingValues: [], type: 'numeric' });
   variables.push({ ...template, id: 'bench_group', name: 'group', label: '', valueLabels: { 1: 'A', 2: 'B' }, missingValues: [], type: 'numeric' });
   ${PAGE_RANDOM}
   const data = new Array(rows);
   for (let i = 0; i < rows; i++) {
     const row = new Array(columns);
     for (let j = 0; j < columns - 1; j++) row[j] = Math.round((50 + 10 * normal()) * 100) / 100;
     if (i % 100 === 7) row[0] = null;
     row[columns - 1] = 1 + (i % 2);
     data[i] = row;
   }
   // Built in place: the constructor's copy of every row would double the page's memory.
   const dataset = new sample.constructor(variables, []);
   dataset.rows = data;
   app.getState().setDataset(dataset, 'bench');
   window.__benchOpened = performance.now();
   return true;`,
  rows,
  columns,
);

/** Opens the t test, picks v1 by group, and times OK click -> new card inside the page. */
async function timedTTest() {
  await session.click('button[data-menu="menu.expert"]');
  await session.click('button[role=menuitem][data-menu-item="ttest_ind"]');
  await session.waitFor(`document.querySelector('[role=dialog] [role=listbox]')`);
  await session.execute(
    `const pick = (picker, name) => {
       const lists = document.querySelectorAll('[role=dialog] [role=listbox]');
       const named = (li) => li.firstChild.textContent === name;
       if ([...lists[picker * 2 + 1].querySelectorAll('[role=option]')].some(named)) return;
       [...lists[picker * 2].querySelectorAll('[role=option]')].find(named)
         .dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
     };
     pick(0, 'v1');
     pick(1, 'group');
     return true;`,
  );
  const outcome = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const before = document.querySelectorAll('article').length;
     const ok = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '确定');
     const started = performance.now();
     ok.click();
     const check = () => {
       const alert = document.querySelector('[role=dialog] [role=alert]');
       if (alert) return done({ error: alert.textContent });
       if (document.querySelectorAll('article').length > before && document.querySelector('article table'))
         return done({ ms: performance.now() - started });
       requestAnimationFrame(check);
     };
     check();`,
  );
  if (outcome.error) throw new Error(outcome.error);
  return outcome.ms;
}

// Once opened, the workspace is kept in the host in the background (its frame written in
// steps, sent in pieces); the engine then loads it from there.
const keptMs = await session.evaluate(
  `window.__NIMBRA_TEST__.keeper.settled().then(() => performance.now() - window.__benchOpened)`,
);
await new Promise((r) => setTimeout(r, 2000));
const before = treeMemory(hostPid(session));
const first = await timedTTest();
await new Promise((r) => setTimeout(r, 2000)); // let the card's chart settle and memory calm
const memory = treeMemory(hostPid(session));
const second = await timedTTest();
// Where the first run's extra time goes: the load from the kept frame alone (host pipe,
// engine decoding), the data set's whole crossing as a frame (encoding, worker, host body
// in pieces, pipe, engine decoding; as a subset or split group crosses), and the t test's
// engine round trip alone.
const parts = await session.executeAsync(
  `const done = arguments[arguments.length - 1];
   const { app, engine } = window.__NIMBRA_TEST__;
   const { dataset, dataRevision } = app.getState();
   (async () => {
     engine.invalidate();
     let started = performance.now();
     await engine.loadData(dataset, dataRevision);
     const kept = performance.now() - started;
     const keeper = engine.kept;
     engine.kept = null;
     engine.invalidate();
     started = performance.now();
     await engine.loadData(dataset, dataRevision);
     const load = performance.now() - started;
     engine.kept = keeper;
     started = performance.now();
     await engine.run('ttest_ind', { testVariable: 'v1', groupVariable: 'group', _locale: 'zh-CN' });
     done({ kept, load, run: performance.now() - started });
   })().catch((error) => done({ error: String(error) }));`,
);
if (parts.error) throw new Error(parts.error);
await session.close();

const total = (key, of = memory) => of.reduce((sum, p) => sum + p[key], 0);
console.log(`data set: ${rows} x ${columns} numeric`);
console.log(`anchor: pandas.read_csv of the same shape (best of 3): ${anchor.readMs.toFixed(0)} ms; peak memory of that process: ${anchor.peakMiB.toFixed(0)} MiB`);
console.log(`first t test, OK click -> card: ${first.toFixed(0)} ms = ${ratio(first, anchor.readMs)} x read_csv`);
console.log(`second t test, OK click -> card: ${second.toFixed(0)} ms = ${ratio(second, anchor.readMs)} x read_csv`);
console.log(`  (the workspace kept in the host in the background after opening: ${keptMs.toFixed(0)} ms from opening)`);
console.log(`  of which: the load from the kept frame alone ${parts.kept.toFixed(0)} ms; the t test's engine round trip alone ${parts.run.toFixed(0)} ms`);
console.log(`  the data set's whole crossing as a frame, as a subset crosses: ${parts.load.toFixed(0)} ms`);
for (const p of memory)
  console.log(`  ${String(p.pid).padStart(7)} ${p.command.padEnd(22)} resident ${p.rss.toFixed(0).padStart(5)} MiB (peak ${p.peak.toFixed(0)}), proportional ${p.pss.toFixed(0)} MiB`);
console.log(`  (with the data set in the page, before its first run: resident ${total('rss', before).toFixed(0)} MiB, ` +
  before.map((p) => `${p.command} ${p.rss.toFixed(0)}`).join(', ') + ')');
console.log(`all processes with the data loaded: resident ${total('rss').toFixed(0)} MiB = ${ratio(total('rss'), anchor.peakMiB)} x the pandas peak; proportional ${total('pss').toFixed(0)} MiB = ${ratio(total('pss'), anchor.peakMiB)} x`);
