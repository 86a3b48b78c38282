// Which result cards are in or near the visible part of the results list, so that only those
// draw their charts. One observer serves the whole list; a card asks it through the context.
import { createContext, useContext, useLayoutEffect, useState, useSyncExternalStore, type RefObject } from 'react';

/** How far beyond the visible part a card still counts as near: a list's height above and below. */
const NEAR_LISTS = 1;
const NEAR_MARGIN = `${NEAR_LISTS * 100}% 0px`;

const canObserve = (): boolean => typeof IntersectionObserver !== 'undefined';

export class NearViewWatcher {
  private observer: IntersectionObserver | null = null;
  private root: Element | null = null;
  private readonly listeners = new Map<Element, (near: boolean) => void>();

  /** Starts watching against `root`, the scrolling list; cards that asked earlier are included. */
  attach(root: Element): void {
    if (!canObserve()) return;
    this.observer?.disconnect();
    this.root = root;
    this.observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) this.listeners.get(entry.target)?.(entry.isIntersecting);
      },
      { root, rootMargin: NEAR_MARGIN },
    );
    for (const element of this.listeners.keys()) this.observer.observe(element);
  }

  detach(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.root = null;
  }

  /** Whether `element` is near the list's visible part now, measured at once (the observer
   * reports only after the next frame, and a card shown at the top should draw in that frame). */
  isNear(element: Element): boolean {
    if (!this.root) return false;
    const list = this.root.getBoundingClientRect();
    // A list not laid out shows nothing.
    if (list.height === 0) return false;
    const box = element.getBoundingClientRect();
    const reach = list.height * NEAR_LISTS;
    return box.bottom >= list.top - reach && box.top <= list.bottom + reach;
  }

  /** Calls `onChange` whenever `element` comes near or goes away; returns the way to stop. */
  watch(element: Element, onChange: (near: boolean) => void): () => void {
    this.listeners.set(element, onChange);
    this.observer?.observe(element);
    return () => {
      this.listeners.delete(element);
      this.observer?.unobserve(element);
    };
  }
}

export const NearViewContext = createContext<NearViewWatcher | null>(null);

/** One element's nearness, held outside React state so that only the parts that read it render again. */
export class NearFlag {
  private readonly readers = new Set<() => void>();

  constructor(private value: boolean) {}

  readonly get = (): boolean => this.value;

  readonly set = (near: boolean): void => {
    if (near === this.value) return;
    this.value = near;
    for (const reader of this.readers) reader();
  };

  readonly subscribe = (reader: () => void): (() => void) => {
    this.readers.add(reader);
    return () => {
      this.readers.delete(reader);
    };
  };
}

/**
 * Whether the element is in or near the visible part of its list. Outside a list that
 * watches (a card shown on its own), or where the page cannot observe, it always is.
 * The element's own component keeps the flag; what draws only when near reads it with
 * `useNear`, so a change renders that part alone.
 */
export function useNearFlag(ref: RefObject<Element | null>): NearFlag {
  const watcher = useContext(NearViewContext);
  const watched = watcher !== null && canObserve();
  const [flag] = useState(() => new NearFlag(!watched));
  useLayoutEffect(() => {
    const element = ref.current;
    if (!watched || !element) return undefined;
    flag.set(watcher.isNear(element));
    return watcher.watch(element, flag.set);
  }, [ref, watcher, watched, flag]);
  return flag;
}

export function useNear(flag: NearFlag): boolean {
  return useSyncExternalStore(flag.subscribe, flag.get);
}
