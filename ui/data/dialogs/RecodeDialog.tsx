// Recode a variable into a new one (or itself) by value mapping or by ranges.
import { useState } from 'react';
import { useAppStore } from '../../workspace/appStore';
import { useTranslate } from '../../workspace/i18n';
import type { Dataset } from '../../workspace/model';
import { commitDataChange, dataDeps } from '../deps';
import { AddRowButton, RemoveRowButton, useRowListFocus } from '../RowList';
import { recodeRanges, recodeValues, type RangeRule, type ValueRule } from '../operations';
import { DataDialogFrame, Field, Hint, inputClass, variableOptionText } from '../../widgets/DataDialogFrame';
import { messageOf } from '../../workspace/errors';

type Mode = 'value' | 'range';
type Keyed<T> = T & { key: number };

let nextKey = 0;
const emptyValueRule = (): Keyed<ValueRule> => ({ key: (nextKey += 1), from: '', to: '' });
const emptyRangeRule = (): Keyed<RangeRule> => ({ key: (nextKey += 1), from: '', to: '', value: '' });

export function RecodeDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const [mode, setMode] = useState<Mode>('value');
  const [source, setSource] = useState(dataset.variables[0]?.name ?? '');
  const [target, setTarget] = useState('');
  const [valueRules, setValueRules] = useState([emptyValueRule()]);
  const [rangeRules, setRangeRules] = useState([emptyRangeRule()]);
  const [keep, setKeep] = useState(true);
  const [error, setError] = useState('');
  const { listRef, buttons: focus } = useRowListFocus();

  const submit = () => {
    const name = target.trim() === '' ? `${source}_recode` : target;
    try {
      const result =
        mode === 'value' ? recodeValues(dataset, source, valueRules, name, keep) : recodeRanges(dataset, source, rangeRules, name, keep);
      commitDataChange(t('op.recode', { time: dataDeps.timeOfDay(), src: source, dst: result.name, n: result.changed }));
      close();
    } catch (e) {
      setError(messageOf(e));
    }
  };

  const editValue = (key: number, patch: Partial<ValueRule>) => setValueRules((rs) => rs.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  const editRange = (key: number, patch: Partial<RangeRule>) => setRangeRules((rs) => rs.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  const small = `${inputClass} w-24`;
  const removeButton = (onRemove: () => void) => <RemoveRowButton focus={focus} label={t('recode.deleteMapping')} onRemove={onRemove} />;
  const modeButton = (m: Mode, key: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={mode === m}
      onClick={() => setMode(m)}
      className={`px-3 py-1 ${mode === m ? 'bg-blue-600 text-white' : 'bg-white text-slate-700 hover:bg-slate-50'}`}
    >
      {t(key)}
    </button>
  );

  return (
    <DataDialogFrame
      title={t('recode.title')}
      width={640}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: t('recode.submit'), onClick: submit }}
    >
      <div role="radiogroup" className="flex w-fit overflow-hidden rounded border border-gray-300">
        {modeButton('value', 'recode.modeValue')}
        {modeButton('range', 'recode.modeRange')}
      </div>
      <div className="flex gap-3">
        <div className="flex-1">
          <Field label={t('recode.source')}>
            <select value={source} onChange={(e) => setSource(e.target.value)} className={inputClass}>
              {dataset.variables.map((v) => (
                <option key={v.id} value={v.name}>
                  {variableOptionText(v)}
                </option>
              ))}
            </select>
          </Field>
        </div>
        <div className="flex-1">
          <Field label={t('recode.target')}>
            <input value={target} placeholder={`${source}_recode`} onChange={(e) => setTarget(e.target.value)} className={inputClass} />
          </Field>
        </div>
      </div>
      <fieldset className="rounded border border-gray-200 p-2">
        <legend className="px-1 text-[12px] font-medium text-slate-700">{t(mode === 'value' ? 'recode.mapping' : 'recode.rangeMapping')}</legend>
        <div ref={listRef} className="flex flex-col gap-1.5">
          {mode === 'value'
            ? valueRules.map((r) => (
                <div key={r.key} className="flex items-center gap-2" data-rule data-row-item>
                  <input value={r.from} placeholder={t('recode.oldPh')} onChange={(e) => editValue(r.key, { from: e.target.value })} className={small} />
                  <span>→</span>
                  <input value={r.to} placeholder={t('recode.newPh')} onChange={(e) => editValue(r.key, { to: e.target.value })} className={small} />
                  {removeButton(() => setValueRules((rs) => rs.filter((x) => x.key !== r.key)))}
                </div>
              ))
            : rangeRules.map((r) => (
                <div key={r.key} className="flex items-center gap-2" data-rule data-row-item>
                  <input value={r.from} placeholder={t('recode.rangeFromPh')} onChange={(e) => editRange(r.key, { from: e.target.value })} className={small} />
                  <span>–</span>
                  <input value={r.to} placeholder={t('recode.rangeToPh')} onChange={(e) => editRange(r.key, { to: e.target.value })} className={small} />
                  <span>→</span>
                  <input value={r.value} placeholder={t('recode.newPh')} onChange={(e) => editRange(r.key, { value: e.target.value })} className={small} />
                  {removeButton(() => setRangeRules((rs) => rs.filter((x) => x.key !== r.key)))}
                </div>
              ))}
        </div>
        <AddRowButton
          focus={focus}
          text={t('recode.add')}
          onAdd={() => (mode === 'value' ? setValueRules((rs) => [...rs, emptyValueRule()]) : setRangeRules((rs) => [...rs, emptyRangeRule()]))}
        />
        {mode === 'range' && <Hint>{t('recode.rangeHint')}</Hint>}
      </fieldset>
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} />
        {t('recode.keep')}
      </label>
    </DataDialogFrame>
  );
}
