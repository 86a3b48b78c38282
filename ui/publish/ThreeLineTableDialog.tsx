// The three-line table of one stored result, edited in place and exported as PNG or Word.
// The edits live only while the dialog is open; the stored result never changes.
import { useRef, useState } from 'react';
import type { ResultRecord } from '../workspace/types';
import { useTranslate } from '../workspace/i18n';
import { ModalFrame } from '../widgets/ModalFrame';
import { buildThreeLineTable, type ThreeLineTable } from './threeLine';
import { ThreeLineTableView } from './ThreeLineTableView';
import { threeLineDocxBlob } from './docx';
import { exportElementPng } from './png';
import { fileNameFor, saveBlob } from './save';

function reasonOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export function ThreeLineTableDialog({ record, onClose }: { record: ResultRecord; onClose: () => void }) {
  const t = useTranslate();
  const [table, setTable] = useState<ThreeLineTable>(() => buildThreeLineTable(record.result));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const box = useRef<HTMLDivElement>(null);

  async function run(action: () => Promise<void>) {
    setBusy(true);
    setError('');
    try {
      await action();
    } catch (failure) {
      setError(t('threeLine.exportFailed', { reason: reasonOf(failure) }));
    } finally {
      setBusy(false);
    }
  }

  const exportPng = () =>
    run(async () => {
      if (!box.current) throw new Error(t('threeLine.pngEmpty'));
      await exportElementPng(box.current, fileNameFor(table.title, '.png'));
    });
  const exportWord = () => run(async () => saveBlob(await threeLineDocxBlob(table), fileNameFor(table.title, '.docx')));

  const footer = (
    <div className="flex items-start justify-between gap-4">
      <div className="text-xs text-slate-500">
        <div>{t('threeLine.hint')}</div>
        {error && (
          <div role="alert" className="mt-1 text-red-600">
            {error}
          </div>
        )}
      </div>
      <div className="flex shrink-0 gap-2">
        <button type="button" disabled={busy} onClick={exportPng} className="rounded border border-slate-300 px-3 py-1 text-sm hover:bg-slate-50 disabled:opacity-50">
          {t('threeLine.exportPng')}
        </button>
        <button type="button" disabled={busy} onClick={exportWord} className="rounded bg-blue-600 px-3 py-1 text-sm text-white hover:bg-blue-700 disabled:opacity-50">
          {t('threeLine.exportWord')}
        </button>
      </div>
    </div>
  );

  return (
    <ModalFrame title={t('threeLine.dialogTitle')} onClose={onClose} footer={footer} panelClassName="w-[860px] max-h-[88vh]">
      <div ref={box} data-testid="three-line-box" className="overflow-x-auto rounded border border-slate-200 bg-white p-4">
        <ThreeLineTableView table={table} onChange={setTable} />
      </div>
    </ModalFrame>
  );
}
