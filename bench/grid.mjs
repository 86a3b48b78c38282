// Render and scroll time of the data grid over 1,000,000 rows × 20 columns in the real
// window of the test build (make build-test).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/grid.mjs [rows] [steps]
import { startSession } from '../tests/e2e/driver.mjs';

const rows = Number(process.argv[2] ?? 1_000_000);
const steps = Number(process.argv[3] ?? 300);
const columns = 20;

const session = await startSession();
try {
  await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.app`);
  await session.click(`button[data-menu="menu.file"]`);
  await session.click(`button[role=menuitem][data-menu-item="sample"]`);
  await session.waitFor(`document.querySelector('[data-testid=data-grid] [data-row="0"]')`);

  const figures = await session.evaluate(
    `(async ([rows, columns, steps]) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const app = window.__NIMBRA_TEST__.app;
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
        for (let c = 2; c < columns; c++) row[c] = (r * 7919 + c * 104729) % 100000 / 100;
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
      const inPage = () => grid.querySelectorAll('[data-row]').length;

      // The anchor: frames with nothing to draw, as the window delivers them here.
      const idle = [];
      for (let i = 0; i < 30; i++) {
        const t = performance.now();
        await frame();
        idle.push(performance.now() - t);
      }
      // Page by page from the top: one scroll step, then the frame that shows it.
      const paged = [];
      let maxRows = inPage();
      for (let i = 0; i < steps; i++) {
        const t = performance.now();
        grid.scrollTop += grid.clientHeight;
        await frame();
        paged.push(performance.now() - t);
        maxRows = Math.max(maxRows, inPage());
      }
      // Row by row, as the arrow keys scroll.
      const byRow = [];
      for (let i = 0; i < steps; i++) {
        const t = performance.now();
        grid.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        await frame();
        byRow.push(performance.now() - t);
      }
      // Jumps to far places, as when the scroll thumb is dragged.
      const jumps = [];
      for (let i = 0; i < steps; i++) {
        const t = performance.now();
        grid.scrollTop = ((i * 0.618034) % 1) * (grid.scrollHeight - grid.clientHeight);
        await frame();
        jumps.push(performance.now() - t);
        maxRows = Math.max(maxRows, inPage());
      }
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
      return { built, render, idle, byRow, paged, jumps, staticPaged, staticByRow, maxRows, lastShown, scrollHeight: grid.scrollHeight };
    })(arguments[0])`,
    [rows, columns, steps],
  );

  const stats = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    const mean = list.reduce((a, b) => a + b, 0) / list.length;
    return { mean, median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.floor(sorted.length * 0.95)] };
  };
  const idle = stats(figures.idle);
  const paged = stats(figures.paged);
  const jumps = stats(figures.jumps);
  const byRow = stats(figures.byRow);
  console.log(`grid of ${rows.toLocaleString('en-US')} rows × ${columns} columns`);
  console.log(`building the data in the page: ${figures.built.toFixed(0)} ms (not the grid's time)`);
  console.log(`first render after the data set is set: ${figures.render.toFixed(1)} ms`);
  console.log(`idle frame (the window's own pace, the anchor): mean ${idle.mean.toFixed(2)} ms`);
  console.log(`page-down scroll step: mean ${paged.mean.toFixed(2)} ms, median ${paged.median.toFixed(2)} ms, p95 ${paged.p95.toFixed(2)} ms → ${(1000 / paged.mean).toFixed(1)} frames per second`);
  console.log(`arrow-key scroll step (one row): mean ${byRow.mean.toFixed(2)} ms, median ${byRow.median.toFixed(2)} ms, p95 ${byRow.p95.toFixed(2)} ms → ${(1000 / byRow.mean).toFixed(1)} frames per second`);
  console.log(`jump scroll step: mean ${jumps.mean.toFixed(2)} ms, median ${jumps.median.toFixed(2)} ms, p95 ${jumps.p95.toFixed(2)} ms → ${(1000 / jumps.mean).toFixed(1)} frames per second`);
  console.log(`scroll step / idle frame: page-down ${(paged.mean / idle.mean).toFixed(2)}, arrow ${(byRow.mean / idle.mean).toFixed(2)}, jump ${(jumps.mean / idle.mean).toFixed(2)}`);
  const staticPaged = stats(figures.staticPaged);
  const staticByRow = stats(figures.staticByRow);
  console.log(`static page of the same cells (anchor): page-down ${staticPaged.mean.toFixed(2)} ms, one row ${staticByRow.mean.toFixed(2)} ms`);
  console.log(`grid step / static step: page-down ${(paged.mean / staticPaged.mean).toFixed(2)}, one row ${(byRow.mean / staticByRow.mean).toFixed(2)}`);
  console.log(`rows in the page at most: ${figures.maxRows}; last row shown at the end: ${figures.lastShown + 1}; scroll height ${figures.scrollHeight} px`);
} finally {
  await session.close();
}
