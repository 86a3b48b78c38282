// A streamed answer arrives in many small pieces; drawing each one again with everything
// before it would cost the square of the answer's length. The first piece is shown at
// once, later ones together at most every `everyMs`, and whatever is left when the answer
// ends.

export const SHOW_EVERY_MS = 100;

export interface PieceBatch {
  push(piece: string): void;
  /** Shows what is held back now (at the end of the answer). */
  flush(): void;
}

export function batchPieces(show: (text: string) => void, everyMs = SHOW_EVERY_MS): PieceBatch {
  let held = '';
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (held === '') return;
    const text = held;
    held = '';
    show(text);
  };
  const tick = () => {
    timer = null;
    if (held === '') return;
    flush();
    timer = setTimeout(tick, everyMs);
  };
  return {
    push(piece) {
      held += piece;
      if (timer !== null) return;
      flush();
      timer = setTimeout(tick, everyMs);
    },
    flush,
  };
}
