// The cost of a grid cell's number text in the real window's script engine: formatNumber
// (toFixed where it is exact) against the exact expansion it replaces and against bare
// toFixed, the anchor, over the values the grid bench shows, in the same run.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" node bench/format.mjs [calls] [runs]
import { startSession } from '../tests/e2e/driver.mjs';
import { median, ratio } from './measure.mjs';

const calls = Number(process.argv[2] ?? 200_000);
const runs = Number(process.argv[3] ?? 9);

const session = await startSession();
await session.setTimeouts({ script: 600000 });
try {
  await session.waitFor(`!!window.__NIMBRA_TEST__ && !!window.__NIMBRA_TEST__.rounding`);
  const times = await session.evaluate(
    `(([calls, runs]) => {
      const { formatNumber, exactFixedText } = window.__NIMBRA_TEST__.rounding;
      const values = Array.from({ length: calls }, (_, i) => ((i * 7919 + (i % 20) * 104729) % 100000) / 100);
      const ways = {
        formatNumber: (v) => formatNumber(v, 2),
        exact: (v) => exactFixedText(v, 2),
        toFixed: (v) => v.toFixed(2),
      };
      const out = { formatNumber: [], exact: [], toFixed: [] };
      let kept = 0;
      for (let r = 0; r < runs; r++) {
        for (const [name, way] of Object.entries(ways)) {
          const t = performance.now();
          for (let i = 0; i < calls; i++) kept += way(values[i]).length;
          out[name].push(((performance.now() - t) * 1000) / calls);
        }
      }
      out.kept = kept;
      return out;
    })(arguments[0])`,
    [calls, runs],
  );
  const us = (name) => median(times[name]);
  console.log(`${calls.toLocaleString('en-US')} numbers at 2 decimals, ${runs} runs, medians per call in the window's script engine`);
  console.log(`toFixed (the anchor): ${us('toFixed').toFixed(3)} µs`);
  console.log(`formatNumber: ${us('formatNumber').toFixed(3)} µs, ${ratio(us('formatNumber'), us('toFixed'))} × toFixed`);
  console.log(`exact expansion (the former path): ${us('exact').toFixed(3)} µs, ${ratio(us('exact'), us('toFixed'))} × toFixed`);
  console.log(`500 cells, about what a jump refills: formatNumber ${(us('formatNumber') / 2).toFixed(2)} ms, exact expansion ${(us('exact') / 2).toFixed(2)} ms`);
} finally {
  await session.close();
}
