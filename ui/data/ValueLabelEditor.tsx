// The modal editor of one variable's value labels: a working list of (value, label) rows.
import { useState } from 'react';
import { ModalFrame } from '../widgets/ModalFrame';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { Variable } from '../workspace/types';
import { dataDeps } from './deps';
import { AddRowButton, RemoveRowButton, useRowListFocus } from './RowList';

interface LabelRow {
  key: number;
  value: string;
  label: string;
}

let rowKey = 0;
const makeRow = (value = '', label = ''): LabelRow => ({ key: (rowKey += 1), value, label });

/** The map the rows give: trimmed non-empty values, labels as typed, the later row winning. */
export function labelsFromRows(rows: readonly { value: string; label: string }[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const row of rows) {
    const value = row.value.trim();
    if (value !== '') map[value] = row.label;
  }
  return map;
}

export function ValueLabelEditor({ variable, onClose }: { variable: Variable; onClose: () => void }) {
  const t = useTranslate();
  const updateVariable = useAppStore((s) => s.updateVariable);
  const [rows, setRows] = useState<LabelRow[]>(() => Object.entries(variable.valueLabels).map(([v, l]) => makeRow(v, l)));
  const { listRef, buttons: focus } = useRowListFocus();
  const edit = (key: number, patch: Partial<LabelRow>) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...patch } : r)));

  const save = () => {
    const error = updateVariable(variable.id, { valueLabels: labelsFromRows(rows) });
    if (error !== undefined) {
      window.alert(error);
      return;
    }
    dataDeps.engine.invalidate();
    onClose();
  };

  const footer = (
    <div className="flex justify-end gap-2">
      <button type="button" onClick={onClose} className="rounded border border-gray-300 px-3 py-1 text-[13px]">
        {t('dialog.cancel')}
      </button>
      <button type="button" onClick={save} className="rounded bg-blue-600 px-3 py-1 text-[13px] text-white">
        {t('var.save')}
      </button>
    </div>
  );

  return (
    <ModalFrame title={t('var.labelEditorTitle', { name: variable.name })} width={520} footer={footer} onClose={onClose}>
      <div ref={listRef} className="flex max-h-[18rem] flex-col gap-1.5 overflow-auto">
        {rows.map((row) => (
          <div key={row.key} data-row-item className="flex items-center gap-2 text-[13px]">
            <input
              value={row.value}
              placeholder={t('var.valuePlaceholder')}
              onChange={(e) => edit(row.key, { value: e.target.value })}
              className="w-24 rounded border border-gray-300 px-1.5 py-0.5"
            />
            <span>=</span>
            <input
              value={row.label}
              placeholder={t('var.labelPlaceholder')}
              onChange={(e) => edit(row.key, { label: e.target.value })}
              className="min-w-0 flex-1 rounded border border-gray-300 px-1.5 py-0.5"
            />
            <RemoveRowButton focus={focus} label={t('var.deleteValueLabel')} onRemove={() => setRows((rs) => rs.filter((r) => r.key !== row.key))} />
          </div>
        ))}
      </div>
      <AddRowButton focus={focus} text={t('var.addValueLabel')} onAdd={() => setRows((rs) => [...rs, makeRow()])} />
    </ModalFrame>
  );
}
