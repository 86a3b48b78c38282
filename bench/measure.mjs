// Shared parts of the window benchmarks: the host's process tree and its memory, process
// start times, and the Python anchors measured in the same run.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const bootEpochMs = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;
export const PYTHON = '/usr/bin/python3';

/** The kernel's record of when a process started, in milliseconds since the epoch (10 ms steps). */
export function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootEpochMs + (Number(fields[19]) / ticks) * 1000;
}

/** CPU time (ms, user and system, 10 ms steps) the processes have used so far; ended ones count 0. */
export function cpuMs(pids) {
  let ticksUsed = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticksUsed += Number(fields[11]) + Number(fields[12]);
    } catch {
      // ended meanwhile
    }
  }
  return (ticksUsed / ticks) * 1000;
}

export function childrenOf(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/** The program's own process: the one the web driver started. */
export function hostPid(session) {
  return childrenOf(session.driver.pid)[0];
}

/** The host and every process below it (web and network processes, the engine child). */
export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...childrenOf(all[i]));
  return all;
}

function statusField(pid, field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) / 1024 : 0;
}

/** Resident and proportional memory (MiB) of each process of the tree. */
export function treeMemory(pid) {
  return processTree(pid).map((p) => {
    const command = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0].split('/').pop();
    const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
    const pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) / 1024;
    return { pid: p, command, rss: statusField(p, 'VmRSS'), peak: statusField(p, 'VmHWM'), pss };
  });
}

/**
 * A process's resident memory (MiB) by where it lies: the C library's main heap, other
 * anonymous memory (the script engine's heap, WebKit's own allocator, the threads' heaps,
 * graphics buffers), mapped files (libraries, fonts) and memory shared with other processes.
 */
export function residentByKind(pid) {
  const kinds = { heap: 0, anonymous: 0, files: 0, shared: 0 };
  let kind = null;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (mapping) {
      const name = mapping[1];
      if (name === '[heap]') kind = 'heap';
      else if (name.startsWith('/memfd:') || name.startsWith('/dev/shm/') || name.startsWith('/SYSV')) kind = 'shared';
      else if (name.startsWith('/')) kind = 'files';
      else if (name === '') kind = 'anonymous';
      else kind = null; // stacks and the kernel's pages
      continue;
    }
    if (kind && line.startsWith('Rss:')) kinds[kind] += Number(/(\d+) kB/.exec(line)[1]) / 1024;
  }
  return kinds;
}

/** Runs a Python snippet in a fresh interpreter; it prints one JSON line, returned parsed. */
export function python(code, args = []) {
  const run = spawnSync(PYTHON, ['-c', code, ...args], { encoding: 'utf8', maxBuffer: 1 << 20 });
  if (run.status !== 0) throw new Error(run.stderr);
  return JSON.parse(run.stdout.trim().split('\n').pop());
}

/** Wall time (ms) of a fresh interpreter that only imports the engine's four libraries, best of `runs`. */
export function bareImportMs(runs = 3) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    const run = spawnSync(PYTHON, ['-c', 'import numpy, scipy.stats, pandas, statsmodels.api']);
    if (run.status !== 0) throw new Error(String(run.stderr));
    times.push(performance.now() - started);
  }
  return Math.min(...times);
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const ratio = (figure, anchor) => (figure / anchor).toFixed(2);

/** Waits for the window's page and a ready engine, then opens the sample data set from the File menu. */
export async function openSample(session) {
  await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`);
  await session.waitFor(`document.querySelector('[data-status=engine][data-engine-status=ready]')`, { timeout: 60000 });
  await session.click('button[data-menu="menu.file"]');
  await session.click('button[role=menuitem][data-menu-item="sample"]');
  await session.waitFor(`window.__NIMBRA_TEST__.app.getState().dataset !== null`);
}

/** Page-script text defining `uniform` and `normal`: the benches' one seeded generator of data. */
export const PAGE_RANDOM = `let seed = 20261231;
   const uniform = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) + 0.5) / 2147483648;
   const normal = () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());`;

/** Runs `work` while sampling the host's resident memory; the peak in MiB and the result. */
export async function sampled(host, work) {
  let peak = 0;
  const sample = () => {
    try {
      peak = Math.max(peak, treeMemory(host)[0].rss);
    } catch {
      // the process list changed under the sample
    }
  };
  sample();
  const timer = setInterval(sample, 20);
  try {
    const started = Date.now();
    const result = await work();
    sample();
    return { result, peak, seconds: (Date.now() - started) / 1000 };
  } finally {
    clearInterval(timer);
  }
}
