// The live wiring of the runner and the script replay: the one engine client, the
// application store, the interface's dictionaries and the clock. Tests pass their own.
import { engineClient } from '../engine/client';
import { useAppStore } from '../workspace/appStore';
import { getLocale, translate } from '../workspace/i18n';
import type { RunnerDeps, ScriptDeps } from './deps';
import { localTimeOfDay } from '../workspace/dateTime';

function showMessageBox(text: string): void {
  // The host takes over the page's alert box and shows it as a native message box.
  window.alert(text);
}

export function defaultRunnerDeps(): RunnerDeps {
  return { engine: engineClient, store: useAppStore, translate, getLocale, now: Date.now, timeOfDay: localTimeOfDay };
}

export function defaultScriptDeps(): ScriptDeps {
  return { engine: engineClient, store: useAppStore, translate, getLocale, now: Date.now, showMessage: showMessageBox };
}
