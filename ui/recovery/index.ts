// The page's recovery copy in the host: kept while the page runs, brought back after the
// window reloaded a lost page. Only inside the desktop host, whose bridge serves it.
import { engineClient } from '../engine/client';
import { hasHostBridge, invoke } from '../host/core';
import { useAppStore } from '../workspace/appStore';
import { WorkspaceKeeper, type HostInvoke } from './keeper';
import { restoreWorkspace } from './restore';

const hostInvoke: HostInvoke = (command, args, options) => invoke(command, args, options);

/** The interface's one keeper; started by `startRecovery`. */
export const workspaceKeeper = new WorkspaceKeeper(hostInvoke, useAppStore);

let started = false;

/** Restores a kept workspace, if the host has one, then keeps the workspace from there on. */
export async function startRecovery(): Promise<void> {
  if (started || !hasHostBridge()) return;
  started = true;
  const adopted = await restoreWorkspace(hostInvoke, useAppStore);
  workspaceKeeper.start(adopted);
  engineClient.kept = workspaceKeeper;
}

export { RecoveryNotice } from './RecoveryNotice';
