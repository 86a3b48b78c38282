// Compute a variable from an expression, and select cases by a condition.
import { useDeferredValue, useMemo, useState } from 'react';
import { useAppStore } from '../../workspace/appStore';
import { formatNumber } from '../../workspace/format';
import { useTranslate } from '../../workspace/i18n';
import type { Dataset } from '../../workspace/model';
import { commitDataChange, dataDeps } from '../deps';
import { filterRowIndices } from '../expression';
import { computeColumn, computeVariable, validateExpression } from '../operations';
import { DataDialogFrame, Field, Hint, inputClass } from '../../widgets/DataDialogFrame';
import { messageOf } from '../../workspace/errors';

const PREVIEW_ROWS = 5;
const monoInput = `${inputClass} font-mono`;

/** The first values of the column, or null when the expression cannot be previewed. */
export function computePreview(dataset: Dataset, expr: string): (number | null)[] | null {
  if (expr.trim() === '' || validateExpression(dataset, expr).length > 0 || dataset.rowCount === 0) return null;
  try {
    // Only the previewed cases are evaluated, so typing stays quick on large data.
    const head = { variables: dataset.variables, rows: dataset.rows.slice(0, PREVIEW_ROWS) };
    return computeColumn(head, expr);
  } catch {
    return null;
  }
}

export function ComputeVariableDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const [target, setTarget] = useState('');
  const [expr, setExpr] = useState('');
  const [error, setError] = useState('');
  const preview = useMemo(() => computePreview(dataset, expr), [dataset, expr]);
  const numericNames = dataset.variables.filter((v) => v.type === 'numeric').map((v) => v.name);

  const submit = () => {
    try {
      const result = computeVariable(dataset, target, expr);
      commitDataChange(t('op.compute', { time: dataDeps.timeOfDay(), name: result.name, expr }));
      close();
    } catch (e) {
      setError(messageOf(e));
    }
  };

  return (
    <DataDialogFrame
      title={t('compute.title')}
      width={620}
      error={error}
      secondary={{ label: t('dialog.cancel'), onClick: close }}
      primary={{ label: t('compute.submit'), onClick: submit }}
    >
      <Field label={t('compute.target')}>
        <input value={target} placeholder={t('compute.targetPh')} onChange={(e) => setTarget(e.target.value)} className={inputClass} />
      </Field>
      <Field label={t('compute.expr')}>
        <input value={expr} placeholder={t('compute.exprPh')} onChange={(e) => setExpr(e.target.value)} className={monoInput} spellCheck={false} />
      </Field>
      <Hint>
        {t('compute.help')}
        {numericNames.join(', ')}
      </Hint>
      {preview && (
        <p data-testid="compute-preview" className="text-[12px] text-slate-700">
          {t('compute.preview', { n: preview.length })}
          {preview.map((v) => (v === null ? t('compute.empty') : formatNumber(v, 3))).join(', ')}
        </p>
      )}
    </DataDialogFrame>
  );
}

/** The number of matching cases, or null when the condition cannot be previewed. */
export function filterPreview(dataset: Dataset, expr: string): number | null {
  if (expr.trim() === '' || validateExpression(dataset, expr).length > 0) return null;
  try {
    return filterRowIndices(dataset, expr).length;
  } catch {
    return null;
  }
}

export function FilterCasesDialog({ dataset }: { dataset: Dataset }) {
  const t = useTranslate();
  const close = useAppStore((s) => s.closeDataDialog);
  const current = useAppStore((s) => s.filterExpression);
  const setFilter = useAppStore((s) => s.setFilter);
  const bumpRevision = useAppStore((s) => s.bumpRevision);
  const [expr, setExpr] = useState(current ?? '');
  const [error, setError] = useState('');
  // Counting runs over every case; the typed text shows first, the count when it is ready.
  const previewed = useDeferredValue(expr);
  const count = useMemo(() => filterPreview(dataset, previewed), [dataset, previewed]);

  const clear = () => {
    setFilter(null);
    bumpRevision(t('op.filterClear', { time: dataDeps.timeOfDay() }));
    close();
  };

  const apply = () => {
    const text = expr.trim();
    if (text === '') return setError(t('filter.needExpr'));
    const messages = validateExpression(dataset, text);
    if (messages.length > 0) return setError(messages.join('；'));
    let n: number;
    try {
      n = filterRowIndices(dataset, text).length;
    } catch (e) {
      return setError(messageOf(e));
    }
    // The stored cases do not change, so the engine keeps its copy.
    setFilter(text);
    bumpRevision(t('op.filter', { time: dataDeps.timeOfDay(), expr: text, n }));
    close();
  };

  return (
    <DataDialogFrame
      title={t('filter.title')}
      width={620}
      error={error}
      secondary={{ label: t('filter.clear'), onClick: clear }}
      primary={{ label: t('filter.apply'), onClick: apply }}
    >
      <Field label={t('filter.expr')}>
        <input value={expr} placeholder={t('filter.exprPh')} onChange={(e) => setExpr(e.target.value)} className={monoInput} spellCheck={false} />
      </Field>
      <Hint>{t('filter.help')}</Hint>
      {count !== null && (
        <p data-testid="filter-preview" className="text-[12px] text-slate-700">
          {t('filter.preview', { n: count, total: dataset.rowCount })}
        </p>
      )}
      {current !== null && <p className="text-[12px] text-blue-700">{t('filter.current', { expr: current })}</p>}
    </DataDialogFrame>
  );
}
