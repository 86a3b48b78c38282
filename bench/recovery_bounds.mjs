// The host's memory when the page keeps a workspace record near the host's 256 MiB bound, in
// the real window of the test build (make build-test): a 257 MiB record, refused, against a
// 255 MiB one, kept, each sent through the bridge by a fresh program. Prints the host
// process's resident memory at rest and its peak during the send (sampled every 20 ms), the
// growth of each, and the refused record's growth as a share of the kept one's; the median
// of three runs of each.
// Run: xvfb-run -a node bench/recovery_bounds.mjs
import { startSession } from '../tests/e2e/driver.mjs';
import { hostPid, sampled, treeMemory } from './measure.mjs';

const RUNS = 3;
const MiB = 1048576;

/** One fresh program keeps a record of `size` MiB: its answer, the host at rest and at its peak. */
async function keepRecord(size) {
  const session = await startSession();
  try {
    const host = hostPid(session);
    const rest = treeMemory(host)[0].rss;
    const { result: answer, peak } = await sampled(host, async () => {
      const answer = await session.evaluate(`(() => {
        const record = new Uint8Array(${size * MiB}).fill(0x20);
        record[0] = 0x7b;
        record[record.length - 1] = 0x7d;
        return window.__NIMBRA_HOST__.invoke('plugin:recovery|keep_record', record).then(() => 'kept', (error) => String(error));
      })()`);
      // The host lets go of what it read a moment after it answers.
      await new Promise((resolve) => setTimeout(resolve, 200));
      return answer;
    });
    return { answer, rest, peak: Math.max(peak, rest) };
  } finally {
    await session.close();
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const figures = {};
for (const size of [257, 255]) {
  const runs = [];
  for (let run = 0; run < RUNS; run++) runs.push(await keepRecord(size));
  const growth = median(runs.map((r) => r.peak - r.rest));
  figures[size] = growth;
  console.log(
    `a ${size} MiB record: ${runs[0].answer}; host at rest ${median(runs.map((r) => r.rest)).toFixed(0)} MiB, ` +
      `peak ${median(runs.map((r) => r.peak)).toFixed(0)} MiB, growth ${growth.toFixed(0)} MiB (median of ${RUNS})`,
  );
}
console.log(`the refused record's growth is ${((figures[257] / figures[255]) * 100).toFixed(0)}% of the kept one's`);
