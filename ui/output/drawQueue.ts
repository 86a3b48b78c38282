// Result cards make their chart instances one a frame, nearest the middle of the window
// first: a card that comes near while the list scrolls adds at most one chart's drawing to any
// frame, and charts that go away again before their turn are never drawn. In a quiet frame
// the chart is made at once, so a new card's first chart is there with the card.

interface Waiting {
  box: Element;
  draw: () => void;
}

const waiting = new Set<Waiting>();
let drewThisFrame = false;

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
    drewThisFrame = false;
    return;
  }
  waiting.delete(next);
  next.draw();
  afterNextFrame(drawNext);
}

/** Runs `draw` for the chart in `box` now or in a later frame; returns the way to give up waiting. */
export function drawInTurn(box: Element, draw: () => void): () => void {
  if (!drewThisFrame) {
    drewThisFrame = true;
    draw();
    afterNextFrame(drawNext);
    return () => undefined;
  }
  const entry = { box, draw };
  waiting.add(entry);
  return () => {
    waiting.delete(entry);
  };
}
