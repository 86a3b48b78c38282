// A panel over the window while a data file is being read: how much has been read, and a
// Cancel that stops the import and leaves the open data set as it was. The panel holds the
// keyboard: Cancel has the focus, and Escape also cancels.
import { useRef, type KeyboardEvent } from 'react';
import { useKeyboardHold } from '../widgets/ModalFrame';
import { useTranslate } from '../workspace/i18n';
import { sizeText, useImportProgress } from './progress';

export function ImportProgress() {
  const fileName = useImportProgress((s) => s.fileName);
  return fileName === null ? null : <ImportPanel fileName={fileName} />;
}

function ImportPanel({ fileName }: { fileName: string }) {
  const t = useTranslate();
  const { phase, bytesRead, totalBytes, fraction, cancel } = useImportProgress();
  const panel = useRef<HTMLDivElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  // Above any dialog it was opened from (the merge dialog's file).
  useKeyboardHold(panel, () => cancelButton.current ?? undefined);

  const percent = fraction === null ? null : Math.round(fraction * 100);
  const figure =
    phase === 'parse'
      ? t('import.parsing')
      : totalBytes === null
        ? t('import.readOpen', { read: sizeText(bytesRead) })
        : t('import.readOf', { read: sizeText(bytesRead), total: sizeText(totalBytes) });
  const title = t('import.reading', { name: fileName });

  const onKeyDown = (event: KeyboardEvent) => {
    // Nothing behind the panel takes keys while a file is read.
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      cancel?.();
    } else if (event.key === 'Tab') {
      event.preventDefault();
    }
  };

  return (
    <div className="fixed inset-0 z-[1100] flex items-center justify-center bg-black/20" onKeyDown={onKeyDown}>
      <div ref={panel} tabIndex={-1} role="dialog" aria-modal="true" aria-label={title} className="w-[380px] rounded-lg bg-white px-4 py-3 shadow-xl outline-none">
        <div className="mb-2 truncate text-[13px]">{title}</div>
        <div role="status" data-import-progress={percent ?? ''} data-import-phase={phase}>
          <div className="h-2 w-full overflow-hidden rounded bg-slate-200">
            <div
              className={`h-full bg-blue-600 transition-[width] ${percent === null ? 'animate-pulse' : ''}`}
              style={{ width: `${percent ?? 100}%` }}
            />
          </div>
          <div className="mt-1 flex justify-between text-[12px] text-slate-500">
            <span data-import-figure>{figure}</span>
            <span>{percent === null ? '' : `${percent}%`}</span>
          </div>
        </div>
        <div className="mt-3 flex justify-end">
          <button
            ref={cancelButton}
            type="button"
            data-action="cancel-import"
            className="rounded border border-slate-300 px-3 py-1 text-[13px] hover:bg-slate-100 focus:outline-none focus:ring-2 focus:ring-blue-500"
            onClick={() => cancel?.()}
          >
            {t('dialog.cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}
