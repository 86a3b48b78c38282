// A small panel over the window while a data file is being read, with how far it has got.
import { useTranslate } from '../workspace/i18n';
import { useImportProgress } from './progress';

export function ImportProgress() {
  const t = useTranslate();
  const fileName = useImportProgress((s) => s.fileName);
  const fraction = useImportProgress((s) => s.fraction);
  if (fileName === null) return null;
  const percent = Math.round(fraction * 100);
  return (
    <div className="fixed inset-0 z-[1100] flex items-center justify-center bg-black/20">
      <div role="status" data-import-progress={percent} className="w-[360px] rounded-lg bg-white px-4 py-3 shadow-xl">
        <div className="mb-2 truncate text-[13px]">{t('import.reading', { name: fileName })}</div>
        <div className="h-2 w-full overflow-hidden rounded bg-slate-200">
          <div className="h-full bg-blue-600 transition-[width]" style={{ width: `${percent}%` }} />
        </div>
        <div className="mt-1 text-right text-[12px] text-slate-500">{percent}%</div>
      </div>
    </div>
  );
}
