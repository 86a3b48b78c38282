// Render and scroll frames of the data grid over 1,000,000 rows × 20 columns in the real
// window of the test build (make build-test): idle, 3-row and one-row steps, and the jumps
// (page steps, a scroll-bar drag, far places) that refill every row, against their goal.
// Beside each frame figure, the CPU time the window's processes spent per step, which the
// load of a shared machine disturbs less than the frame times, summed by thread (the
// software GL rasteriser under Xvfb shows apart), and the layout share of the grid's script.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/grid.mjs [rows] [steps]
import { readdirSync, readFileSync } from 'node:fs';
import { startSession } from '../tests/e2e/driver.mjs';
import { cpuMs, hostPid, median, processTree, ratio } from './measure.mjs';

const rows = Number(process.argv[2] ?? 1_000_000);
const steps = Number(process.argv[3] ?? 300);
const columns = 20;
/** The frame a jump through the rows should fit in under Xvfb. */
const GOAL_MS = 25;

const session = await startSession();
await session.setTimeouts({ script: 600000 });
try {
  await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`);
  await session.click(`button[data-menu="menu.file"]`);
  await session.click(`button[role=menuitem][data-menu-item="sample"]`);
  await session.waitFor(`document.querySelector('[data-testid=data-grid] [data-row="0"]')`);

  const setup = await session.evaluate(
    `(async ([rows, columns]) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const seam = window.__NIMBRA_TEST__;
      const app = seam.app;
      const Dataset = app.getState().dataset.constructor;
      const variables = Array.from({ length: columns }, (_, c) => ({
        id: 'bench' + c, name: 'v' + (c + 1), type: c === 0 ? 'string' : 'numeric', label: c % 3 === 0 ? 'label ' + c : '',
        valueLabels: c === 1 ? { '1': 'one', '2': 'two' } : {}, missingValues: [], decimals: 2, width: 8, measure: 'scale',
      }));
      const built0 = performance.now();
      const cells = [];
      for (let r = 0; r < rows; r++) {
        const row = new Array(columns);
        row[0] = 'case ' + r;
        row[1] = (r % 3) + 1;
        for (let c = 2; c < columns; c++) row[c] = r % 17 === c ? null : (r * 7919 + c * 104729) % 100000 / 100;
        cells.push(row);
      }
      const dataset = new Dataset([], []);
      dataset.variables = variables;
      dataset.rows = cells;
      const built = performance.now() - built0;

      const render0 = performance.now();
      app.getState().setDataset(dataset, 'bench');
      app.getState().bumpRevision(null);
      await frame();
      await frame();
      const grid = document.querySelector('[data-testid=data-grid]');
      const render = performance.now() - render0;
      // The workspace copy of a new data set is written in slices between frames; measure after it.
      await seam.keeper.settled();
      for (let i = 0; i < 30; i++) await frame();

      const inPage = () => grid.querySelectorAll('[data-row]').length;
      const range = () => grid.scrollHeight - grid.clientHeight;
      const key = (name) => () => grid.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
      const bench = { frame, grid, maxRows: inPage() };
      // One scroll move, then the frame that shows it.
      // The grid renders inside the scroll event; a listener on the window's capture path runs
      // before it and one added to the grid now runs after it: between them, the script's share.
      let scrolled = 0;
      let scripts = [];
      // The column virtualiser reads the sideways place after the rows have rendered, and the
      // page lays out there: timing that read splits the script's share into layout and the rest.
      const scrollLeft = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollLeft');
      let laidOut = 0;
      let layouts = [];
      Object.defineProperty(grid, 'scrollLeft', {
        configurable: true,
        get() { const t = performance.now(); const place = scrollLeft.get.call(this); laidOut += performance.now() - t; return place; },
        set(place) { scrollLeft.set.call(this, place); },
      });
      window.addEventListener('scroll', () => { scrolled = performance.now(); laidOut = 0; }, { capture: true });
      grid.addEventListener('scroll', () => { scripts.push(performance.now() - scrolled); layouts.push(laidOut); });
      bench.stepFrames = async (count, move) => {
        const times = [];
        scripts = [];
        layouts = [];
        for (let i = 0; i < count; i++) {
          const t = performance.now();
          move(i, count);
          await frame();
          times.push(performance.now() - t);
          bench.maxRows = Math.max(bench.maxRows, inPage());
        }
        return { times, scripts, layouts };
      };
      bench.moves = {
        idle: () => {},
        threeRows: () => { grid.scrollTop += 3 * 26; },
        byRow: key('ArrowDown'),
        paged: key('PageDown'),
        dragged: (i, count) => { grid.scrollTop = ((i + 1) / count) * range(); },
        jumps: (i) => { grid.scrollTop = ((i * 0.618034) % 1) * range(); },
      };
      window.__gridBench = bench;
      return { built, render };
    })(arguments[0])`,
    [rows, columns],
  );

  // The window's processes by role; the engine's child is left out, it has nothing to draw.
  const host = hostPid(session);
  const web = processTree(host).filter((pid) => pid !== host && /WebProcess/.test(readFileSync(`/proc/${pid}/cmdline`, 'utf8')));
  /** CPU time (ms) the processes' threads have used so far, summed by thread name (numbered pool threads as one). */
  const threadCpuMs = (pids) => {
    const byName = {};
    for (const pid of pids) {
      let tasks = [];
      try {
        tasks = readdirSync(`/proc/${pid}/task`);
      } catch {
        continue;
      }
      for (const task of tasks) {
        try {
          const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
          const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[-:]?\d+$/, '');
          byName[name] = (byName[name] ?? 0) + cpuMs([`${pid}/task/${task}`]);
        } catch {
          // ended meanwhile
        }
      }
    }
    return byName;
  };
  /** The frames of `count` steps of one kind, from the top when asked, and the CPU used per step. */
  const phase = async (move, count, fromTop = false) => {
    if (fromTop) await session.evaluate(`(async () => { const b = window.__gridBench; b.grid.scrollTop = 0; await b.frame(); await b.frame(); })()`);
    const web0 = cpuMs(web);
    const host0 = cpuMs([host]);
    const threads0 = threadCpuMs(web);
    const { times, scripts, layouts } = await session.evaluate(`window.__gridBench.stepFrames(${count}, window.__gridBench.moves.${move})`);
    const threads = Object.entries(threadCpuMs(web)).map(([name, ms]) => [name, (ms - (threads0[name] ?? 0)) / count]);
    return { frames: times, scripts, layouts, threads, webCpu: (cpuMs(web) - web0) / count, hostCpu: (cpuMs([host]) - host0) / count };
  };
  const idle = await phase('idle', 120);
  const threeRows = await phase('threeRows', steps);
  const byRow = await phase('byRow', steps);
  const paged = await phase('paged', steps, true);
  const dragged = await phase('dragged', steps, true);
  const jumps = await phase('jumps', steps);

  const end = await session.evaluate(
    `(async () => {
      const { grid, frame, maxRows } = window.__gridBench;
      grid.scrollTop = grid.scrollHeight;
      await frame();
      await frame();
      const lastShown = Math.max(...[...grid.querySelectorAll('[data-row]')].map((r) => Number(r.dataset.row)));

      // The second anchor: the same cells as a static page of 3,000 drawn rows, scrolled
      // natively in the grid's place; what the window itself needs to paint a step.
      grid.scrollTop = 0;
      await frame();
      await frame();
      const template = grid.querySelector('[data-row="0"]');
      const still = grid.cloneNode(false);
      const body = grid.firstElementChild.cloneNode(false);
      body.style.height = 3000 * 26 + 40 + 'px';
      for (let r = 0; r < 3000; r++) {
        const row = template.cloneNode(true);
        row.style.top = 40 + r * 26 + 'px';
        row.firstElementChild.textContent = String(r + 1);
        body.appendChild(row);
      }
      still.appendChild(body);
      grid.style.display = 'none';
      grid.parentElement.appendChild(still);
      await frame();
      await frame();
      const staticSteps = 90;
      const staticPaged = [];
      for (let i = 0; i < staticSteps; i++) {
        const t = performance.now();
        still.scrollTop += still.clientHeight;
        await frame();
        staticPaged.push(performance.now() - t);
      }
      still.scrollTop = 0;
      await frame();
      const staticByRow = [];
      for (let i = 0; i < staticSteps; i++) {
        const t = performance.now();
        still.scrollTop += 26;
        await frame();
        staticByRow.push(performance.now() - t);
      }
      still.remove();
      grid.style.display = '';
      return { staticPaged, staticByRow, maxRows, lastShown, scrollHeight: grid.scrollHeight };
    })()`,
  );

  const p95 = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length * 0.95)];
  const idleMedian = median(idle.frames);
  const line = (name, { frames, scripts, layouts, threads, webCpu, hostCpu }, goal) => {
    const mid = median(frames);
    const high = p95(frames);
    const verdict = goal === undefined ? '' : `; goal ≤ ${goal} ms: median ${mid <= goal ? 'within' : 'over'}, p95 ${high <= goal ? 'within' : 'over'}`;
    const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
    const script = scripts.length === 0 ? '' : `; the grid's script in the scroll event: median ${median(scripts).toFixed(1)} ms, mean ${mean(scripts).toFixed(1)} ms, of it the page's layout mean ${mean(layouts).toFixed(1)} ms`;
    const busiest = threads.filter(([, ms]) => ms >= 1).sort((a, b) => b[1] - a[1]).map(([thread, ms]) => `${thread} ${ms.toFixed(0)}`).join(', ');
    console.log(`${name}: median ${mid.toFixed(1)} ms, p95 ${high.toFixed(1)} ms, median / idle ${ratio(mid, idleMedian)}; CPU a step: web process ${webCpu.toFixed(1)} ms, host ${hostCpu.toFixed(1)} ms (web threads: ${busiest})${script}${verdict}`);
  };
  console.log(`grid of ${rows.toLocaleString('en-US')} rows × ${columns} columns, ${steps} frames per kind of step`);
  console.log(`building the data in the page: ${setup.built.toFixed(0)} ms (not the grid's time)`);
  console.log(`first render after the data set is set: ${setup.render.toFixed(1)} ms`);
  line(`idle frame (the window's own pace, the anchor)`, idle);
  line('3-row scroll step', threeRows);
  line('arrow-key scroll step (one row)', byRow);
  line('page-down step', paged, GOAL_MS);
  line('scroll-bar drag step (top to bottom)', dragged, GOAL_MS);
  line('jump to a far place', jumps, GOAL_MS);
  const staticPaged = median(end.staticPaged);
  const staticByRow = median(end.staticByRow);
  console.log(`static page of the same cells (second anchor): page-down median ${staticPaged.toFixed(1)} ms, one row ${staticByRow.toFixed(1)} ms`);
  console.log(`grid step / static step (medians): page-down ${ratio(median(paged.frames), staticPaged)}, one row ${ratio(median(byRow.frames), staticByRow)}`);
  console.log(`rows in the page at most: ${end.maxRows}; last row shown at the end: ${end.lastShown + 1}; scroll height ${end.scrollHeight} px`);
} finally {
  await session.close();
}
