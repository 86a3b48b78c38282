// The host's memory under bursts the page may send, in the real window of the test build
// (make build-test): a 513 MiB request body, and 600 and 2,000 reads of one 4 MiB file at
// once. Prints how many reads were served or told the service is busy, the time, and the
// host process's peak resident memory sampled during each burst.
// Run: xvfb-run -a node bench/host_bounds.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession } from '../tests/e2e/driver.mjs';
import { hostPid, sampled, treeMemory } from './measure.mjs';

const session = await startSession();
try {
  const folder = join(session.scratch, 'data', 'com.nimbra.desktop');
  mkdirSync(folder, { recursive: true });
  const file = join(folder, 'four.bin');
  writeFileSync(file, Buffer.alloc(4 << 20, 7));
  const host = hostPid(session);
  console.log(`host at rest: ${treeMemory(host)[0].rss.toFixed(0)} MiB resident`);

  // The body first, while nothing else has grown the host.
  {
    const { result, peak } = await sampled(host, () =>
      session.evaluate(`window.__NIMBRA_HOST__
        .invoke('plugin:fs|write_file', new Uint8Array(513 * 1048576), { headers: { path: encodeURIComponent(${JSON.stringify(join(folder, 'big.bin'))}), options: '{}' } })
        .then(() => 'written', (error) => String(error))`),
    );
    console.log(`a 513 MiB request body through the bridge: ${result}; host peak ${peak.toFixed(0)} MiB`);
    // Sent past the bridge with its length announced: the host refuses it unread, but the
    // web view has already copied the body into the host's process by then.
    const direct = await sampled(host, () =>
      session.evaluate(`fetch('/ipc/' + encodeURIComponent('plugin:fs|write_file'), {
          method: 'POST',
          headers: { 'Content-Type': 'application/octet-stream', 'X-Body-Length': String(513 * 1048576), path: '%2Fnone' },
          body: new Uint8Array(513 * 1048576),
        }).then(async (response) => response.status + ' ' + (await response.text()))`),
    );
    console.log(`the same body sent past the bridge: ${direct.result}; host peak ${direct.peak.toFixed(0)} MiB`);
  }

  for (const count of [600, 2000]) {
    const { result, peak, seconds } = await sampled(host, () =>
      session.evaluate(`(async () => {
        const reads = Array.from({ length: ${count} }, () =>
          window.__NIMBRA_HOST__.invoke('plugin:fs|read_file', { path: ${JSON.stringify(file)} }).then(
            (bytes) => (bytes.byteLength === 4 << 20 ? 'served' : 'short'),
            (error) => (String(error).includes('busy') ? 'busy' : 'failed'),
          ));
        const counts = {};
        for (const outcome of await Promise.all(reads)) counts[outcome] = (counts[outcome] ?? 0) + 1;
        return counts;
      })()`),
    );
    console.log(`${count} reads of 4 MiB at once: ${JSON.stringify(result)} in ${seconds.toFixed(1)} s; host peak ${peak.toFixed(0)} MiB`);
  }

} finally {
  await session.close();
}
