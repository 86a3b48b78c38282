// The host's memory under bursts the page may send, in the real window of the test build
// (make build-test): a 513 MiB request body; six 500 MiB bodies at once to a command the
// permission set does not grant; four 450 MiB engine requests queued behind a running
// analysis; a 33-byte data piece announcing a 3 GiB frame; and 600 and 2,000 reads of one
// 4 MiB file at once. Prints what each was answered, the time, and the host process's peak
// resident memory sampled during each (the engine child's too where it takes part).
// Run: xvfb-run -a node bench/host_bounds.mjs   (NIMBRA_TEST_BINARY=… measures another build)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession } from '../tests/e2e/driver.mjs';
import { hostPid, sampled, treeMemory } from './measure.mjs';

const ENGINE_URL = "'/ipc/' + encodeURIComponent('plugin:engine|request')";

/** The engine child's peak resident and peak virtual size (MiB), from its own status. */
function enginePeaks(host) {
  const engine = treeMemory(host).find((p) => p.command.startsWith('python'));
  if (!engine) return 'no engine child';
  const status = readFileSync(`/proc/${engine.pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) / 1024;
  return `engine ${engine.pid} peak resident ${field('VmHWM').toFixed(0)} MiB, peak virtual ${field('VmPeak').toFixed(0)} MiB`;
}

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

  // Six bodies of 500 MiB at once to a command nobody is granted, their lengths announced
  // as the page's bridge announces them; one buffer in the page serves all six.
  {
    const { result, peak } = await sampled(host, () =>
      session.evaluate(`(async () => {
        const body = new Uint8Array(500 * 1048576);
        const sent = Array.from({ length: 6 }, () => fetch('/ipc/' + encodeURIComponent('plugin:shell|execute'), {
          method: 'POST',
          headers: { 'Content-Type': 'application/octet-stream', 'X-Body-Length': String(body.byteLength) },
          body,
        }).then((response) => response.status, (error) => String(error)));
        return (await Promise.all(sent)).join(' ');
      })()`),
    );
    console.log(`six 500 MiB bodies at once to a forbidden command: ${result}; host peak ${peak.toFixed(0)} MiB`);
  }

  // A long analysis runs; four 450 MiB requests come behind it; the analysis is stopped and
  // what was queued goes through.
  {
    const rows = 500000;
    const loaded = await session.evaluate(`(async () => {
      const values = Array.from({ length: ${rows} }, (_, i) => (i * 7919) % 1000);
      const request = { id: 900001, kind: 'loadData', payload: { variables: [{ name: 'v', type: 'numeric', label: '', valueLabels: {}, missingValues: [] }], data: { v: values } } };
      const reply = await fetch(${ENGINE_URL}, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(request) });
      return (await reply.json()).ok;
    })()`);
    const { result, peak } = await sampled(host, () =>
      session.evaluate(`(async () => {
        const post = (body, type) => fetch(${ENGINE_URL}, { method: 'POST', headers: { 'Content-Type': type }, body })
          .then(async (response) => {
            const text = await response.text();
            if (response.status !== 200) return response.status + ' ' + text.slice(0, 60);
            return text === 'null' ? 'queued and taken' : JSON.parse(text).host?.key ?? text.slice(0, 60);
          }, (error) => String(error));
        const running = post(JSON.stringify({ id: 900002, kind: 'run', method: 'bootstrap', params: { variables: ['v'], statistic: 'median', resamples: 20000 } }), 'application/json');
        await new Promise((resolve) => setTimeout(resolve, 1500));
        const head = new TextEncoder().encode('{"id":900003,"kind":"pad"}');
        const body = new Uint8Array(450 * 1048576).fill(32);
        body.set(head);
        const queued = Array.from({ length: 4 }, () => post(body, 'application/json'));
        await new Promise((resolve) => setTimeout(resolve, 6000));
        await fetch('/ipc/' + encodeURIComponent('plugin:engine|stop'), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id: 900002 }) });
        const ran = await running;
        return 'analysis: ' + ran + '; queued: ' + (await Promise.all(queued)).join(', ');
      })()`),
    );
    console.log(`four 450 MiB engine requests behind a running analysis (data ${loaded ? 'loaded' : 'not loaded'}): ${result}; host peak ${peak.toFixed(0)} MiB`);
  }

  // Thirty-three bytes: a data piece's prefix and one byte, announcing a whole frame of 3 GiB.
  {
    const engineBefore = enginePeaks(host);
    const { result, peak } = await sampled(host, () =>
      session.evaluate(`(async () => {
        const piece = new Uint8Array(33);
        const view = new DataView(piece.buffer);
        piece.set(new TextEncoder().encode('NBDP'));
        view.setUint32(4, 900004, true);
        view.setUint32(8, 0, true);
        view.setUint32(12, 2, true);
        view.setBigUint64(16, 0n, true);
        view.setBigUint64(24, 3n << 30n, true);
        const response = await fetch(${ENGINE_URL}, { method: 'POST', headers: { 'Content-Type': 'application/octet-stream', 'X-Body-Length': '33' }, body: piece });
        const reply = JSON.parse(await response.text());
        return reply.ok ? 'accepted' : 'refused (' + (reply.host?.key ?? reply.error) + ')';
      })()`),
    );
    console.log(`a 33-byte piece announcing a 3 GiB frame: ${result}; host peak ${peak.toFixed(0)} MiB; before it ${engineBefore}; after it ${enginePeaks(host)}`);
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
