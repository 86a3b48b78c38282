// The dialogs that choose variables from drop-downs: missing values, sort, split, weight.
import { useState } from 'react';
import { useAppStore } from '../../workspace/appStore';
import { useTranslate } from '../../workspace/i18n';
import type { Dataset } from '../../workspace/model';
import type { Variable } from '../../workspace/types';
import { commitDataChange, dataDeps } from '../deps';
import { missingCodesError, readMissingCodes } from '../format';
import { AddRowButton, RemoveRowButton, useRowListFocus } from '../RowList';
import { DataDialogFrame, Field, Hint, inputClass, variableOptionText } from '../../widgets/DataDialogFrame';

function VariableOptions({ variables }: { variables: readonly Variable[] }) {
  return (
    <>
      {variables.map((v) => (
        <option key={v.id} value={v.name}>
          {variableOptionText(v)}
        </option>
      ))}
    </>
  );
}

export function MissingValuesDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const updateVariable = useAppStore((s) => s.updateVariable);
  const [name, setName] = useState(dataset.variables[0]?.name ?? '');
  const [codes, setCodes] = useState('');
  const [error, setError] = useState('');
  const variable = dataset.getVariable(name);

  const apply = () => {
    if (!variable) return setError(t('err.required', { label: t('missing.variable') }));
    const { codes: list, unreadable } = readMissingCodes(codes);
    const refused = missingCodesError(unreadable, t);
    if (refused !== undefined) return setError(refused);
    const failure = updateVariable(variable.id, { missingValues: list });
    if (failure !== undefined) return setError(failure);
    const n = dataset.normalizeMissing();
    commitDataChange(t('op.missing', { time: dataDeps.timeOfDay(), name: variable.name, codes: list.join(', '), n }));
    close();
  };

  return (
    <DataDialogFrame
      title={t('missing.title')}
      width={560}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: t('missing.apply'), onClick: apply }}
    >
      <Field label={t('missing.variable')}>
        <select value={name} onChange={(e) => setName(e.target.value)} className={inputClass}>
          <VariableOptions variables={dataset.variables} />
        </select>
      </Field>
      <Field label={t('missing.codes')}>
        <input value={codes} placeholder={t('missing.codesPh')} onChange={(e) => setCodes(e.target.value)} className={inputClass} />
      </Field>
      <Hint>
        {t('missing.hint')}
        {variable && variable.missingValues.length > 0 && t('missing.current', { codes: variable.missingValues.join(', ') })}
      </Hint>
    </DataDialogFrame>
  );
}

interface SortKeyDraft {
  key: number;
  name: string;
  ascending: boolean;
}

let nextSortKey = 0;
const emptySortKey = (): SortKeyDraft => ({ key: (nextSortKey += 1), name: '', ascending: true });

export function SortCasesDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const [keys, setKeys] = useState([emptySortKey()]);
  const { listRef, buttons: focus } = useRowListFocus();
  const [error, setError] = useState('');
  const edit = (key: number, patch: Partial<SortKeyDraft>) => setKeys((ks) => ks.map((k) => (k.key === key ? { ...k, ...patch } : k)));

  const apply = () => {
    const chosen = keys.filter((k) => k.name !== '');
    if (chosen.length === 0) return setError(t('sort.needKey'));
    dataset.sortBy(chosen.map((k) => ({ name: k.name, ascending: k.ascending })));
    const text = chosen.map((k) => `${k.name} ${k.ascending ? '↑' : '↓'}`).join(', ');
    commitDataChange(t('op.sort', { time: dataDeps.timeOfDay(), keys: text }));
    close();
  };

  return (
    <DataDialogFrame
      title={t('sort.title')}
      width={560}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: t('sort.apply'), onClick: apply }}
    >
      <div ref={listRef} className="flex flex-col gap-3">
        {keys.map((k) => (
          <div key={k.key} className="flex items-center gap-2" data-sort-key data-row-item>
            <select aria-label={t('sort.selectVar')} value={k.name} onChange={(e) => edit(k.key, { name: e.target.value })} className={`${inputClass} flex-1`}>
              <option value="">{t('sort.selectVar')}</option>
              <VariableOptions variables={dataset.variables} />
            </select>
            <select
              aria-label={t('sort.ascending')}
              value={k.ascending ? 'asc' : 'desc'}
              onChange={(e) => edit(k.key, { ascending: e.target.value === 'asc' })}
              className={inputClass}
            >
              <option value="asc">{t('sort.ascending')}</option>
              <option value="desc">{t('sort.descending')}</option>
            </select>
            <RemoveRowButton focus={focus} label={t('sort.removeKey')} onRemove={() => setKeys((ks) => ks.filter((x) => x.key !== k.key))} />
          </div>
        ))}
      </div>
      <AddRowButton focus={focus} text={t('sort.addKey')} onAdd={() => setKeys((ks) => [...ks, emptySortKey()])} />
    </DataDialogFrame>
  );
}

/** Split and weight: one drop-down with a "none" entry, Clear in the place of Cancel. */
function SettingDialog({ family, variables, current, set }: {
  family: 'split' | 'weight';
  variables: readonly Variable[];
  current: string | null;
  set: (name: string | null) => void;
}) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const bumpRevision = useAppStore((s) => s.bumpRevision);
  const [name, setName] = useState(current !== null && variables.some((v) => v.name === current) ? current : '');

  const clear = () => {
    set(null);
    bumpRevision(t(`op.${family}Clear`, { time: dataDeps.timeOfDay() }));
    close();
  };
  const apply = () => {
    if (name === '') return;
    set(name);
    bumpRevision(t(`op.${family}`, { time: dataDeps.timeOfDay(), name }));
    close();
  };

  return (
    <DataDialogFrame
      title={t(`${family}.title`)}
      width={560}
      error=""
      secondary={{ label: t(`${family}.clear`), onClick: clear }}
      primary={{ label: t(`${family}.apply`), onClick: apply, disabled: name === '' }}
    >
      <Field label={t(`${family}.variable`)}>
        <select value={name} onChange={(e) => setName(e.target.value)} className={inputClass}>
          <option value="">{t(`${family}.none`)}</option>
          <VariableOptions variables={variables} />
        </select>
      </Field>
      <Hint>{t(`${family}.hint`)}</Hint>
      {current !== null && <p className="text-[12px] text-blue-700">{t(`${family}.current`, { name: current })}</p>}
    </DataDialogFrame>
  );
}

export function SplitFileDialog({ dataset }: { dataset: Dataset }) {
  const current = useAppStore((s) => s.splitVariable);
  const setSplit = useAppStore((s) => s.setSplit);
  return <SettingDialog family="split" variables={dataset.variables} current={current} set={setSplit} />;
}

export function WeightCasesDialog({ dataset }: { dataset: Dataset }) {
  const current = useAppStore((s) => s.weightVariable);
  const setWeight = useAppStore((s) => s.setWeight);
  // The drop-down offers only numeric variables, so a chosen one is always numeric.
  const numeric = dataset.variables.filter((v) => v.type === 'numeric');
  return <SettingDialog family="weight" variables={numeric} current={current} set={setWeight} />;
}
