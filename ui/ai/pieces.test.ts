import { afterEach, describe, expect, it, vi } from 'vitest';
import { batchPieces } from './pieces';

afterEach(() => vi.useRealTimers());

describe('a streamed answer shown in batches', () => {
  it('shows the first piece at once and the thousand after it together, the rest at the end', () => {
    vi.useFakeTimers();
    const shown: string[] = [];
    const batch = batchPieces((text) => shown.push(text), 100);
    for (let i = 0; i < 1001; i += 1) batch.push('x');
    expect(shown).toEqual(['x']);
    vi.advanceTimersByTime(100);
    expect(shown).toEqual(['x', 'x'.repeat(1000)]);
    batch.push('y');
    batch.push('z');
    batch.flush();
    expect(shown.join('')).toBe('x'.repeat(1001) + 'yz');
    vi.advanceTimersByTime(1000);
    // Nothing is held back after the end, and nothing comes later.
    expect(shown).toEqual(['x', 'x'.repeat(1000), 'yz']);
  });
});
