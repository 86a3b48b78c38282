import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SCROLL_REST_MS, drawInTurn } from './drawQueue';

/** A box whose middle lies `y` pixels from the top of a 1,000 px window. */
const boxAt = (y: number) => ({ getBoundingClientRect: () => ({ top: y - 10, bottom: y + 10 }) }) as unknown as Element;

describe('charts drawn in turn', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    vi.stubGlobal('innerHeight', 1000);
  });
  afterEach(() => {
    vi.runAllTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  // One frame, then the task that follows it.
  const nextFrame = () => {
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(1);
  };

  it('draws the first at once, then one a frame, nearest the middle of the window first', () => {
    const drawn: string[] = [];
    drawInTurn(boxAt(900), () => drawn.push('first'));
    drawInTurn(boxAt(2000), () => drawn.push('far'));
    drawInTurn(boxAt(450), () => drawn.push('middle'));
    drawInTurn(boxAt(-300), () => drawn.push('above'));
    expect(drawn).toEqual(['first']);
    nextFrame();
    expect(drawn).toEqual(['first', 'middle']);
    nextFrame();
    expect(drawn).toEqual(['first', 'middle', 'above']);
    nextFrame();
    nextFrame();
    expect(drawn).toEqual(['first', 'middle', 'above', 'far']);
    // With nothing left waiting, the next chart is drawn at once again.
    nextFrame();
    drawInTurn(boxAt(0), () => drawn.push('later'));
    expect(drawn.at(-1)).toBe('later');
  });

  it('a chart given up before its turn is never drawn', () => {
    const drawn: string[] = [];
    drawInTurn(boxAt(500), () => drawn.push('first'));
    const giveUp = drawInTurn(boxAt(500), () => drawn.push('gone'));
    drawInTurn(boxAt(900), () => drawn.push('kept'));
    giveUp();
    nextFrame();
    nextFrame();
    expect(drawn).toEqual(['first', 'kept']);
  });

  it('makes no chart while a list scrolls, and draws the waiting ones in turn once it has rested', () => {
    const drawn: string[] = [];
    const list = document.createElement('div');
    document.body.append(list);
    // Starts listening for scrolls; drawn at once, the page being at rest.
    drawInTurn(boxAt(500), () => drawn.push('before'));
    vi.advanceTimersByTime(100);
    list.dispatchEvent(new Event('scroll'));
    drawInTurn(boxAt(2000), () => drawn.push('far'));
    const giveUp = drawInTurn(boxAt(600), () => drawn.push('gone'));
    drawInTurn(boxAt(400), () => drawn.push('near'));
    // Still scrolling a little later: the rest starts again from the last scroll.
    vi.advanceTimersByTime(SCROLL_REST_MS - 10);
    list.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(SCROLL_REST_MS - 10);
    giveUp();
    expect(drawn).toEqual(['before']);
    vi.advanceTimersByTime(10);
    expect(drawn).toEqual(['before', 'near']);
    nextFrame();
    expect(drawn).toEqual(['before', 'near', 'far']);
    list.remove();
  });
});

