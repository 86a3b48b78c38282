// The one sentence that says the window's page was lost and what came back.
import { create } from 'zustand';

export type RecoveryNoticeKind = 'restoring' | 'restored' | 'restoredSome' | 'resultsOnly' | 'lost';

export interface RecoveryNotice {
  kind: RecoveryNoticeKind;
  /** Results too large to keep ('restoredSome'). */
  dropped: number;
}

export const useRecoveryNotice = create<{ notice: RecoveryNotice | null }>()(() => ({ notice: null }));

export function showRecoveryNotice(kind: RecoveryNoticeKind, dropped = 0): void {
  useRecoveryNotice.setState({ notice: { kind, dropped } });
}

export function dismissRecoveryNotice(): void {
  useRecoveryNotice.setState({ notice: null });
}

export const NOTICE_KEYS: Record<RecoveryNoticeKind, string> = {
  restoring: 'recovery.restoring',
  restored: 'recovery.restored',
  restoredSome: 'recovery.restoredSome',
  resultsOnly: 'recovery.resultsOnly',
  lost: 'recovery.lost',
};
