// The editable three-line table: the title and every body cell edit in place; header
// labels and notes do not.
import { useRef, type KeyboardEvent } from 'react';
import type { ThreeLineAlign, ThreeLineTable } from './threeLine';

const ALIGN_CLASS: Record<ThreeLineAlign, string> = { left: 'text-left', right: 'text-right', center: 'text-center' };

export interface EditableCellProps {
  value: string;
  align: ThreeLineAlign;
  onCommit: (text: string) => void;
}

/** Enter ends the edit instead of breaking the line. */
function endEditOnEnter(event: KeyboardEvent<HTMLElement>) {
  if (event.key === 'Enter') {
    event.preventDefault();
    event.currentTarget.blur();
  }
}

export function EditableCell({ value, align, onCommit }: EditableCellProps) {
  const ref = useRef<HTMLTableCellElement>(null);
  return (
    <td
      ref={ref}
      contentEditable
      suppressContentEditableWarning
      tabIndex={0}
      className={`${ALIGN_CLASS[align] ?? 'text-left'} outline-none focus:bg-blue-50`}
      onKeyDown={endEditOnEnter}
      onBlur={(event) => {
        // Read as text, never as markup.
        const typed = event.currentTarget.textContent ?? '';
        if (typed !== value) onCommit(typed.trim());
      }}
    >
      {value}
    </td>
  );
}

export interface ThreeLineTableViewProps {
  table: ThreeLineTable;
  onChange: (table: ThreeLineTable) => void;
}

export function ThreeLineTableView({ table, onChange }: ThreeLineTableViewProps) {
  function commitCell(rowIndex: number, columnIndex: number, text: string) {
    const rows = table.rows.map((row) => [...row]);
    const row = rows[rowIndex];
    while (row.length < columnIndex) row.push('');
    row[columnIndex] = text;
    onChange({ ...table, rows });
  }

  return (
    <div>
      <div
        contentEditable
        suppressContentEditableWarning
        tabIndex={0}
        data-testid="three-line-title"
        className="mb-2 text-center font-semibold outline-none focus:bg-blue-50"
        style={{ fontFamily: '"SimHei", "黑体", sans-serif', fontSize: '12pt' }}
        onKeyDown={endEditOnEnter}
        onBlur={(event) => {
          const title = (event.currentTarget.textContent ?? '').trim();
          if (title !== table.title) onChange({ ...table, title });
        }}
      >
        {table.title}
      </div>
      <table className="three-line">
        <thead>
          <tr>
            {table.columns.map((column, i) => (
              <th key={i}>{column.label}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.map((row, r) => (
            <tr key={r}>
              {table.columns.map((column, c) => (
                <EditableCell
                  key={`${r}-${c}-${row[c] ?? ''}`}
                  value={row[c] ?? ''}
                  align={column.align}
                  onCommit={(text) => commitCell(r, c, text)}
                />
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {table.notes.map((note, i) => (
        <div key={i} className="mt-1 text-slate-500" style={{ fontSize: '10pt' }}>
          {note}
        </div>
      ))}
    </div>
  );
}
