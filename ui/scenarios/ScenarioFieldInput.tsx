// One input of a scenario, drawn by its kind; a hidden field is not drawn.
import { NumberInput } from '../analysis/NumberInput';
import { VariablePicker } from '../analysis/VariablePicker';
import type { Dataset } from '../workspace/model';
import { useTranslate } from '../workspace/i18n';
import { isFieldShown } from './registry';
import type { ScenarioInputField, ScenarioValues } from './types';

export interface ScenarioFieldInputProps {
  field: ScenarioInputField;
  values: ScenarioValues;
  dataset: Dataset | null;
  onChange: (key: string, value: unknown) => void;
}

const Required = () => <span className="ml-0.5 text-red-600">*</span>;

export function ScenarioFieldInput({ field, values, dataset, onChange }: ScenarioFieldInputProps) {
  const t = useTranslate();
  if (!isFieldShown(field, values)) return null;
  const label = t(field.labelKey);
  const value = values[field.key];
  switch (field.kind) {
    case 'variable': {
      const selected = Array.isArray(value) ? value.map(String) : typeof value === 'string' && value !== '' ? [value] : [];
      return (
        <div>
          <div className="mb-1 text-[12px] font-medium">
            {label}
            {field.required && <Required />}
          </div>
          <VariablePicker
            variables={dataset?.variables ?? []}
            selected={selected}
            accept={field.accept}
            multi={field.multi}
            onChange={(names) => onChange(field.key, field.multi ? names : (names[0] ?? ''))}
          />
        </div>
      );
    }
    case 'confirm':
    case 'checkbox':
      return (
        <label className="flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={Boolean(value)} onChange={(e) => onChange(field.key, e.target.checked)} />
          <span>
            {label}
            {field.kind === 'confirm' && <Required />}
          </span>
        </label>
      );
    case 'select':
      return (
        <label className="flex items-center gap-2 text-[13px]">
          {label}
          <select
            className="rounded border border-gray-300 px-1 py-0.5"
            value={typeof value === 'string' && value !== '' ? value : field.default}
            onChange={(e) => onChange(field.key, e.target.value)}
          >
            {field.options.map((o) => (
              <option key={o.value} value={o.value}>
                {t(o.labelKey)}
              </option>
            ))}
          </select>
        </label>
      );
    case 'number':
      return (
        <NumberInput
          label={label}
          value={value}
          fallback={field.default}
          min={field.min}
          max={field.max}
          step={field.step}
          widthClass="w-[7rem]"
          onChange={(v) => onChange(field.key, v)}
        />
      );
  }
}
