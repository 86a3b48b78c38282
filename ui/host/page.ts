// What the page offers the features: a blocking message box, the test of being inside the
// desktop host, a page that opens apart from this one, the time of day for log lines, and
// the manual or the tutorial.
import { useAppStore } from '../workspace/appStore';
import { localTimeOfDay } from '../workspace/dateTime';
import { hasHostBridge } from './core';

export const MANUAL_PAGE = 'help.html';

/** What the dispatcher needs of the page. */
export interface ShellEnvironment {
  /** A blocking message box; inside the host the page's alert becomes a native one. */
  showMessage(text: string): void;
  hasHostBridge(): boolean;
  /** Opens a page in a new browsing context that cannot reach back to this one. */
  openDetached(url: string): void;
  timeOfDay(): string;
}

export const pageEnvironment: ShellEnvironment = {
  showMessage: (text) => window.alert(text),
  hasHostBridge,
  openDetached: (url) => {
    window.open(url, '_blank', 'noopener,noreferrer');
  },
  timeOfDay: localTimeOfDay,
};

/** The tutorial view inside the host; in a plain browser the manual page. */
export function openHelpOrTutorial(env: ShellEnvironment = pageEnvironment): void {
  if (env.hasHostBridge()) useAppStore.getState().openTutorial();
  else env.openDetached(MANUAL_PAGE);
}
