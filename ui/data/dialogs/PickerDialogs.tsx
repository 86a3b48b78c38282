// The dialogs built on the two-list picker: impute (through the engine) and aggregate.
import { useState } from 'react';
import { VariablePicker } from '../../widgets/VariablePicker';
import { useAppStore } from '../../workspace/appStore';
import { getLocale, useTranslate } from '../../workspace/i18n';
import { appendExportColumns, type Dataset } from '../../workspace/model';
import { commitDataChange, dataDeps } from '../deps';
import { expressionVariables } from '../expression';
import { AGGREGATE_FUNCTIONS, aggregateDataset, type AggregateFunction } from '../operations';
import { DataDialogFrame, Field, Hint, inputClass } from '../../widgets/DataDialogFrame';
import { messageOf } from '../../workspace/errors';

export const IMPUTE_METHODS = ['mean', 'median', 'mode', 'regression', 'mice'] as const;
type ImputeMethod = (typeof IMPUTE_METHODS)[number];

function PickerField({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div>
      <div className="mb-1 text-[12px] font-medium text-slate-700">{label}</div>
      {children}
    </div>
  );
}

export function ImputeDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const [names, setNames] = useState<string[]>([]);
  const [method, setMethod] = useState<ImputeMethod>('mean');
  const [suffix, setSuffix] = useState('_imp');
  const [error, setError] = useState('');
  const [working, setWorking] = useState(false);

  const apply = async () => {
    if (names.length === 0) return setError(t('impute.needVar'));
    setError('');
    setWorking(true);
    try {
      // The whole data set: no filter, split or weights apply here.
      const revision = useAppStore.getState().dataRevision;
      const result = await dataDeps.engine.runOn(dataset, revision, 'impute', {
        variables: names,
        method,
        suffix: suffix.trim() === '' ? '_imp' : suffix,
        _locale: getLocale(),
      });
      if (!result.exports || result.exports.length === 0) throw new Error(t('impute.noExport'));
      const written = appendExportColumns(dataset, result.exports);
      commitDataChange(t('op.impute', { time: dataDeps.timeOfDay(), names: written.join(', '), method: t(`impute.opt.${method}`) }));
      close();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setWorking(false);
    }
  };

  return (
    <DataDialogFrame
      title={t('impute.title')}
      width={620}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: working ? t('dialog.computing') : t('impute.apply'), onClick: () => void apply(), disabled: working }}
    >
      <PickerField label={t('impute.variables')}>
        <VariablePicker variables={dataset.variables} selected={names} onChange={setNames} accept={['numeric']} />
      </PickerField>
      <div className="flex gap-3">
        <div className="flex-1">
          <Field label={t('impute.method')}>
            <select value={method} onChange={(e) => setMethod(e.target.value as ImputeMethod)} className={inputClass}>
              {IMPUTE_METHODS.map((m) => (
                <option key={m} value={m}>
                  {t(`impute.opt.${m}`)}
                </option>
              ))}
            </select>
          </Field>
        </div>
        <div className="flex-1">
          <Field label={t('impute.suffix')}>
            <input value={suffix} onChange={(e) => setSuffix(e.target.value)} className={inputClass} />
          </Field>
        </div>
      </div>
      <Hint>{t('impute.hint')}</Hint>
    </DataDialogFrame>
  );
}

/** Whether a filter text still reads only variables of the given names. */
function filterFits(expression: string, names: ReadonlySet<string>): boolean {
  try {
    return expressionVariables(expression).every((n) => names.has(n));
  } catch {
    return false;
  }
}

export function AggregateDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const [groups, setGroups] = useState<string[]>([]);
  const [values, setValues] = useState<string[]>([]);
  const [fn, setFn] = useState<AggregateFunction>('mean');
  const [error, setError] = useState('');

  const apply = () => {
    let result: Dataset;
    try {
      result = aggregateDataset(dataset, groups, values, fn);
    } catch (e) {
      return setError(messageOf(e));
    }
    const store = useAppStore.getState();
    store.setDataset(result, t('aggregate.datasetName'));
    commitDataChange(t('op.aggregate', { time: dataDeps.timeOfDay(), groups: groups.join(t('list.separator')), rows: result.rowCount }));
    // A setting that names a variable the new data set lacks would select nothing: clear it.
    const names = new Set(result.variables.map((v) => v.name));
    const { filterExpression, splitVariable, weightVariable } = useAppStore.getState();
    if (filterExpression !== null && !filterFits(filterExpression, names)) {
      store.setFilter(null);
      store.bumpRevision(t('op.filterClear', { time: dataDeps.timeOfDay() }));
    }
    if (splitVariable !== null && !names.has(splitVariable)) {
      store.setSplit(null);
      store.bumpRevision(t('op.splitClear', { time: dataDeps.timeOfDay() }));
    }
    if (weightVariable !== null && !names.has(weightVariable)) {
      store.setWeight(null);
      store.bumpRevision(t('op.weightClear', { time: dataDeps.timeOfDay() }));
    }
    close();
  };

  return (
    <DataDialogFrame
      title={t('aggregate.title')}
      width={680}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: t('aggregate.apply'), onClick: apply }}
    >
      <PickerField label={t('aggregate.groupVars')}>
        <VariablePicker variables={dataset.variables} selected={groups} onChange={setGroups} />
      </PickerField>
      <PickerField label={t('aggregate.valueVars')}>
        <VariablePicker variables={dataset.variables} selected={values} onChange={setValues} accept={['numeric']} />
      </PickerField>
      <Field label={t('aggregate.func')}>
        <select value={fn} onChange={(e) => setFn(e.target.value as AggregateFunction)} className={`${inputClass} w-fit`}>
          {AGGREGATE_FUNCTIONS.map((f) => (
            <option key={f} value={f}>
              {t(`aggregate.fn.${f}`)}
            </option>
          ))}
        </select>
      </Field>
      <Hint>{t('aggregate.hint')}</Hint>
    </DataDialogFrame>
  );
}
