// A long list that mounts only the rows near the visible part of its scroll box. The scroll box is
// the list's own, or an ancestor's (then the list may sit below other content in it). A row that
// holds the keyboard focus stays mounted while it scrolls away, and a row named by its element id
// can be brought into view even while it is not mounted (see `revealElement`).
import {
  defaultRangeExtractor,
  measureElement,
  useVirtualizer,
  type Range,
  type Rect,
  type VirtualItem,
  type Virtualizer,
  type VirtualizerOptions,
} from '@tanstack/react-virtual';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type ReactNode,
  type RefObject,
} from 'react';

export interface VirtualListProps<T> {
  items: readonly T[];
  getKey: (item: T) => string | number;
  renderItem: (item: T, index: number) => ReactNode;
  // A first guess of a row's height in pixels, for all rows or each (given the list's width, 0 until
  // it is known); rows are measured once shown. A guess close to the truth keeps a fast scroll from
  // mounting rows that it then drops, and from moving the rows it shows.
  estimateSize: number | ((item: T, width: number) => number);
  // Pixels between rows (rows are placed by the list, so margins between them do not count).
  gap?: number;
  // The element id a row carries, so that `revealElement` can find it before it is mounted.
  getElementId?: (item: T) => string;
  // An ancestor that scrolls; without it the list scrolls itself and `className` sizes the box.
  scrollRef?: RefObject<HTMLElement | null>;
  // The nearest ancestor that scrolls, for a list that is part of a scrolling page.
  inScrollParent?: boolean;
  // Called whenever the list's height changes, so that a chat log can keep to its end.
  onHeightChange?: () => void;
  as?: 'ul' | 'ol' | 'div';
  className?: string;
  itemClassName?: string;
  label?: string;
  role?: string;
  // Rows past the visible part that stay mounted, on each side.
  overscan?: number;
  // A row brought into view when it first appears or this key changes (a selected row).
  revealKey?: string | number | null;
  // A change of this value starts the list at its top again (a new filter).
  resetKey?: unknown;
  // Told the first and last index of the rows mounted whenever they change, so that what the rows
  // past them need can be made ready before they are scrolled to.
  onRangeChange?: (first: number, last: number) => void;
}

type ScrollRect = (instance: Virtualizer<Element, Element>, cb: (rect: Rect) => void) => void | (() => void);

// The interface tests run without layout: there a fixed box stands in for the measured one.
let fixedViewport: Rect | null = null;
export function setFixedViewportForTests(rect: Rect | null): void {
  fixedViewport = rect;
}
const fixedRect: ScrollRect = (_instance, cb) => {
  if (fixedViewport) cb(fixedViewport);
  return () => {};
};

// A row that changes height wholly above the view moves the view with it, so what is on screen
// stays put. A row the view stands inside (a very long message rendering its pieces as they come
// near) keeps the view where it is: moving it by the row's whole change would carry the reader away.
const keepViewOnResize = (item: VirtualItem, _delta: number, v: Virtualizer<Element, Element>) =>
  item.end <= (v.scrollOffset ?? 0) && v.scrollDirection !== 'backward';

// A row inside a hidden panel measures 0 pixels. Taken as its height, a list whose box grows with
// its rows would shrink to nothing, show no row and so never measure one again; such a row keeps
// the height it had.
const measureShownRow = (
  element: Element,
  entry: ResizeObserverEntry | undefined,
  v: Virtualizer<Element, Element>,
): number => {
  if (element.getClientRects().length > 0) return measureElement(element, entry, v);
  const index = v.indexFromElement(element);
  return v.measurementsCache[index]?.size ?? v.options.estimateSize(index);
};

// Rows measured as they come in move the list's end a little at a time, and each change of the
// height of what a box scrolls makes the browser redraw much of what it has drawn (a fast scroll's
// frames took twice as long). While the list scrolls with its end well out of view, its height moves
// in steps, the room it adds below the last row out of sight; at rest or near the end it is exact,
// so that a move to the end finds it.
const HEIGHT_STEP = 8000;
export function steppedHeight(total: number, viewEnd: number, scrolling: boolean): number {
  if (!scrolling || total - viewEnd < 2 * HEIGHT_STEP) return total;
  return Math.ceil(total / HEIGHT_STEP) * HEIGHT_STEP;
}

// A row's content is rendered again only when its item or the render function changes: scrolling
// re-renders the list every frame, and the rows already shown need none of it.
const RowContent = memo(function RowContent({
  item,
  index,
  render,
}: {
  item: unknown;
  index: number;
  render: (item: never, index: number) => ReactNode;
}) {
  return render(item as never, index);
});

// How many times a row being revealed is scrolled to before the list gives up on it.
const REVEAL_FRAMES = 20;

interface Revealer {
  reveal: (elementId: string) => boolean;
}
const revealers = new Set<Revealer>();

// Scrolls the element with this id into the centre of its list, mounting its row first when a
// virtual list holds it. Returns whether it was found.
export function revealElement(elementId: string, behavior: ScrollBehavior = 'auto'): boolean {
  const shown = document.getElementById(elementId);
  if (shown) {
    shown.scrollIntoView?.({ behavior, block: 'center' });
    return true;
  }
  for (const revealer of revealers) if (revealer.reveal(elementId)) return true;
  return false;
}

// The list's own width, for guesses that depend on it (text wraps sooner in a narrow list). Rows
// already measured keep their height; a new width only changes the guesses for the others.
function useListWidth(listRef: RefObject<HTMLElement | null>, wanted: boolean): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!wanted || !list) return;
    if (fixedViewport) return setWidth(fixedViewport.width);
    const take = (next: number) => setWidth((was) => (Math.abs(was - next) >= 1 ? next : was));
    take(list.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => take(entry.contentRect.width));
    observer.observe(list);
    return () => observer.disconnect();
  }, [listRef, wanted]);
  return width;
}

function scrollingAncestor(from: HTMLElement | null): HTMLElement | null {
  for (let el = from?.parentElement ?? null; el; el = el.parentElement) {
    const { overflowY } = getComputedStyle(el);
    if (overflowY === 'auto' || overflowY === 'scroll') return el;
  }
  return from?.parentElement ?? null;
}

export function VirtualList<T>({
  items,
  getKey,
  renderItem,
  estimateSize,
  gap = 0,
  getElementId,
  scrollRef,
  inScrollParent = false,
  onHeightChange,
  as: Tag = 'div',
  className,
  itemClassName,
  label,
  role,
  overscan = 6,
  revealKey = null,
  resetKey,
  onRangeChange,
}: VirtualListProps<T>) {
  const ownBox = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  const focused = useRef<number | null>(null);
  const [parentBox, setParentBox] = useState<HTMLElement | null>(null);
  const outside = scrollRef !== undefined || inScrollParent;
  const box = () => (scrollRef ? scrollRef.current : inScrollParent ? parentBox : ownBox.current);
  useLayoutEffect(() => {
    if (inScrollParent) setParentBox(scrollingAncestor(listRef.current));
  }, [inScrollParent]);

  const rangeExtractor = useCallback((range: Range) => {
    const indexes = defaultRangeExtractor(range);
    const keep = focused.current;
    if (keep === null) return indexes;
    // Its neighbours too, so that Tab and Shift+Tab reach the next row rather than leave the list.
    const kept = [keep - 1, keep, keep + 1].filter((i) => i >= 0 && i < range.count && !indexes.includes(i));
    return kept.length === 0 ? indexes : [...indexes, ...kept].sort((a, b) => a - b);
  }, []);

  // Keys and guesses are read through the latest items; new functions only with new items, so a
  // render that keeps them does not make the list measure every row again.
  const keyOf = useRef(getKey);
  keyOf.current = getKey;
  const getItemKey = useCallback((index: number) => keyOf.current(items[index]), [items]);
  const guessOf = useRef(estimateSize);
  guessOf.current = estimateSize;
  const width = useListWidth(listRef, typeof estimateSize !== 'number');
  const estimate = useCallback(
    (index: number) => {
      const guess = guessOf.current;
      return typeof guess === 'number' ? guess : guess(items[index], width);
    },
    [items, width],
  );
  // Without layout every row would measure 0 pixels; there rows keep their estimated height.
  const options: Partial<VirtualizerOptions<Element, Element>> = fixedViewport
    ? {
        observeElementRect: fixedRect,
        initialRect: fixedViewport,
        measureElement: (element, _entry, v) => estimate(v.indexFromElement(element)),
      }
    : { measureElement: measureShownRow };
  const virtualizer = useVirtualizer<Element, Element>({
    count: items.length,
    getScrollElement: box,
    estimateSize: estimate,
    getItemKey,
    gap,
    overscan,
    scrollMargin,
    rangeExtractor,
    ...options,
  });
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = keepViewOnResize;

  // Below other content in an ancestor's box, the list's rows start further down. What is above
  // may change with any render, so each one checks; an unchanged offset sets nothing.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const outer = outside ? box() : null;
    const list = listRef.current;
    if (!outer || !list || fixedViewport) return;
    const offset = list.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop;
    if (Math.abs(offset - scrollMargin) >= 1) setScrollMargin(offset);
  });

  // Rows that come in above the first one (the earlier part of a thread opened in its middle) push
  // what was on screen down by their height; the view moves with it.
  const firstKey = items.length > 0 ? getKey(items[0]) : null;
  const wasFirst = useRef(firstKey);
  useLayoutEffect(() => {
    const was = wasFirst.current;
    wasFirst.current = firstKey;
    if (was === null || was === firstKey) return;
    const index = items.findIndex((item) => getKey(item) === was);
    if (index <= 0) return;
    const placed = virtualizer.measurementsCache;
    virtualizer.scrollToOffset((virtualizer.scrollOffset ?? 0) + placed[index].start - placed[0].start);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [firstKey]);

  const total = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    onHeightChange?.();
  }, [onHeightChange, total]);

  const latest = useRef({ items, getElementId, virtualizer });
  latest.current = { items, getElementId, virtualizer };
  useEffect(() => {
    const revealer: Revealer = {
      reveal: (elementId) => {
        const { items: rows, getElementId: idOf, virtualizer: v } = latest.current;
        if (!idOf) return false;
        const index = rows.findIndex((row) => idOf(row) === elementId);
        if (index < 0) return false;
        v.scrollToIndex(index, { align: 'center' });
        // The row's true height is known once it is mounted; centre it again on that. A scroll
        // that did not reach it (the list still growing to its full height) is made again, to the
        // row's place then (rows may have come in above it).
        let tries = 0;
        const settle = () => {
          const shown = document.getElementById(elementId);
          if (shown) shown.scrollIntoView?.({ block: 'center' });
          else if (++tries < REVEAL_FRAMES) {
            const now = latest.current;
            const at = now.getElementId ? now.items.findIndex((row) => now.getElementId!(row) === elementId) : -1;
            if (at >= 0) now.virtualizer.scrollToIndex(at, { align: 'center' });
            requestAnimationFrame(() => requestAnimationFrame(settle));
          }
        };
        requestAnimationFrame(() => requestAnimationFrame(settle));
        return true;
      },
    };
    revealers.add(revealer);
    return () => {
      revealers.delete(revealer);
    };
  }, []);

  // A list in a hidden panel has no height; it is brought to its row once the panel is shown.
  const shown = (virtualizer.scrollRect?.height ?? 0) > 0;
  const revealIndex = revealKey === null ? -1 : items.findIndex((item) => getKey(item) === revealKey);
  useEffect(() => {
    if (revealIndex >= 0 && shown) latest.current.virtualizer.scrollToIndex(revealIndex, { align: 'auto' });
    // Only a new key, its row arriving or the list being shown moves the list; filtering or growing
    // it does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [revealKey, revealIndex >= 0, shown]);
  const lastReset = useRef(resetKey);
  useEffect(() => {
    if (Object.is(lastReset.current, resetKey)) return;
    lastReset.current = resetKey;
    latest.current.virtualizer.scrollToOffset(0);
  }, [resetKey]);

  // Focus inside a row, its dialogs included (they bubble through the row in React's tree even
  // when drawn elsewhere), keeps that row mounted; focus moving anywhere else lets it go.
  const onBlur = (e: FocusEvent) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) focused.current = null;
  };

  const rows = virtualizer.getVirtualItems();
  const first = rows.length > 0 ? rows[0].index : -1;
  const last = rows.length > 0 ? rows[rows.length - 1].index : -1;
  const rangeChanged = useRef(onRangeChange);
  rangeChanged.current = onRangeChange;
  useEffect(() => {
    if (first >= 0) rangeChanged.current?.(first, last);
  }, [first, last, items]);

  const ItemTag = Tag === 'div' ? 'div' : 'li';
  const viewEnd = (virtualizer.scrollOffset ?? 0) - scrollMargin + (virtualizer.scrollRect?.height ?? 0);
  const height = steppedHeight(total, viewEnd, virtualizer.isScrolling);
  const listStyle: CSSProperties = { position: 'relative', height, width: '100%' };
  const list = (
    <Tag
      ref={listRef as RefObject<never>}
      style={listStyle}
      className={outside ? className : undefined}
      aria-label={label}
      role={role}
      onBlur={onBlur}
    >
      {rows.map((row) => {
        const item = items[row.index];
        return (
          <ItemTag
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            onFocus={() => {
              focused.current = row.index;
            }}
            aria-setsize={Tag === 'div' ? undefined : items.length}
            aria-posinset={Tag === 'div' ? undefined : row.index + 1}
            className={itemClassName}
            style={{
              position: 'absolute',
              top: 0,
              left: 0,
              width: '100%',
              transform: `translateY(${row.start - scrollMargin}px)`,
            }}
          >
            <RowContent item={item} index={row.index} render={renderItem} />
          </ItemTag>
        );
      })}
    </Tag>
  );
  if (outside) return list;
  return (
    <div ref={ownBox} className={className}>
      {list}
    </div>
  );
}
