// The data tab: the value-label switch, the size line and the grid.
import { useState } from 'react';
import { useTranslate } from '../workspace/i18n';
import type { Dataset } from '../workspace/model';
import { DataGrid } from './DataGrid';

export function DataView({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const [showLabels, setShowLabels] = useState(true);
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex shrink-0 items-center gap-4 border-b border-slate-200 px-3 py-1.5 text-[12px] text-slate-600">
        <label className="flex items-center gap-1.5">
          <input type="checkbox" checked={showLabels} onChange={(e) => setShowLabels(e.target.checked)} />
          {t('data.showLabels')}
        </label>
        <span data-testid="data-size">{t('data.rowsCols', { rows: dataset.rowCount, cols: dataset.columnCount })}</span>
      </div>
      <div className="min-h-0 flex-1">
        <DataGrid dataset={dataset} showLabels={showLabels} />
      </div>
    </div>
  );
}
