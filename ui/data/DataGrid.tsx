// The read-only grid of cases. Rows and columns are virtualised: only what is in view
// plus an overscan exists in the page. Past the browsers' largest element height the
// scroll range is scaled down and rows are placed relative to the viewport.
import { elementScroll, observeElementOffset, observeElementRect, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { memo, useRef, type KeyboardEvent } from 'react';
import type { Dataset } from '../workspace/model';
import type { Cell, Variable } from '../workspace/types';
import { formatCellValue, valueLabelOf } from './format';

export const DATA_ROW_HEIGHT = 26;
export const ROW_NUMBER_WIDTH = 56;
export const DATA_COLUMN_WIDTH = 120;
export const HEADER_HEIGHT = 40;
export const ROW_OVERSCAN = 12;
/** Below the largest element height layout engines keep exactly (about 33.5 million px). */
export const MAX_SCROLL_HEIGHT = 30_000_000;

const INITIAL_RECT = { width: 1024, height: 600 };

/**
 * Ratio of the virtual scroll range to the real one: 1 while the content fits, otherwise
 * chosen so the last real scroll position shows the last rows.
 */
export function scrollScale(contentHeight: number, viewportHeight: number, limit = MAX_SCROLL_HEIGHT): number {
  if (contentHeight <= limit) return 1;
  const view = Math.min(viewportHeight, limit / 2);
  return (contentHeight - view) / (limit - view);
}

// A hidden or not yet laid out element measures 0 × 0; keep the initial viewport then.
const rectOrInitial: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.width === 0 && rect.height === 0 ? INITIAL_RECT : rect));

export interface DataGridProps {
  dataset: Dataset;
  showLabels?: boolean;
}

function headerTitle(variable: Variable): string {
  return variable.label === '' ? variable.name : `${variable.name}（${variable.label}）`;
}

function GridCell({ value, variable, showLabels, left }: { value: Cell; variable: Variable; showLabels: boolean; left: number }) {
  const text = formatCellValue(value, variable, showLabels);
  const numeric = typeof value !== 'string';
  const label = showLabels && typeof value === 'number' ? valueLabelOf(variable, value) : undefined;
  return (
    <div
      role="gridcell"
      title={label !== undefined ? `${value} = ${label}` : undefined}
      style={{ left, width: DATA_COLUMN_WIDTH, height: DATA_ROW_HEIGHT }}
      className={`absolute top-0 truncate border-b border-r border-slate-100 px-2 leading-[26px] ${numeric ? 'text-right font-mono text-[12px]' : 'text-left'}`}
    >
      {text}
    </div>
  );
}

interface GridRowProps {
  index: number;
  row: readonly Cell[];
  variables: readonly Variable[];
  firstColumn: number;
  lastColumn: number;
  top: number;
  width: number;
  showLabels: boolean;
}

// Rows that stay in view while scrolling are not drawn again; columns have fixed places.
const GridRow = memo(function GridRow({ index, row, variables, firstColumn, lastColumn, top, width, showLabels }: GridRowProps) {
  const cells = [];
  for (let c = firstColumn; c <= lastColumn; c += 1) {
    cells.push(<GridCell key={c} value={row[c] ?? null} variable={variables[c]} showLabels={showLabels} left={ROW_NUMBER_WIDTH + c * DATA_COLUMN_WIDTH} />);
  }
  return (
    <div role="row" data-row={index} style={{ top, height: DATA_ROW_HEIGHT, width, contain: 'strict' }} className="absolute left-0 hover:bg-blue-50/60">
      <div style={{ width: ROW_NUMBER_WIDTH, height: DATA_ROW_HEIGHT }} className="absolute left-0 top-0 border-b border-r border-slate-100 bg-slate-50 px-2 text-right leading-[26px] text-slate-400">
        {index + 1}
      </div>
      {cells}
    </div>
  );
});

export function DataGrid({ dataset, showLabels = true }: DataGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const variables = dataset.variables;
  const rowCount = dataset.rows.length;
  const contentHeight = HEADER_HEIGHT + rowCount * DATA_ROW_HEIGHT;
  const viewportHeight = scrollRef.current?.clientHeight || INITIAL_RECT.height;
  const scale = scrollScale(contentHeight, viewportHeight);
  const scaleRef = useRef(scale);
  scaleRef.current = scale;

  // eslint-disable-next-line react-hooks/incompatible-library -- the interface is not built with the React Compiler
  const rows: Virtualizer<HTMLDivElement, Element> = useVirtualizer({
    count: rowCount,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => DATA_ROW_HEIGHT,
    overscan: ROW_OVERSCAN,
    paddingStart: HEADER_HEIGHT,
    initialRect: INITIAL_RECT,
    observeElementRect: rectOrInitial,
    // The virtualiser works in unscaled pixels; the element scrolls in scaled ones.
    observeElementOffset: (instance, cb) => observeElementOffset(instance, (offset, scrolling) => cb(offset * scaleRef.current, scrolling)),
    scrollToFn: (offset, options, instance) => elementScroll(offset / scaleRef.current, options, instance),
  });
  const columns = useVirtualizer({
    horizontal: true,
    count: variables.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => DATA_COLUMN_WIDTH,
    overscan: 2,
    paddingStart: ROW_NUMBER_WIDTH,
    initialRect: INITIAL_RECT,
    observeElementRect: rectOrInitial,
  });

  const width = ROW_NUMBER_WIDTH + variables.length * DATA_COLUMN_WIDTH;
  const virtualOffset = rows.scrollOffset ?? 0;
  const realTop = scrollRef.current?.scrollTop ?? 0;
  // Scaled: a row's place is its distance from the virtual offset, measured from the real one.
  const placeRow = (start: number) => (scale === 1 ? start : realTop + (start - virtualOffset));
  const columnItems = columns.getVirtualItems();
  const firstColumn = columnItems[0]?.index ?? 0;
  const lastColumn = columnItems.length > 0 ? columnItems[columnItems.length - 1].index : -1;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const el = scrollRef.current;
    if (!el) return;
    const page = Math.max(el.clientHeight - HEADER_HEIGHT - DATA_ROW_HEIGHT, DATA_ROW_HEIGHT);
    const byVirtual = (delta: number) => {
      el.scrollTop = (el.scrollTop * scaleRef.current + delta) / scaleRef.current;
    };
    switch (event.key) {
      case 'ArrowDown':
        byVirtual(DATA_ROW_HEIGHT);
        break;
      case 'ArrowUp':
        byVirtual(-DATA_ROW_HEIGHT);
        break;
      case 'PageDown':
        byVirtual(page);
        break;
      case 'PageUp':
        byVirtual(-page);
        break;
      case 'Home':
        el.scrollTop = 0;
        el.scrollLeft = 0;
        break;
      case 'End':
        el.scrollTop = el.scrollHeight;
        break;
      case 'ArrowRight':
        el.scrollLeft += DATA_COLUMN_WIDTH;
        break;
      case 'ArrowLeft':
        el.scrollLeft -= DATA_COLUMN_WIDTH;
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  return (
    <div
      ref={scrollRef}
      role="grid"
      aria-rowcount={rowCount + 1}
      aria-colcount={variables.length + 1}
      aria-readonly="true"
      tabIndex={0}
      onKeyDown={onKeyDown}
      data-testid="data-grid"
      className="h-full w-full overflow-auto text-[13px] outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-blue-300"
    >
      <div style={{ height: scale === 1 ? contentHeight : MAX_SCROLL_HEIGHT, width, position: 'relative' }}>
        <div role="row" style={{ height: HEADER_HEIGHT, width }} className="sticky top-0 z-10 border-b border-slate-300 bg-slate-50">
          <div role="columnheader" style={{ width: ROW_NUMBER_WIDTH, height: HEADER_HEIGHT }} className="absolute left-0 top-0 px-2 text-right leading-[40px] text-slate-400">
            #
          </div>
          {columnItems.map((col) => {
            const variable = variables[col.index];
            return (
              <div
                key={col.key}
                role="columnheader"
                title={headerTitle(variable)}
                style={{ left: col.start, width: DATA_COLUMN_WIDTH, height: HEADER_HEIGHT }}
                className="absolute top-0 flex flex-col justify-center overflow-hidden border-r border-slate-200 px-2"
              >
                <span className="truncate font-medium">{variable.name}</span>
                {variable.label !== '' && <span className="truncate text-[11px] text-slate-400">{variable.label}</span>}
              </div>
            );
          })}
        </div>
        {rows.getVirtualItems().map((item) => (
          <GridRow
            key={item.key}
            index={item.index}
            row={dataset.rows[item.index]}
            variables={variables}
            firstColumn={firstColumn}
            lastColumn={lastColumn}
            top={placeRow(item.start)}
            width={width}
            showLabels={showLabels}
          />
        ))}
      </div>
    </div>
  );
}
