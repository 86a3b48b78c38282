// One input of a scenario, drawn by its kind; a hidden field is not drawn.
import { NumberInput } from '../widgets/NumberInput';
import { numberProblem } from '../widgets/numberBox';
import { Required, SelectField, VariableField } from '../widgets/FieldControls';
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

export function ScenarioFieldInput({ field, values, dataset, onChange }: ScenarioFieldInputProps) {
  const t = useTranslate();
  if (!isFieldShown(field, values)) return null;
  const label = t(field.labelKey);
  const value = values[field.key];
  switch (field.kind) {
    case 'variable': {
      const selected = Array.isArray(value) ? value.map(String) : typeof value === 'string' && value !== '' ? [value] : [];
      return (
        <VariableField
          label={label}
          required={field.required}
          variables={dataset?.variables ?? []}
          selected={selected}
          accept={field.accept}
          multi={field.multi}
          onChange={(v) => onChange(field.key, v)}
        />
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
        <SelectField
          label={label}
          value={typeof value === 'string' && value !== '' ? value : field.default}
          options={field.options}
          t={t}
          onChange={(v) => onChange(field.key, v)}
        />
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
          problem={numberProblem(field, value, t)}
          onChange={(v) => onChange(field.key, v)}
        />
      );
  }
}
