// Import time of numeric CSV files of 1,000,000 and 5,000,000 rows × 10 columns, and of the
// smaller one as a .sav file (written by GNU PSPP), in the real window of the test build
// (make build-test): from the file chosen in the host's dialog to the data set in the
// workspace and drawn, the file read through the host in pieces on the way.
// pandas.read_csv of the same CSV files is the anchor, timed in the same run; the growth
// from the smaller to the larger file is printed beside the growth of the file itself.
//
// Then memory, each file opened from File > Open in a fresh window: the resident memory of
// all the program's processes sampled every 50 ms, before the file is chosen, at its peak
// while the file is read, made the data set, drawn and kept in the host, once that has
// settled (what the data set then holds), and once the engine has loaded it and run
// descriptives (loaded). Anchor, in the same run: the peak resident memory of a fresh
// Python process doing pandas.read_csv of the same file. Files: 1,000,000 × 10 numbers
// and 1,000,000 × 11 (10 numbers, 1 text); with --large also 12,500,000 × 20, the import's
// own cell bound (about 1.2 GB of text, pandas alone needs several GB), only when the
// machine has at least 16 GiB available. Each 1,000,000-row file is opened in 3 fresh
// windows (--runs=N for N) and the medians printed, as the figures move from run to run
// on a busy machine; the ratio of each run is printed beside them.
// Run: xvfb-run -a node bench/import.mjs [rows ...] [--memory] [--large] [--runs=N]
//   --memory: the memory part alone; rows: the sizes of the timing part.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openMenuItem, startSession } from '../tests/e2e/driver.mjs';
import { hostPid, median, processTree, python } from './measure.mjs';

const flags = new Set(process.argv.slice(2).filter((a) => a.startsWith('--')));
const runsFlag = [...flags].find((f) => f.startsWith('--runs='));
const MEMORY_RUNS = runsFlag ? Math.max(1, Number(runsFlag.slice('--runs='.length)) || 1) : 3;
const counts = process.argv.slice(2).filter((a) => !a.startsWith('--')).map(Number);
const sizes = counts.length > 0 ? counts : [1_000_000, 5_000_000];
const folder = mkdtempSync(join(tmpdir(), 'nimbra-bench-import-'));
const PYTHON = '/usr/bin/python3';
const RUNS = 3;

function writeCsv(rows) {
  const csv = join(folder, `numbers-${rows}.csv`);
  execFileSync(PYTHON, [
    '-c',
    `import sys, numpy as np, pandas as pd
rng = np.random.default_rng(20261231)
frame = pd.DataFrame(rng.normal(50, 10, size=(int(sys.argv[2]), 10)).round(4), columns=[f'x{i}' for i in range(1, 11)])
frame.to_csv(sys.argv[1], index=False)`,
    csv,
    String(rows),
  ]);
  return csv;
}

function writeSav(csv) {
  const sav = csv.replace(/\.csv$/, '.sav');
  writeFileSync(
    join(folder, 'convert.sps'),
    `GET DATA /TYPE=TXT /FILE='${csv}' /ARRANGEMENT=DELIMITED /DELIMITERS=',' /FIRSTCASE=2
  /VARIABLES=${Array.from({ length: 10 }, (_, i) => `x${i + 1} F10.4`).join(' ')}.
SAVE OUTFILE='${sav}' /COMPRESSED.
`,
  );
  execFileSync('pspp', ['-o', '/dev/null', join(folder, 'convert.sps')]);
  return sav;
}

function pandasSeconds(csv) {
  return JSON.parse(
    execFileSync(PYTHON, [
      '-c',
      `import json, sys, time, pandas as pd
times = []
for _ in range(${RUNS}):
    t = time.perf_counter(); pd.read_csv(sys.argv[1]); times.append(time.perf_counter() - t)
print(json.dumps(min(times)))`,
      csv,
    ]).toString(),
  );
}

async function importSeconds(session, path, rows) {
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    // The last data set goes first, so the window holds one at a time.
    await session.execute(`window.__NIMBRA_TEST__.app.getState().setDataset(null, ''); return true;`);
    session.answerDialogs([path]);
    const ms = await session.evaluate(`(async () => {
      const seam = window.__NIMBRA_TEST__;
      const started = performance.now();
      const picked = await seam.files.pickFile(['.csv', '.sav']);
      const imported = await seam.files.importFile(picked.name, picked.source);
      // What the open command does with the import.
      const dataset = seam.Dataset.ofRows(imported.result.variables, imported.result.rows);
      dataset.normalizeMissing();
      seam.app.getState().setDataset(dataset, picked.name);
      // Until the window has drawn the new data set.
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - started;
    })()`);
    times.push(ms / 1000);
    const shape = await session.execute(`const d = window.__NIMBRA_TEST__.app.getState().dataset; return [d.rows.length, d.variables.length];`);
    if (shape[0] !== rows || shape[1] !== 10) throw new Error(`${path} imported as ${shape.join(' × ')}`);
  }
  return Math.min(...times);
}

const mb = (file) => (statSync(file).size / 1e6).toFixed(1);

async function timing() {
  const files = sizes.map((rows) => ({ rows, csv: writeCsv(rows) }));
  const sav = writeSav(files[0].csv);
  for (const file of files) file.pandas = pandasSeconds(file.csv);

  const session = await startSession();
  try {
    await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.files`);
    for (const file of files) file.window = await importSeconds(session, file.csv, file.rows);
    const savSeconds = await importSeconds(session, sav, files[0].rows);

    console.log(`CSV import, file chosen to data set drawn (best of ${RUNS}), against pandas.read_csv of the same file:`);
    for (const file of files) {
      console.log(
        `  ${file.rows.toLocaleString('en-US')} × 10 (${mb(file.csv)} MB): ${file.window.toFixed(3)} s; ` +
          `pandas.read_csv ${file.pandas.toFixed(3)} s; ratio ${(file.window / file.pandas).toFixed(2)} ×`,
      );
    }
    for (let i = 1; i < files.length; i += 1) {
      const [small, large] = [files[0], files[i]];
      const bytes = statSync(large.csv).size / statSync(small.csv).size;
      console.log(
        `  growth ${small.rows.toLocaleString('en-US')} → ${large.rows.toLocaleString('en-US')} rows: file ${bytes.toFixed(2)} ×, ` +
          `import ${(large.window / small.window).toFixed(2)} ×, pandas.read_csv ${(large.pandas / small.pandas).toFixed(2)} ×`,
      );
    }
    console.log(
      `SAV import, ${files[0].rows.toLocaleString('en-US')} × 10 (${mb(sav)} MB): ${savSeconds.toFixed(3)} s = ` +
        `${(savSeconds / files[0].pandas).toFixed(2)} × pandas.read_csv of the CSV`,
    );
  } finally {
    await session.close();
  }
}

// ---- memory ----------------------------------------------------------------

const MiB = 1024 * 1024;
const LARGE = { rows: 12_500_000, numbers: 20, text: false };
const LARGE_NEEDS_GIB = 16;

/** A CSV of `numbers` normal columns (4 decimals, 1 % of the first missing) and, with `text`, a column of eight words; written in steps. */
function writeShapedCsv({ rows, numbers, text }) {
  const csv = join(folder, `shape-${rows}-${numbers}${text ? '-text' : ''}.csv`);
  execFileSync(PYTHON, [
    '-c',
    `import sys, numpy as np, pandas as pd
path, rows, numbers, text = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
rng = np.random.default_rng(20261231)
words = np.array(['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta'])
step = 1_000_000
for start in range(0, rows, step):
    n = min(step, rows - start)
    frame = pd.DataFrame(rng.normal(50, 10, size=(n, numbers)).round(4), columns=[f'x{i}' for i in range(1, numbers + 1)])
    frame.iloc[rng.integers(0, n, n // 100), 0] = np.nan
    if text:
        frame['word'] = words[rng.integers(0, 8, n)]
    frame.to_csv(path, index=False, header=start == 0, mode='w' if start == 0 else 'a')`,
    csv,
    String(rows),
    String(numbers),
    text ? '1' : '0',
  ]);
  return csv;
}

/** pandas.read_csv of the file in a fresh interpreter: its peak resident memory, and that of the bare interpreter with pandas. */
function pandasMemory(csv) {
  return python(
    `import json, sys
status = lambda field: [int(l.split()[1]) for l in open('/proc/self/status') if l.startswith(field)][0] / 1024
import pandas as pd
bare = status('VmRSS:')
frame = pd.read_csv(sys.argv[1])
print(json.dumps({'peak': status('VmHWM:'), 'bare': bare, 'shape': list(frame.shape)}))`,
    [csv],
  );
}

function residentMiB(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch {
    return 0;
  }
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].split('/').pop();
  } catch {
    return '?';
  }
}

/** Samples the resident memory of the program's processes every 50 ms; the process list is read again every second. */
function memorySampler(host) {
  let tree = processTree(host);
  let peak = { total: 0, by: {} };
  const sample = () => {
    const by = Object.fromEntries(tree.map((p) => [commandOf(p), residentMiB(p)]));
    return { total: Object.values(by).reduce((a, b) => a + b, 0), by };
  };
  const timer = setInterval(() => {
    const now = sample();
    if (now.total > peak.total) peak = now;
  }, 50);
  const treeTimer = setInterval(() => (tree = processTree(host)), 1000);
  return {
    now: sample,
    /** The peak since the last call, which starts the next stretch. */
    takePeak() {
      const taken = peak;
      peak = sample();
      return taken;
    },
    stop() {
      clearInterval(timer);
      clearInterval(treeTimer);
    },
  };
}

const quiet = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function windowMemory(csv, shape) {
  const session = await startSession();
  await session.setTimeouts({ script: 3_600_000 });
  const sampler = memorySampler(hostPid(session));
  try {
    await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`);
    await session.waitFor(`document.querySelector('[data-status=engine][data-engine-status=ready]')`, { timeout: 60000 });
    await quiet(3000);
    const before = sampler.now();
    sampler.takePeak();
    session.answerDialogs([csv]);
    const name = csv.slice(csv.lastIndexOf('/') + 1);
    await openMenuItem(session, 'menu.file', 'open');
    await session.waitFor(`window.__NIMBRA_TEST__.app.getState().datasetName === ${JSON.stringify(name)}`, { timeout: 3_600_000, interval: 250 });
    await session.evaluate(`window.__NIMBRA_TEST__.keeper.settled()`);
    await quiet(5000);
    const opened = sampler.takePeak();
    const settled = sampler.now();
    const held = await session.execute(`const d = window.__NIMBRA_TEST__.app.getState().dataset; return [d.rows.length, d.variables.length];`);
    if (held[0] !== shape.rows || held[1] !== shape.numbers + (shape.text ? 1 : 0)) throw new Error(`${name} opened as ${held.join(' × ')}`);
    const ran = await session.evaluate(`(async () => {
      const { app, engine } = window.__NIMBRA_TEST__;
      const { dataset, dataRevision } = app.getState();
      const result = await engine.runOn(dataset, dataRevision, 'descriptives', { variables: ['x1', 'x2'], _locale: 'en-US' });
      return result.tables.length;
    })()`);
    if (!(ran > 0)) throw new Error('descriptives gave no table');
    await quiet(3000);
    const analysed = sampler.takePeak();
    const loaded = sampler.now();
    return { before, opened, settled, analysed, loaded };
  } finally {
    sampler.stop();
    await session.close();
  }
}

const mib = (value) => `${value.toFixed(0)} MiB`;
const parts = (sample) => Object.entries(sample.by).map(([command, value]) => `${command} ${value.toFixed(0)}`).join(', ');

async function memory() {
  const shapes = [
    { rows: 1_000_000, numbers: 10, text: false },
    { rows: 1_000_000, numbers: 10, text: true },
  ];
  if (flags.has('--large')) {
    const available = Number(/^MemAvailable:\s+(\d+) kB/m.exec(readFileSync('/proc/meminfo', 'utf8'))[1]) / MiB;
    if (available >= LARGE_NEEDS_GIB) shapes.push(LARGE);
    else console.log(`(12,500,000 × 20 left out: ${available.toFixed(1)} GiB available, it needs ${LARGE_NEEDS_GIB})`);
  }
  console.log('Memory of all the program\'s processes (resident, sampled every 50 ms), against pandas.read_csv of the same file:');
  for (const shape of shapes) {
    const csv = writeShapedCsv(shape);
    const bytes = statSync(csv).size;
    // The large file needs most of the machine for minutes: once is enough.
    const count = shape === LARGE ? 1 : MEMORY_RUNS;
    const runs = [];
    for (let run = 0; run < count; run += 1) {
      const pandas = pandasMemory(csv);
      const window = await windowMemory(csv, shape);
      const base = window.before.total;
      const held = window.settled.total - base;
      const peak = window.opened.total - base;
      runs.push({ pandas, window, base, held, peak, ratio: peak / held, loaded: window.loaded.total - base });
    }
    rmSync(csv, { force: true });
    const mid = (key) => median(runs.map((run) => run[key]));
    // The processes are shown as they were in the run of the median ratio.
    const { window } = [...runs].sort((a, b) => a.ratio - b.ratio)[Math.floor(runs.length / 2)];
    const pandasPeak = median(runs.map((run) => run.pandas.peak));
    const pandasBare = median(runs.map((run) => run.pandas.bare));
    const [base, held, peak, loaded] = ['base', 'held', 'peak', 'loaded'].map(mid);
    const label = `${shape.rows.toLocaleString('en-US')} × ${shape.numbers + (shape.text ? 1 : 0)}` + (shape.text ? ` (${shape.numbers} numbers, 1 text)` : '');
    console.log(`  ${label} (${(bytes / 1e6).toFixed(0)} MB)${count > 1 ? `, medians of ${count} runs` : ''}:`);
    console.log(`    pandas.read_csv: peak ${mib(pandasPeak)} (the interpreter with pandas alone ${mib(pandasBare)}, so ${mib(pandasPeak - pandasBare)} for the file)`);
    console.log(`    the program before opening: ${mib(base)} (${parts(window.before)})`);
    console.log(`    opening: peak ${mib(window.opened.total)} (${parts(window.opened)}); settled ${mib(window.settled.total)} (${parts(window.settled)})`);
    console.log(`    loaded and analysed: peak ${mib(window.analysed.total)}; settled ${mib(window.loaded.total)} (${parts(window.loaded)})`);
    console.log(
      `    the data set's own share: held ${mib(held)}, the opening's peak ${mib(peak)} = ${(peak / held).toFixed(2)} × held (goal 1.25)` +
        (count > 1 ? `; each run ${runs.map((run) => run.ratio.toFixed(2)).join(', ')} ×` : ''),
    );
    console.log(`    loaded ${mib(loaded)} = ${(loaded / pandasPeak).toFixed(2)} × the pandas peak (goal 3 at 1,000,000 × 10); ` +
      `with the program's own ${mib(base)}: ${((base + loaded) / pandasPeak).toFixed(2)} ×`);
    if (shape === LARGE) {
      const highest = Math.max(window.opened.total, window.analysed.total);
      console.log(`    highest of the whole run ${(highest / 1024).toFixed(2)} GiB (goal 12 GB = ${(12e9 / 2 ** 30).toFixed(2)} GiB)`);
    }
  }
}

try {
  if (!flags.has('--memory')) await timing();
  await memory();
} finally {
  rmSync(folder, { recursive: true, force: true });
}
