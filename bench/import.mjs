// Import time of a 1,000,000-row × 10-column numeric CSV and of the same data as a .sav file
// (written by GNU PSPP), bytes to data set in the workspace and drawn, in the real window of
// the test build (make build-test); pandas.read_csv of the same CSV is the anchor, timed in
// the same run.
// Run: xvfb-run -a node bench/import.mjs [rows]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession } from '../tests/e2e/driver.mjs';

const rows = Number(process.argv[2] ?? 1_000_000);
const folder = mkdtempSync(join(tmpdir(), 'nimbra-bench-import-'));
const csv = join(folder, 'numbers.csv');
const sav = join(folder, 'numbers.sav');

try {
  execFileSync('/usr/bin/python3', [
    '-c',
    `import sys, numpy as np, pandas as pd
rng = np.random.default_rng(20261231)
frame = pd.DataFrame(rng.normal(50, 10, size=(int(sys.argv[2]), 10)).round(4), columns=[f'x{i}' for i in range(1, 11)])
frame.to_csv(sys.argv[1], index=False)`,
    csv,
    String(rows),
  ]);
  writeFileSync(
    join(folder, 'convert.sps'),
    `GET DATA /TYPE=TXT /FILE='${csv}' /ARRANGEMENT=DELIMITED /DELIMITERS=',' /FIRSTCASE=2
  /VARIABLES=${Array.from({ length: 10 }, (_, i) => `x${i + 1} F10.4`).join(' ')}.
SAVE OUTFILE='${sav}' /COMPRESSED.
`,
  );
  execFileSync('pspp', ['-o', '/dev/null', join(folder, 'convert.sps')]);

  const anchor = JSON.parse(
    execFileSync('/usr/bin/python3', [
      '-c',
      `import json, sys, time, pandas as pd
times = []
for _ in range(3):
    t = time.perf_counter(); pd.read_csv(sys.argv[1]); times.append(time.perf_counter() - t)
print(json.dumps(min(times)))`,
      csv,
    ]).toString(),
  );

  const session = await startSession();
  try {
    await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.files`);
    const figures = {};
    for (const [label, path] of [['CSV', csv], ['SAV', sav]]) {
      const times = [];
      for (let run = 0; run < 3; run += 1) {
        session.answerDialogs([path]);
        // The file is read through the host first; only bytes → data set is timed.
        const ms = await session.evaluate(`(async () => {
          const seam = window.__NIMBRA_TEST__;
          const picked = await seam.files.pickFile(['.csv', '.sav']);
          const started = performance.now();
          const imported = await seam.files.importFile(picked.name, picked.buffer);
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
        if (shape[0] !== rows || shape[1] !== 10) throw new Error(`${label} imported as ${shape.join(' × ')}`);
      }
      figures[label] = Math.min(...times);
    }
    const mb = (file) => (statSync(file).size / 1e6).toFixed(1);
    console.log(`rows ${rows} × 10 columns; CSV ${mb(csv)} MB, SAV ${mb(sav)} MB (best of 3 each)`);
    console.log(`pandas.read_csv (anchor): ${anchor.toFixed(3)} s`);
    console.log(`CSV import, bytes to data set drawn: ${figures.CSV.toFixed(3)} s = ${(figures.CSV / anchor).toFixed(2)} × pandas.read_csv (goal: at most 3 ×)`);
    console.log(`SAV import, bytes to data set drawn: ${figures.SAV.toFixed(3)} s = ${(figures.SAV / anchor).toFixed(2)} × pandas.read_csv`);
  } finally {
    await session.close();
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
