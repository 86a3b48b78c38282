// The variables tab: one row per variable, each attribute edited in place.
import { useState } from 'react';
import { useAppStore } from '../workspace/appStore';
import { useTranslate } from '../workspace/i18n';
import type { Dataset } from '../workspace/model';
import type { MeasureLevel, Variable, VariablePatch, VariableType } from '../workspace/types';
import { commitDataChange, dataDeps } from './deps';
import { missingCodesError, readMissingCodes } from './format';
import { InlineEditCell } from './InlineEditCell';
import { ValueLabelEditor } from './ValueLabelEditor';

export const VARIABLE_TYPE_OPTIONS: readonly { value: VariableType; key: string }[] = [
  { value: 'numeric', key: 'type.numeric' },
  { value: 'string', key: 'type.string' },
  { value: 'date', key: 'type.date' },
];

export const MEASURE_OPTIONS: readonly { value: MeasureLevel; key: string }[] = [
  { value: 'nominal', key: 'measure.nominal' },
  { value: 'ordinal', key: 'measure.ordinal' },
  { value: 'scale', key: 'measure.scale' },
];

/** The decimals kept from a typed entry: a whole number from 0 to 15; empty or unreadable is 0. */
export function readDecimals(text: string): number {
  const value = Number(text.trim());
  if (text.trim() === '' || !Number.isFinite(value)) return 0;
  return Math.min(15, Math.max(0, Math.trunc(value)));
}

function OptionSelect<V extends string>({ label, value, options, onChange }: {
  label: string;
  value: V;
  options: readonly { value: V; key: string }[];
  onChange: (value: V) => void;
}) {
  const t = useTranslate();
  return (
    <select
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value as V)}
      className="rounded border border-transparent bg-transparent px-1 py-0.5 hover:border-slate-200 focus:border-blue-400 focus:outline-none"
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {t(o.key)}
        </option>
      ))}
    </select>
  );
}

const HEADERS = ['var.name', 'var.type', 'var.label', 'var.valueLabels', 'var.missing', 'var.measure', 'var.decimals'];

export function VariableView({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const updateVariable = useAppStore((s) => s.updateVariable);
  // Subscribed so every revision draws the edited records again.
  useAppStore((s) => s.dataRevision);
  const [editing, setEditing] = useState<string | null>(null);

  const apply = (variable: Variable, patch: VariablePatch): boolean => {
    const error = updateVariable(variable.id, patch);
    if (error !== undefined) {
      window.alert(error);
      return false;
    }
    dataDeps.engine.invalidate();
    return true;
  };

  const editingVariable = dataset.variables.find((v) => v.id === editing);

  return (
    <div className="h-full overflow-auto">
      <table className="stat-table w-full">
        <thead>
          <tr>
            {HEADERS.map((key, i) => (
              <th key={key} className={`text-left ${i === 0 ? 'sticky left-0 z-10' : ''}`}>
                {t(key)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {dataset.variables.map((v) => (
            <tr key={v.id} data-variable={v.name}>
              <td className="sticky left-0 z-[1] min-w-[9rem] bg-white">
                <InlineEditCell value={v.name} label={t('var.name')} onCommit={(text) => apply(v, { name: text })} />
              </td>
              <td>
                <OptionSelect label={t('var.type')} value={v.type} options={VARIABLE_TYPE_OPTIONS} onChange={(type) => apply(v, { type })} />
              </td>
              <td className="min-w-[10rem]">
                <InlineEditCell value={v.label} label={t('var.label')} onCommit={(text) => apply(v, { label: text })} />
              </td>
              <td>
                <button type="button" onClick={() => setEditing(v.id)} className="rounded border border-slate-300 px-2 py-0.5 text-[12px] hover:bg-slate-50">
                  {t('var.edit', { n: Object.keys(v.valueLabels).length })}
                </button>
              </td>
              <td className="min-w-[10rem]">
                <InlineEditCell
                  value={v.missingValues.join(', ')}
                  label={t('var.missing')}
                  title={t('var.missingTip')}
                  onCommit={(text) => {
                    const { codes, unreadable } = readMissingCodes(text);
                    const refused = missingCodesError(unreadable, t);
                    // Pieces that are not numbers keep the declared codes as they were.
                    if (refused !== undefined) return window.alert(refused);
                    apply(v, { missingValues: codes });
                    // Whatever the patch answered, declared codes become missing at once.
                    if (dataset.normalizeMissing() > 0) commitDataChange(null);
                  }}
                />
              </td>
              <td>
                <OptionSelect label={t('var.measure')} value={v.measure} options={MEASURE_OPTIONS} onChange={(measure) => apply(v, { measure })} />
              </td>
              <td className="w-20">
                <InlineEditCell value={v.decimals} kind="number" label={t('var.decimals')} onCommit={(text) => apply(v, { decimals: readDecimals(text) })} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {editingVariable && <ValueLabelEditor key={editingVariable.id} variable={editingVariable} onClose={() => setEditing(null)} />}
    </div>
  );
}
