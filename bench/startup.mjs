// Time from the program's process start to the status bar's engine status "ready", in the
// real window of the test build (make build-test), over a few cold starts.
// Run: xvfb-run -a node bench/startup.mjs [runs]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { startSession } from '../tests/e2e/driver.mjs';

const runs = Number(process.argv[2] ?? 3);
const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const bootEpochMs = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;

// The kernel's record of when a process started, in milliseconds since the epoch (10 ms steps).
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootEpochMs + (Number(fields[19]) / ticks) * 1000;
}

function hostPid(driverPid) {
  const children = execFileSync('pgrep', ['-P', String(driverPid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
  return Number(children[0]);
}

const figures = [];
for (let run = 1; run <= runs; run++) {
  const session = await startSession({ waitForPage: false });
  const started = startedAt(hostPid(session.driver.pid));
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

for (const f of figures)
  console.log(`run ${f.run}: page loaded ${f.page} ms, engine ${f.status} ${f.ready} ms after process start`);
const ready = figures.map((f) => f.ready).sort((a, b) => a - b);
console.log(`median time to engine ready: ${ready[Math.floor(ready.length / 2)]} ms`);
