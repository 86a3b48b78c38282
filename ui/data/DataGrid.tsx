// The read-only grid of cases. Rows and columns are virtualised: only what is in view
// plus an overscan exists in the page. Past the browsers' largest element height the
// scroll range is scaled down and rows are placed relative to the viewport.
import { elementScroll, observeElementOffset, observeElementRect, useVirtualizer, type VirtualItem, type Virtualizer } from '@tanstack/react-virtual';
import { memo, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { Dataset } from '../workspace/model';
import type { Cell, Variable } from '../workspace/types';
import { cellDisplay } from './format';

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

// Memoised so that a sideways scroll leaves the cells that stay in view alone.
const GridCell = memo(function GridCell({ value, variable, showLabels, left }: { value: Cell; variable: Variable; showLabels: boolean; left: number }) {
  const { text, title } = cellDisplay(value, variable, showLabels);
  const numeric = typeof value !== 'string';
  return (
    <div
      role="gridcell"
      title={title}
      style={{ left, width: DATA_COLUMN_WIDTH, height: DATA_ROW_HEIGHT }}
      className={`absolute top-0 truncate border-b border-r border-slate-100 px-2 leading-[26px] ${numeric ? 'text-right font-mono text-[12px]' : 'text-left'}`}
    >
      {text}
    </div>
  );
});

interface GridRowProps {
  index: number;
  row: readonly Cell[];
  variables: readonly Variable[];
  firstColumn: number;
  lastColumn: number;
  top: number;
  hidden: boolean;
  width: number;
  showLabels: boolean;
}

// Rows that stay in view while scrolling are not drawn again; columns have fixed places.
// The DOM order of rows is their slot's, not the screen's, so each names its place.
const GridRow = memo(function GridRow({ index, row, variables, firstColumn, lastColumn, top, hidden, width, showLabels }: GridRowProps) {
  const cells = [];
  for (let c = firstColumn; c <= lastColumn; c += 1) {
    cells.push(<GridCell key={c} value={row[c] ?? null} variable={variables[c]} showLabels={showLabels} left={ROW_NUMBER_WIDTH + c * DATA_COLUMN_WIDTH} />);
  }
  return (
    <div
      role="row"
      data-row={index}
      aria-rowindex={index + 2}
      aria-hidden={hidden || undefined}
      style={{ top, height: DATA_ROW_HEIGHT, width, contain: 'strict' }}
      className="absolute left-0 hover:bg-blue-50/60"
    >
      <div style={{ width: ROW_NUMBER_WIDTH, height: DATA_ROW_HEIGHT }} className="absolute left-0 top-0 border-b border-r border-slate-100 bg-slate-50 px-2 text-right leading-[26px] text-slate-400">
        {index + 1}
      </div>
      {cells}
    </div>
  );
});

/** Where a row slot stands: the row it shows, its place, and whether it waits hidden for a refill. */
export interface RowPlace {
  index: number;
  top: number;
  hidden: boolean;
}

/** Where a slot waiting for its refill stands when its own place may lie in view: above the scroll range. */
export const PARKED_TOP = -2 * DATA_ROW_HEIGHT;

/**
 * What each row slot shows. Row i takes slot i mod the pool size, so a row that stays in
 * view keeps its element and a jump refills the same elements in place instead of
 * replacing them. Changing a text the page shows is the dear part of a jump, so when more
 * rows change than the overscan holds, only the rows in view are refilled at once: the
 * overscan slots keep their last row out of sight until `settle` asks for all of them.
 * While every row stands at its own offset (`ownPlaces`, the range not scaled), a row left
 * out of the plan lies out of view where it is, so its slot is left untouched; a scaled
 * range places rows from the viewport, so there the slot is parked above the range.
 * Either way no style of the row changes: hiding it would restyle every one of its cells.
 */
export function planRowSlots(
  items: readonly VirtualItem[],
  inView: (index: number) => boolean,
  shown: readonly (RowPlace | undefined)[],
  pool: number,
  place: (start: number) => number,
  settle: boolean,
  ownPlaces: boolean,
): (RowPlace | undefined)[] {
  const plan = new Array<RowPlace | undefined>(pool).fill(undefined);
  for (const item of items) plan[item.index % pool] = { index: item.index, top: place(item.start), hidden: false };
  if (settle || shown.length !== pool) return plan;
  const refills = plan.filter((next, slot) => next !== undefined && shown[slot]?.index !== next.index).length;
  if (refills <= ROW_OVERSCAN) return plan;
  return plan.map((next, slot) => {
    const last = shown[slot];
    if (next === undefined || last === undefined || last.index === next.index || inView(next.index)) return next;
    return { ...last, top: ownPlaces ? last.top : PARKED_TOP, hidden: true };
  });
}

// A slot still showing a row the data set no longer has shows it as missing cells.
const NO_CELLS: readonly Cell[] = [];

/** How long the view must rest before the hidden overscan rows are refilled. */
const SETTLE_DELAY_MS = 60;

export function DataGrid({ dataset, showLabels = true }: DataGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const variables = dataset.variables;
  const rowCount = dataset.rowCount;
  const contentHeight = HEADER_HEIGHT + rowCount * DATA_ROW_HEIGHT;
  const scaleRef = useRef(1);
  const poolRef = useRef(0);
  const shownRef = useRef<(RowPlace | undefined)[]>([]);
  const [settleRequest, setSettleRequest] = useState(0);
  const settledRef = useRef(0);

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
    // One column past each edge is what an arrow-key step brings in; every cell more is
    // one more text to change on each vertical jump.
    overscan: 1,
    paddingStart: ROW_NUMBER_WIDTH,
    initialRect: INITIAL_RECT,
    observeElementRect: rectOrInitial,
  });

  // From the virtualiser's own measurements: reading the element's layout here could force
  // the page to lay out in the middle of a scroll.
  const scale = scrollScale(contentHeight, rows.scrollRect?.height ?? INITIAL_RECT.height);
  scaleRef.current = scale;
  const width = ROW_NUMBER_WIDTH + variables.length * DATA_COLUMN_WIDTH;
  const virtualOffset = rows.scrollOffset ?? 0;
  const realTop = virtualOffset / scale;
  // Scaled: a row's place is its distance from the virtual offset, measured from the real one.
  const placeRow = (start: number) => (scale === 1 ? start : realTop + (start - virtualOffset));
  const rowItems = rows.getVirtualItems();
  poolRef.current = Math.max(poolRef.current, rowItems.length);
  const visible = rows.range;
  const inView = (index: number) => visible !== null && index >= visible.startIndex && index <= visible.endIndex;
  const plan = planRowSlots(rowItems, inView, shownRef.current, poolRef.current, placeRow, settleRequest !== settledRef.current, scale === 1);
  const waiting = plan.some((slot) => slot?.hidden);
  useLayoutEffect(() => {
    shownRef.current = plan;
    settledRef.current = settleRequest;
  });
  const firstInView = visible?.startIndex ?? 0;
  useEffect(() => {
    if (!waiting) return undefined;
    const timer = setTimeout(() => setSettleRequest((n) => n + 1), SETTLE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [waiting, firstInView]);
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
      // A layer of its own: a scroll step then repaints the grid alone instead of the
      // window's tiles it lies in (no background: filling one costs each step more).
      style={{ willChange: 'transform' }}
      className="h-full w-full overflow-auto text-[13px] outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-blue-300"
    >
      <div style={{ height: scale === 1 ? contentHeight : MAX_SCROLL_HEIGHT, width, position: 'relative' }}>
        <div role="row" aria-rowindex={1} style={{ height: HEADER_HEIGHT, width }} className="sticky top-0 z-10 border-b border-slate-300 bg-slate-50">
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
        {plan.map((place, slot) =>
          place === undefined ? null : (
            <GridRow
              key={slot}
              index={place.index}
              row={dataset.rows[place.index] ?? NO_CELLS}
              variables={variables}
              firstColumn={firstColumn}
              lastColumn={lastColumn}
              top={place.top}
              hidden={place.hidden}
              width={width}
              showLabels={showLabels}
            />
          ),
        )}
      </div>
    </div>
  );
}
