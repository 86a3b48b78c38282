// Result cards make their chart instances one a frame, nearest the middle of the window
// first: a card that comes near while the list scrolls adds at most one chart's drawing to any
// frame, and charts that go away again before their turn are never drawn. In a quiet frame
// the chart is made at once, so a new card's first chart is there with the card. While a
// list scrolls no chart is made: a step then costs what scrolled in and no more, and the
// charts come once the scrolling has rested.

interface Waiting {
  box: Element;
  draw: () => void;
}

/** How long the page must go without a scroll before charts are made again. */
export const SCROLL_REST_MS = 150;

const waiting = new Set<Waiting>();
/** Whether a turn is under way: a chart was drawn this frame, or charts wait for the next. */
let inTurn = false;
let lastScroll = -Infinity;
let listening = false;

function listenForScrolling(): void {
  if (listening || typeof document === 'undefined') return;
  listening = true;
  // Scroll events do not bubble; caught on the way down, one listener hears every list.
  document.addEventListener('scroll', () => (lastScroll = performance.now()), { capture: true, passive: true });
}

/** Milliseconds until the page has rested from scrolling; 0 when it has. */
function restLeft(): number {
  const since = performance.now() - lastScroll;
  return since >= 0 && since < SCROLL_REST_MS ? SCROLL_REST_MS - since : 0;
}

function afterNextFrame(run: () => void): void {
  // After the frame is drawn, not before it: the scroll step shows first.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  else setTimeout(run, 0);
}

function distanceFromMiddle(box: Element): number {
  const rect = box.getBoundingClientRect();
  const middle = (typeof window === 'undefined' ? 0 : window.innerHeight) / 2;
  return Math.abs((rect.top + rect.bottom) / 2 - middle);
}

function drawNext(): void {
  if (waiting.size > 0 && restLeft() > 0) {
    setTimeout(drawNext, restLeft());
    return;
  }
  let next: Waiting | null = null;
  let best = Infinity;
  for (const entry of waiting) {
    const distance = distanceFromMiddle(entry.box);
    if (distance < best) {
      best = distance;
      next = entry;
    }
  }
  if (!next) {
    inTurn = false;
    return;
  }
  waiting.delete(next);
  next.draw();
  afterNextFrame(drawNext);
}

/** Runs `draw` for the chart in `box` now or in a later frame; returns the way to give up waiting. */
export function drawInTurn(box: Element, draw: () => void): () => void {
  listenForScrolling();
  const resting = restLeft() === 0;
  if (!inTurn && resting) {
    inTurn = true;
    draw();
    afterNextFrame(drawNext);
    return () => undefined;
  }
  const entry = { box, draw };
  waiting.add(entry);
  if (!inTurn) {
    inTurn = true;
    setTimeout(drawNext, restLeft());
  }
  return () => {
    waiting.delete(entry);
  };
}
