// Workbooks in the real window of the test build (make build-test): the time from the file
// chosen to the data set drawn for an ordinary .xlsx of 100,000 rows × 10 numbers, against
// pandas.read_excel of the same file timed in the same run; and the time from the file
// chosen to the refusal for the three workbooks that lie about their size
// (tests/e2e/workbook_bombs.py: 3 GiB of spaces in 3 MB, the same sheet declared as 1,000
// bytes, and two cells at A1 and XFD1048576), against the ordinary workbook's import, with
// the page's process memory before and at its peak.
// Run: xvfb-run -a node bench/workbook_import.mjs [rows]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, startSession } from '../tests/e2e/driver.mjs';
import { hostPid, median, processTree, PYTHON, python, ratio } from './measure.mjs';

const rows = Number(process.argv[2] ?? 100_000);
const folder = mkdtempSync(join(tmpdir(), 'nimbra-bench-workbook-'));
const RUNS = 3;
const REFUSALS = 5;

python(`import sys, numpy as np, openpyxl
rng = np.random.default_rng(20261231)
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet('data')
sheet.append([f'x{i}' for i in range(1, 11)])
for row in rng.normal(50, 10, size=(int(sys.argv[2]), 10)).round(4).tolist():
    sheet.append(row)
book.save(sys.argv[1])
print(1)`, [join(folder, 'numbers.xlsx'), String(rows)]);
execFileSync(PYTHON, [join(ROOT, 'tests/e2e/workbook_bombs.py'), folder]);

const pandasSeconds = python(`import sys, time, pandas as pd
times = []
for _ in range(${RUNS}):
    t = time.perf_counter(); pd.read_excel(sys.argv[1]); times.append(time.perf_counter() - t)
print(min(times))`, [join(folder, 'numbers.xlsx')]);

/** The web process's resident and peak memory, MiB. */
function pageMemory(session) {
  const web = processTree(hostPid(session)).find((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess'));
  const status = readFileSync(`/proc/${web}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

/** Seconds from the file chosen to the data set drawn, or to the refusal's sentence. */
async function importSeconds(session, path) {
  session.answerDialogs([path]);
  const outcome = await session.evaluate(`(async () => {
    const seam = window.__NIMBRA_TEST__;
    const started = performance.now();
    const picked = await seam.files.pickFile(['.xlsx']);
    try {
      const imported = await seam.files.importFile(picked.name, picked.source);
      const dataset = new seam.Dataset(imported.result.variables, imported.result.rows);
      dataset.normalizeMissing();
      seam.app.getState().setDataset(dataset, picked.name);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return { ms: performance.now() - started, shape: [dataset.rows.length, dataset.variables.length] };
    } catch (error) {
      return { ms: performance.now() - started, refusal: error.message };
    }
  })()`);
  return { seconds: outcome.ms / 1000, shape: outcome.shape, refusal: outcome.refusal };
}

try {
  const session = await startSession();
  try {
    await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.files`);
    const imports = [];
    for (let run = 0; run < RUNS; run += 1) {
      await session.execute(`window.__NIMBRA_TEST__.app.getState().setDataset(null, ''); return true;`);
      const outcome = await importSeconds(session, join(folder, 'numbers.xlsx'));
      if (outcome.shape?.[0] !== rows || outcome.shape?.[1] !== 10) throw new Error(`numbers.xlsx: ${outcome.refusal ?? outcome.shape}`);
      imports.push(outcome.seconds);
    }
    const ordinary = median(imports);
    const size = (name) => {
      const bytes = statSync(join(folder, name)).size;
      return bytes < 1e5 ? `${(bytes / 1e3).toFixed(1)} KB` : `${(bytes / 1e6).toFixed(1)} MB`;
    };
    console.log(`XLSX import, ${rows.toLocaleString('en-US')} × 10 (${size('numbers.xlsx')}), file chosen to data set drawn:`);
    console.log(`  median of ${RUNS} ${ordinary.toFixed(3)} s (${imports.map((s) => s.toFixed(3)).join(', ')}); pandas.read_excel best of ${RUNS} ${pandasSeconds.toFixed(3)} s; ratio ${ratio(ordinary, pandasSeconds)} ×`);
    for (const name of ['bomb.xlsx', 'lying.xlsx', 'far.xlsx']) {
      const before = pageMemory(session);
      const times = [];
      let sentence = '';
      for (let run = 0; run < REFUSALS; run += 1) {
        const outcome = await importSeconds(session, join(folder, name));
        if (!outcome.refusal) throw new Error(`${name} was not refused`);
        sentence = outcome.refusal;
        times.push(outcome.seconds);
      }
      const after = pageMemory(session);
      console.log(
        `${name} (${size(name)}): file chosen to refusal, median of ${REFUSALS} ${median(times).toFixed(3)} s = ${ratio(median(times), ordinary)} × the ordinary import; ` +
          `page process ${before.rss.toFixed(0)} MiB before, ${after.rss.toFixed(0)} MiB after, peak so far ${after.peak.toFixed(0)} MiB; "${sentence}"`,
      );
    }
  } finally {
    await session.close();
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
