// Render and scroll frames of the data grid over 1,000,000 rows × 20 columns in the real
// window of the test build (make build-test): idle, 3-row and one-row steps, and the jumps
// (page steps, a scroll-bar drag, far places) that refill every row, against their goal.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/grid.mjs [rows] [steps]
import { startSession } from '../tests/e2e/driver.mjs';
import { median, ratio } from './measure.mjs';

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

  const figures = await session.evaluate(
    `(async ([rows, columns, steps]) => {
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
      let maxRows = inPage();
      // One scroll move, then the frame that shows it.
      const stepFrames = async (count, move) => {
        const times = [];
        for (let i = 0; i < count; i++) {
          const t = performance.now();
          move(i);
          await frame();
          times.push(performance.now() - t);
          maxRows = Math.max(maxRows, inPage());
        }
        return times;
      };
      const range = () => grid.scrollHeight - grid.clientHeight;

      // The anchor: frames with nothing to draw, as the window delivers them here.
      const idle = await stepFrames(60, () => {});
      // Three rows at a time, as a wheel notch scrolls.
      const threeRows = await stepFrames(steps, () => { grid.scrollTop += 3 * 26; });
      // Row by row, as the arrow keys scroll.
      const byRow = await stepFrames(steps, () => grid.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true })));
      grid.scrollTop = 0;
      await frame();
      // Page by page from the top, as Page Down scrolls.
      const paged = await stepFrames(steps, () => grid.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', bubbles: true })));
      // The scroll thumb dragged from the top to the bottom: every frame a new set of rows.
      grid.scrollTop = 0;
      await frame();
      const dragged = await stepFrames(steps, (i) => { grid.scrollTop = ((i + 1) / steps) * range(); });
      // Jumps to far places, as when the thumb is thrown about or clicked beside.
      const jumps = await stepFrames(steps, (i) => { grid.scrollTop = ((i * 0.618034) % 1) * range(); });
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
      const content = grid.firstElementChild;
      const still = grid.cloneNode(false);
      const body = content.cloneNode(false);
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
      const staticSteps = Math.min(steps, 90);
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
      return { built, render, idle, threeRows, byRow, paged, dragged, jumps, staticPaged, staticByRow, maxRows, lastShown, scrollHeight: grid.scrollHeight };
    })(arguments[0])`,
    [rows, columns, steps],
  );

  const stats = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    return { median: median(list), p95: sorted[Math.floor(sorted.length * 0.95)] };
  };
  const idle = stats(figures.idle);
  const line = (name, list, goal) => {
    const { median: mid, p95 } = stats(list);
    const verdict = goal === undefined ? '' : `; goal ≤ ${goal} ms: median ${mid <= goal ? 'within' : 'over'}, p95 ${p95 <= goal ? 'within' : 'over'}`;
    console.log(`${name}: median ${mid.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, median / idle ${ratio(mid, idle.median)}${verdict}`);
  };
  console.log(`grid of ${rows.toLocaleString('en-US')} rows × ${columns} columns, ${steps} frames per kind of step`);
  console.log(`building the data in the page: ${figures.built.toFixed(0)} ms (not the grid's time)`);
  console.log(`first render after the data set is set: ${figures.render.toFixed(1)} ms`);
  line('idle frame (the window\'s own pace, the anchor)', figures.idle);
  line('3-row scroll step', figures.threeRows);
  line('arrow-key scroll step (one row)', figures.byRow);
  line('page-down step', figures.paged, GOAL_MS);
  line('scroll-bar drag step (top to bottom)', figures.dragged, GOAL_MS);
  line('jump to a far place', figures.jumps, GOAL_MS);
  const staticPaged = stats(figures.staticPaged);
  const staticByRow = stats(figures.staticByRow);
  console.log(`static page of the same cells (second anchor): page-down median ${staticPaged.median.toFixed(1)} ms, one row ${staticByRow.median.toFixed(1)} ms`);
  console.log(`grid step / static step (medians): page-down ${ratio(stats(figures.paged).median, staticPaged.median)}, one row ${ratio(stats(figures.byRow).median, staticByRow.median)}`);
  console.log(`rows in the page at most: ${figures.maxRows}; last row shown at the end: ${figures.lastShown + 1}; scroll height ${figures.scrollHeight} px`);
} finally {
  await session.close();
}
