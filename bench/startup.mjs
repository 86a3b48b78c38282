// Time from the program's process start to the status bar's engine status "ready", in the
// real window of the test build (make build-test), over a few starts on one profile (the
// first compiles the engine's sources into its cache), against the bare import of numpy,
// scipy.stats, pandas and statsmodels.api measured in the same run.
// Run: xvfb-run -a node bench/startup.mjs [runs]
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { removeScratch, startSession } from '../tests/e2e/driver.mjs';
import { bareImportMs, hostPid, median, ratio, startedAt } from './measure.mjs';

const runs = Number(process.argv[2] ?? 4);
const scratch = mkdtempSync(join(tmpdir(), 'nimbra-bench-'));

const figures = [];
for (let run = 1; run <= runs; run++) {
  const session = await startSession({ waitForPage: false, scratch });
  const started = startedAt(hostPid(session));
  let page = null;
  for (;;) {
    const state = await session.execute(
      `return { page: document.readyState === 'complete',
                status: document.querySelector('[data-status=engine]')?.getAttribute('data-engine-status') ?? null };`,
    );
    const now = Date.now();
    if (state.page && page === null) page = now - started;
    if (state.status === 'ready' || state.status === 'error') {
      figures.push({ run, page, ready: now - started, status: state.status });
      break;
    }
    await new Promise((r) => setTimeout(r, 10));
  }
  await session.close();
}
await removeScratch(scratch);
const anchor = bareImportMs(5);

for (const f of figures)
  console.log(`run ${f.run}${f.run === 1 ? ' (cold cache)' : ''}: page loaded ${f.page} ms, engine ${f.status} ${f.ready} ms after process start`);
const warm = median(figures.slice(1).map((f) => f.ready));
console.log(`bare import of numpy, scipy.stats, pandas, statsmodels.api (best of 5): ${anchor.toFixed(0)} ms`);
console.log(`process start -> engine ready, median of the warm starts: ${warm} ms = ${ratio(warm, anchor)} x the bare import`);
