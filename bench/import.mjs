// Import time of numeric CSV files of 1,000,000 and 5,000,000 rows × 10 columns, and of the
// smaller one as a .sav file (written by GNU PSPP), in the real window of the test build
// (make build-test): from the file chosen in the host's dialog to the data set in the
// workspace and drawn, the file read through the host in pieces on the way.
// pandas.read_csv of the same CSV files is the anchor, timed in the same run; the growth
// from the smaller to the larger file is printed beside the growth of the file itself.
// Run: xvfb-run -a node bench/import.mjs [rows ...]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession } from '../tests/e2e/driver.mjs';

const sizes = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [1_000_000, 5_000_000];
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
      const dataset = new seam.Dataset(imported.result.variables, imported.result.rows);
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

try {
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
} finally {
  rmSync(folder, { recursive: true, force: true });
}
