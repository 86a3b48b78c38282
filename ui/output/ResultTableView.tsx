// One engine table: title, header of column labels, one row per entry, footnotes under it.
import type { ResultTable } from '../workspace/types';

type Align = string | undefined;

export function headerAlignClass(align: Align): string {
  if (align === 'right') return 'text-right';
  if (align === 'center') return 'text-center';
  return 'text-left';
}

export function bodyAlignClass(align: Align): string {
  if (align === 'right') return 'text-right font-mono';
  if (align === 'center') return 'text-center';
  return 'text-left';
}

/** A row's cells, filled up to the column count: a column the row leaves empty still carries the rules. */
export function rowCells<T>(row: readonly T[], columnCount: number): (T | null)[] {
  return row.length >= columnCount ? [...row] : [...row, ...Array<null>(columnCount - row.length).fill(null)];
}

export function ResultTableView({ table }: { table: ResultTable }) {
  const columns = table.columns ?? [];
  const footnotes = table.footnotes ?? [];
  return (
    <div className="mt-3">
      <div className="mb-1 text-sm font-semibold text-slate-800">{table.title}</div>
      {/* Cells never wrap, so a wide table scrolls inside the narrow results column. */}
      <div className="overflow-x-auto">
      <table className="stat-table w-full">
        <thead>
          <tr>
            {columns.map((c, i) => (
              <th key={`${c.key}-${i}`} className={headerAlignClass(c.align)}>
                {c.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {(table.rows ?? []).map((row, r) => (
            <tr key={r}>
              {rowCells(row, columns.length).map((cell, i) => (
                <td key={i} className={bodyAlignClass(columns[i]?.align as Align)}>
                  {cell === null || cell === undefined ? '' : String(cell)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      </div>
      {footnotes.map((note, i) => (
        <div key={i} className="mt-0.5 text-[11px] text-slate-500">
          {note}
        </div>
      ))}
    </div>
  );
}
