// The root view: the main layout with the command callback, and the one start-up effect.
import { useEffect, useRef } from 'react';
import { engineClient } from '../engine/client';
import { getLocale } from '../workspace/i18n';
import { useSettingsStore } from '../workspace/settingsStore';
import { dispatchCommand } from './dispatch';
import { MainLayout } from './MainLayout';

/** Hands a command to the dispatcher without waiting; the dispatcher reports its own failures. */
export function runCommand(commandId: string): void {
  dispatchCommand(commandId).catch((error: unknown) => console.error(error));
}

export function AppRoot() {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    // A saved English setting replaces the start page's zh-CN, and every later change of
    // the language, by whatever path, marks the page too.
    document.documentElement.lang = getLocale();
    useSettingsStore.subscribe((state, previous) => {
      if (state.locale !== previous.locale) document.documentElement.lang = state.locale;
    });
    engineClient.start();
  }, []);
  return <MainLayout onCommand={runCommand} />;
}
