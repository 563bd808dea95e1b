// Fits the scene's bars and cards into the stage the window gives it at the text size: a bar
// whose labels do not fit on one line shows its icons alone (each label then the button's
// tooltip and, still in the page, its accessible name); the speech bubble keeps between the
// top bar and the dock; the off-work printer stands above the dock when they would meet; a
// prop whose middle a card covers keeps only the part that shows, or none.
import { useLayoutEffect } from 'react';
import type { RefObject } from 'react';

const EPS = 0.5;

/** Shows the bar at `level` (0: every label); a label it no longer shows becomes its button's tooltip. */
function showLevel(bar: HTMLElement, level: number) {
  bar.dataset.fit = String(level);
  for (const label of bar.querySelectorAll<HTMLElement>('.scene-label')) {
    const button = label.closest('button');
    if (!button) continue;
    if (getComputedStyle(label).position === 'absolute') button.title = label.textContent ?? '';
    else button.removeAttribute('title');
  }
}

/** Shows the bar at the first of `levels` levels at which `fits` holds (else the last). */
function fitLevels(bar: HTMLElement, levels: number, fits: () => boolean) {
  for (let level = 0; level < levels; level++) {
    showLevel(bar, level);
    if (fits()) return;
  }
}

/** Whether the boxes of a row lie inside it, apart, each label on one line. */
function rowFits(bar: HTMLElement, parts: HTMLElement[]): boolean {
  const b = bar.getBoundingClientRect();
  const cs = getComputedStyle(bar);
  const left = b.left + parseFloat(cs.paddingLeft);
  const right = b.right - parseFloat(cs.paddingRight);
  const boxes = parts.map((p) => p.getBoundingClientRect());
  for (let i = 0; i < boxes.length; i++) {
    if (boxes[i].left < left - EPS || boxes[i].right > right + EPS) return false;
    if (i > 0 && boxes[i].left < boxes[i - 1].right - EPS) return false;
  }
  return parts.every((p) => p.scrollWidth <= p.clientWidth + 1);
}

const meets = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

function fitScene(stage: HTMLElement) {
  const s = stage.getBoundingClientRect();
  if (!s.width || !s.height) return;
  const bar = stage.querySelector<HTMLElement>('.scene-topbar');
  const nav = bar?.querySelector<HTMLElement>('.scene-nav');
  const charms = bar?.querySelector<HTMLElement>('.scene-charms');
  if (bar && nav && charms) fitLevels(bar, 2, () => rowFits(bar, [nav, charms]));
  const dock = stage.querySelector<HTMLElement>('.dock-bar');
  if (dock) fitLevels(dock, 1, () => dock.getBoundingClientRect().width <= s.width - 24 + EPS);

  // The off-work printer beside the dock: at the frame's corner, else at the window's edge,
  // else as its icon there, else above the dock.
  const dockBox = dock?.getBoundingClientRect();
  const dockTop = dockBox ? dockBox.top - s.top : s.height;
  const offwork = stage.querySelector<HTMLElement>('.scene-offwork');
  if (offwork && dockBox) {
    const ways = [
      { fit: 0, right: '', bottom: '' },
      { fit: 0, right: 'calc(12px - var(--scene-side))', bottom: '' },
      { fit: 1, right: 'calc(12px - var(--scene-side))', bottom: '' },
      { fit: 0, right: '', bottom: `${Math.round(s.height - dockTop + 8)}px` },
    ];
    for (const way of ways) {
      offwork.style.right = way.right;
      offwork.style.bottom = way.bottom;
      showLevel(offwork, way.fit);
      if (!meets(offwork.getBoundingClientRect(), dockBox)) break;
    }
  }

  // What the bubble keeps clear of, in the stage's own pixels: the top bar, the dock and the
  // printer where it stands under the bubble.
  const top = bar ? Math.max(nav?.getBoundingClientRect().bottom ?? 0, charms?.getBoundingClientRect().bottom ?? 0) - s.top : 0;
  let bottom = dockTop;
  const bubble = stage.querySelector<HTMLElement>('.scene-status')?.getBoundingClientRect();
  const printer = offwork?.getBoundingClientRect();
  if (bubble && printer && printer.left < bubble.right && bubble.left < printer.right) bottom = Math.min(bottom, printer.top - s.top);
  stage.style.setProperty('--scene-clear-top', `${Math.round(top + 10)}px`);
  stage.style.setProperty('--scene-clear-bottom', `${Math.round(s.height - bottom + 10)}px`);

  // The props under a card: each keeps the largest strip beside the cards that shows, when it
  // is big enough to aim at; else it is left out until the card goes.
  const cards = [...stage.querySelectorAll<HTMLElement>('.scene-status, .dock-bar, .scene-offwork, .scene-rest-nudge')].map((c) => c.getBoundingClientRect());
  for (const zone of stage.querySelectorAll<HTMLElement>('.scene-hit')) {
    zone.classList.remove('is-clipped', 'is-covered');
    const z = zone.getBoundingClientRect();
    const over = cards.filter((c) => meets(c, z));
    const mid = { x: (z.left + z.right) / 2, y: (z.top + z.bottom) / 2 };
    if (!over.some((c) => mid.x > c.left && mid.x < c.right && mid.y > c.top && mid.y < c.bottom)) continue;
    let best: { l: number; t: number; r: number; b: number } | null = null;
    for (const c of over) {
      const strips = [
        { l: z.left, t: z.top, r: z.right, b: Math.min(z.bottom, c.top) },
        { l: z.left, t: Math.max(z.top, c.bottom), r: z.right, b: z.bottom },
        { l: z.left, t: z.top, r: Math.min(z.right, c.left), b: z.bottom },
        { l: Math.max(z.left, c.right), t: z.top, r: z.right, b: z.bottom },
      ];
      for (const st of strips) {
        const box = new DOMRect(st.l, st.t, st.r - st.l, st.b - st.t);
        if (box.width < 24 || box.height < 24 || over.some((o) => meets(o, box))) continue;
        if (!best || box.width * box.height > (best.r - best.l) * (best.b - best.t)) best = st;
      }
    }
    if (!best) {
      zone.classList.add('is-covered');
      continue;
    }
    zone.style.setProperty('--clip-left', `${best.l - s.left}px`);
    zone.style.setProperty('--clip-top', `${best.t - s.top}px`);
    zone.style.setProperty('--clip-width', `${best.r - best.l}px`);
    zone.style.setProperty('--clip-height', `${best.b - best.t}px`);
    zone.classList.add('is-clipped');
  }
}

/**
 * Fits the scene on `stage` now and whenever the stage changes size or a web font arrives;
 * `content` names whatever else changes the boxes (the text size, the bubble's words).
 */
export function useSceneFit(stageRef: RefObject<HTMLElement | null>, content: string) {
  useLayoutEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    let live = true;
    const fit = () => {
      if (live) fitScene(stage);
    };
    fit();
    // The stage, and the boxes the text size changes (the size is put on the page after this
    // runs). A fit that changes nothing leaves them as they were: it ends the round.
    const ro = new ResizeObserver(fit);
    ro.observe(stage);
    for (const el of stage.querySelectorAll('.scene-nav, .scene-charms, .dock-bar, .scene-offwork, .scene-status, .scene-rest-nudge')) ro.observe(el);
    // A face that arrives later (a bold one, say) changes the labels' widths.
    document.fonts?.addEventListener('loadingdone', fit);
    void document.fonts?.ready.then(fit);
    return () => {
      live = false;
      ro.disconnect();
      document.fonts?.removeEventListener('loadingdone', fit);
    };
  }, [stageRef, content]);
}
