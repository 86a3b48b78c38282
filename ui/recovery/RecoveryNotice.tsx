// The banner above the work area after the window reloaded a lost page.
import { useTranslate } from '../workspace/i18n';
import { NOTICE_KEYS, dismissRecoveryNotice, useRecoveryNotice } from './notice';

export function RecoveryNotice() {
  const t = useTranslate();
  const notice = useRecoveryNotice((s) => s.notice);
  if (!notice) return null;
  const lost = notice.kind === 'lost' || notice.kind === 'resultsOnly';
  return (
    <div
      role="status"
      data-recovery-notice={notice.kind}
      className={`flex shrink-0 items-center gap-3 border-b px-3 py-1.5 text-[13px] ${
        lost ? 'border-amber-300 bg-amber-50 text-amber-900' : 'border-blue-200 bg-blue-50 text-blue-900'
      }`}
    >
      <span className="flex-1">{t(NOTICE_KEYS[notice.kind], { count: notice.dropped })}</span>
      {notice.kind !== 'restoring' && (
        <button type="button" onClick={dismissRecoveryNotice} className="rounded border border-current px-2 py-0.5 text-[12px]">
          {t('recovery.dismiss')}
        </button>
      )}
    </div>
  );
}
