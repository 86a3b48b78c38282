// The web view's profile across a restart: it lives in the local-data folder named by the
// identifier, keeps local storage, and stays out of the page's file-system reach. Two
// sessions one after the other on the same scratch folders, since the restart is the point.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { removeScratch, startSession } from './driver.mjs';

test('local storage survives a restart and the profile folder stays out of reach', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'nimbra-profile-'));
  const appData = join(scratch, 'data', 'com.nimbra.desktop');
  const profile = join(appData, 'EBWebView');
  let session;
  try {
    session = await startSession({ scratch });
    await session.execute(`localStorage.setItem('nimbra-restart-probe', '衡析 kept'); return true;`);

    // The profile is in the application's own data folder, which is in scope; the profile is not.
    assert.ok(existsSync(profile), profile);
    mkdirSync(join(appData, 'x'));
    writeFileSync(join(profile, 'probe.txt'), 'profile');
    writeFileSync(join(appData, 'notes.txt'), 'notes');
    const inProfile = await session.invoke('plugin:fs|read_file', { path: join(profile, 'probe.txt') });
    assert.equal(inProfile.ok, false);
    assert.match(inProfile.error, /not allowed/);
    const viaDotDot = await session.invoke('plugin:fs|read_file', { path: join(appData, 'x', '..', 'EBWebView', 'probe.txt') });
    assert.equal(viaDotDot.ok, false);
    const own = await session.invoke('plugin:fs|read_file', { path: join(appData, 'notes.txt') });
    assert.deepEqual(own, { ok: true, value: [...Buffer.from('notes')] });
    await session.close();

    session = await startSession({ scratch });
    assert.equal(await session.execute(`return localStorage.getItem('nimbra-restart-probe');`), '衡析 kept');
  } finally {
    await session?.close();
    await removeScratch(scratch);
  }
});
