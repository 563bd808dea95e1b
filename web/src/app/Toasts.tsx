import { useLayoutEffect, useRef } from 'react';
import type { ReactNode } from 'react';
import { useApp } from '../state/AppProvider';

/** The text with its file path in a span of its own, which alone may break mid-word. */
function withPath(text: string, path: string | undefined): ReactNode {
  const at = path ? text.indexOf(path) : -1;
  if (!path || at < 0) return text;
  return (
    <>
      {text.slice(0, at)}
      <span className="toast-path">{path}</span>
      {text.slice(at + path.length)}
    </>
  );
}

// Where the stack may stand, the design's place first.
const SPOTS = ['bottom', 'top', 'bottom-right', 'top-right', 'bottom-left', 'top-left'];

/** The boxes of the words and controls the window shows: what the stack must not cover. */
function taken(stack: HTMLElement): DOMRect[] {
  const out: DOMRect[] = [];
  const shows = (el: Element, r: DOMRect) => {
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (r.width < 1 || r.height < 1 || x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false;
    const hit = document.elementFromPoint(x, y);
    return !!hit && !stack.contains(hit) && (el.contains(hit) || hit.contains(el));
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const el = t.parentElement;
    if (!el || !t.textContent?.trim() || stack.contains(el)) continue;
    range.selectNodeContents(t);
    for (const r of range.getClientRects()) if (shows(el, r)) out.push(r);
  }
  for (const el of document.querySelectorAll('button, a[href], input, select, textarea, [role="button"]')) {
    const r = el.getBoundingClientRect();
    if (!stack.contains(el) && shows(el, r)) out.push(r);
  }
  return out;
}

/** How much of the words and controls the stack covers where it stands. */
function covered(stack: HTMLElement, boxes: DOMRect[]): number {
  const s = stack.getBoundingClientRect();
  let area = 0;
  for (const b of boxes) area += Math.max(0, Math.min(s.right, b.right) - Math.max(s.left, b.left)) * Math.max(0, Math.min(s.bottom, b.bottom) - Math.max(s.top, b.top));
  return area;
}

/**
 * Stands the stack where it covers no words and no control, else where it covers the least.
 * `stay`: a stack that covers nothing where it stands stays there.
 */
function place(stack: HTMLElement, stay: boolean) {
  const boxes = taken(stack);
  if (stay && stack.dataset.spot && covered(stack, boxes) === 0) return;
  let best = SPOTS[0];
  let least = Infinity;
  for (const spot of SPOTS) {
    stack.dataset.spot = spot;
    const area = covered(stack, boxes);
    if (area < least) [best, least] = [spot, area];
    if (area === 0) break;
  }
  stack.dataset.spot = best;
}

export function Toasts() {
  const { toasts, dismissToast } = useApp();
  const ref = useRef<HTMLDivElement>(null);

  // A toast is read where nothing else is: placed as it comes, and moved when the window or the
  // page under it changes (a status line that appears after the answer, say).
  useLayoutEffect(() => {
    const stack = ref.current;
    if (!stack || toasts.length === 0) return;
    place(stack, false);
    const again = () => place(stack, true);
    const watch = new MutationObserver(again);
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    window.addEventListener('resize', again);
    return () => {
      watch.disconnect();
      window.removeEventListener('resize', again);
    };
  }, [toasts]);

  return (
    <div className="toast-stack" role="status" aria-live="polite" ref={ref}>
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.kind}`}>
          <span className="toast-text">{withPath(t.text, t.path)}</span>
          {t.action && (
            <button
              type="button"
              className="toast-action"
              onClick={() => {
                t.action?.onClick();
                dismissToast(t.id);
              }}
            >
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
