// What the page walk measures on one screen, run inside the page: text contrast against the
// painted background, text and controls outside the window or their card, text boxes that
// overlap or are covered by another element. Returns the findings and what was looked at.
//
// The background of a text is composited from the boxes painted under its first line, down to
// the first opaque one; a gradient counts by its worst stop. Limits, on purpose: a background
// painted by a picture (url()) is not measured (counted as such); pseudo-element backgrounds
// and layers that take no pointer events are not seen; text inside disabled controls is
// exempt, as inactive controls are; text without letters or digits (emoji) is not measured.
export function checkScreen({ laidOver = [], ownPalette = [] } = {}) {
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const out = { texts: 0, measured: 0, overPicture: 0, ownPalette: 0, fields: 0, minContrast: null, faults: [] };

  const parse = (c) => {
    const m = /rgba?\(([^)]+)\)/.exec(c ?? '');
    if (!m) return null;
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, base) => {
    const a = top.a + base.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (k) => (top[k] * top.a + base[k] * base.a * (1 - top.a)) / a;
    return { r: mix('r'), g: mix('g'), b: mix('b'), a };
  };
  const lum = ({ r, g, b }) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (x, y) => {
    const [a, b] = [lum(x), lum(y)].sort((p, q) => q - p);
    return (a + 0.05) / (b + 0.05);
  };
  const hex = ({ r, g, b }) => '#' + [r, g, b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
  const label = (el) => {
    const cls = typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).slice(0, 2).join('.') : '';
    return `${el.tagName.toLowerCase()}${cls}`;
  };
  const textOf = (el) => (el.innerText || el.value || el.getAttribute('aria-label') || '').replace(/\s+/g, ' ').trim().slice(0, 40);
  const fault = (kind, el, detail) => out.faults.push({ kind, el: label(el), text: textOf(el), detail });

  /** Effective opacity of the element within its own ancestors, up to (not including) `stop`. */
  const opacityTo = (el, stop) => {
    let o = 1;
    for (let n = el; n && n !== stop && n.nodeType === 1; n = n.parentElement) o *= Number(getComputedStyle(n).opacity);
    return o;
  };

  /**
   * The colours the element's text may be painted on: the ancestors' backgrounds from the
   * element up to the first opaque one, composited; a gradient gives one candidate per stop.
   * Null when a picture is under the text first.
   */
  const paintsBg = (n) => {
    const cs = getComputedStyle(n);
    return (parse(cs.backgroundColor)?.a ?? 0) > 0 || cs.backgroundImage !== 'none';
  };
  /**
   * What lies under a point of the element, top first: the boxes painted there (a veil or a
   * layer beside the element's own ancestors counts), else its ancestors.
   */
  const under = (el, at) => {
    const chain = [];
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) chain.push(n);
    if (!at) return chain;
    const stack = document.elementsFromPoint(at.x, at.y);
    const i = stack.findIndex((n) => n === el || n.contains(el));
    if (i < 0) return chain;
    const below = stack.slice(i);
    const inner = chain.slice(0, chain.indexOf(stack[i]));
    // An ancestor that paints but is not hit-tested (pointer-events: none) would be missed.
    const missed = chain.slice(chain.indexOf(stack[i])).some((n) => !below.includes(n) && paintsBg(n));
    return missed ? chain : [...inner, ...below];
  };
  const backgrounds = (el, at = null) => {
    const layers = [];
    let base = null;
    let holder = null;
    for (const n of under(el, at)) {
      const cs = getComputedStyle(n);
      const img = cs.backgroundImage;
      const colours = [];
      if (img && img !== 'none') {
        if (img.includes('url(')) return null;
        for (const m of img.matchAll(/rgba?\([^)]+\)/g)) colours.push(parse(m[0]));
      }
      const bg = parse(cs.backgroundColor);
      const stops = colours.length ? colours.map((c) => (bg && bg.a > 0 ? over(c, bg) : c)) : bg && bg.a > 0 ? [bg] : [];
      if (stops.length) {
        layers.push(stops);
        if (stops.every((c) => c.a >= 0.999)) {
          base = stops;
          holder = n;
          layers.pop();
          break;
        }
      }
    }
    if (!base) base = [{ r: 255, g: 255, b: 255, a: 1 }];
    let cands = base;
    for (const layer of layers.reverse()) cands = cands.flatMap((c) => layer.map((l) => over(l, c)));
    return { cands, holder };
  };

  // The text elements: elements with a text node of their own that shows letters or digits.
  const texts = new Map();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    if (!/[\p{L}\p{N}]/u.test(t.textContent)) continue;
    const el = t.parentElement;
    if (!el || el.closest('script, style, noscript, svg, option')) continue;
    // The body of a closed disclosure is not drawn.
    const shut = el.closest('details:not([open])');
    if (shut && !el.closest('summary')) continue;
    const range = document.createRange();
    range.selectNodeContents(t);
    const rects = [...range.getClientRects()].filter((r) => r.width > 1 && r.height > 1);
    if (!rects.length) continue;
    (texts.get(el) ?? texts.set(el, []).get(el)).push(...rects);
  }

  const visible = (el) => {
    const cs = getComputedStyle(el);
    if (cs.visibility !== 'visible') return false;
    if (opacityTo(el, null) < 0.1) return false;
    return true;
  };
  /** The part of a rectangle that no clipping ancestor cuts away; null when nothing is left. */
  const clipped = (el, r, self = false) => {
    let { left, top, right, bottom } = r;
    for (let n = self ? el : el.parentElement; n && n !== document.documentElement; n = n.parentElement) {
      const cs = getComputedStyle(n);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const b = n.getBoundingClientRect();
      if (cs.overflowX !== 'visible') [left, right] = [Math.max(left, b.left), Math.min(right, b.right)];
      if (cs.overflowY !== 'visible') [top, bottom] = [Math.max(top, b.top), Math.min(bottom, b.bottom)];
    }
    [left, right, top, bottom] = [Math.max(left, 0), Math.min(right, vw), Math.max(top, 0), Math.min(bottom, vh)];
    return right - left > 1 && bottom - top > 1 ? { left, top, right, bottom } : null;
  };
  const union = (rects) => ({
    left: Math.min(...rects.map((r) => r.left)),
    top: Math.min(...rects.map((r) => r.top)),
    right: Math.max(...rects.map((r) => r.right)),
    bottom: Math.max(...rects.map((r) => r.bottom)),
  });

  // Under a modal layer: inert, or outside the last open modal dialog.
  const modals = [...document.querySelectorAll('[aria-modal="true"]')].filter((m) => m.getClientRects().length && !m.closest('[inert]'));
  const modal = modals.at(-1) ?? null;
  const behind = (el) => !!el.closest('[inert]') || (modal !== null && !modal.contains(el));
  const shown = [];
  for (const [el, rects] of texts) {
    if (!visible(el)) continue;
    const seen = rects.map((r) => clipped(el, r, true)).filter(Boolean);
    if (!seen.length || seen.every((r) => r.right - r.left < 3 || r.bottom - r.top < 3)) continue;
    shown.push({ el, rects, seen, inert: behind(el), veiled: !!el.closest('[inert]') });
  }

  // 1. Contrast of every text that is live (not under a modal layer).
  for (const { el, inert, seen } of shown) {
    if (inert) continue;
    out.texts++;
    if (el.closest(':disabled, [aria-disabled="true"]')) continue;
    if (ownPalette.some((sel) => el.closest(sel))) {
      out.ownPalette++;
      continue;
    }
    const cs = getComputedStyle(el);
    if (cs.webkitTextFillColor && parse(cs.webkitTextFillColor)?.a === 0) continue;
    const first = seen[0];
    const bg = backgrounds(el, { x: (first.left + first.right) / 2, y: (first.top + first.bottom) / 2 });
    if (!bg) {
      out.overPicture++;
      continue;
    }
    const fg0 = parse(cs.color);
    const fg = { ...fg0, a: fg0.a * opacityTo(el, bg.holder) };
    const size = parseFloat(cs.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(cs.fontWeight) >= 700);
    const need = large ? 3 : 4.5;
    let worst = Infinity;
    let on = null;
    for (const c of bg.cands) {
      const r = ratio(over(fg, c), c);
      if (r < worst) [worst, on] = [r, c];
    }
    out.measured++;
    out.minContrast = Math.min(out.minContrast ?? Infinity, worst);
    if (worst < need) fault('contrast', el, `${worst.toFixed(2)}:1 < ${need}:1 (${hex(over(fg, on))} on ${hex(on)})`);
  }

  // 2. Outlines of text fields against what is around them.
  for (const f of document.querySelectorAll('input:not([type=hidden]):not([type=range]):not([type=checkbox]):not([type=radio]), select, textarea')) {
    if (behind(f) || f.disabled || !visible(f)) continue;
    const r = f.getBoundingClientRect();
    if (r.width < 2 || !clipped(f, r)) continue;
    out.fields++;
    const around = backgrounds(f.parentElement);
    if (!around) continue;
    const cs = getComputedStyle(f);
    const own = parse(cs.backgroundColor);
    const border = parseFloat(cs.borderTopWidth) > 0 ? parse(cs.borderTopColor) : null;
    const best = Math.min(
      ...around.cands.map((c) => Math.max(own && own.a > 0 ? ratio(over(own, c), c) : 1, border ? ratio(over(border, c), c) : 1)),
    );
    if (best < 3) fault('outline', f, `${best.toFixed(2)}:1 < 3:1`);
  }

  // 3. Text and controls outside the window or cut by a box that does not scroll; in-flow
  //    controls and text outside the card that holds them.
  const controls = [...document.querySelectorAll('button, input, select, textarea, a[href], [role="switch"]')].filter(
    (c) => !behind(c) && visible(c),
  );
  const boxes = [...shown.filter((s) => !s.inert).map((s) => ({ el: s.el, r: union(s.rects) })), ...controls.map((c) => ({ el: c, r: c.getBoundingClientRect() }))];
  const drawsBox = (cs) => (parse(cs.backgroundColor)?.a ?? 0) > 0.5 || (parseFloat(cs.borderTopWidth) > 0 && parseFloat(cs.borderBottomWidth) > 0 && (parse(cs.borderTopColor)?.a ?? 0) > 0.3);
  // The document itself scrolls when the page is longer than the window (and nothing hides it).
  const docScrolls = (axis) => {
    const se = document.scrollingElement;
    const longer = axis === 'x' ? se.scrollWidth > innerWidth + 1 : se.scrollHeight > innerHeight + 1;
    const shut = [document.documentElement, document.body].some((n) => /hidden|clip/.test(getComputedStyle(n)[axis === 'x' ? 'overflowX' : 'overflowY']));
    return longer && !shut;
  };
  const [docX, docY] = [docScrolls('x'), docScrolls('y')];
  const inFixed = (el) => {
    for (let n = el; n && n !== document.body; n = n.parentElement) if (getComputedStyle(n).position === 'fixed') return true;
    return false;
  };
  for (const { el, r } of boxes) {
    if (r.width < 2 || r.height < 2) continue;
    const cs = getComputedStyle(el);
    const fixed = inFixed(el);
    let scrollX = false;
    let scrollY = false;
    let placed = cs.position === 'absolute' || cs.position === 'fixed';
    let card = null;
    for (let n = el.parentElement; n && n !== document.body; n = n.parentElement) {
      const ns = getComputedStyle(n);
      const b = n.getBoundingClientRect();
      const scrolls = (o) => o === 'auto' || o === 'scroll';
      const scroller = scrolls(ns.overflowX) || scrolls(ns.overflowY);
      if (!card && !placed && !scrollX && !scrollY && !scroller && drawsBox(ns)) card = { n, b };
      if (ns.overflowX !== 'visible' && !scrollX && !scrolls(ns.overflowX) && (r.left < b.left - 1 || r.right > b.right + 1)) fault('cut', el, `${label(n)} clips it across`);
      if (ns.overflowY !== 'visible' && !scrollY && !scrolls(ns.overflowY) && (r.top < b.top - 1 || r.bottom > b.bottom + 1)) fault('cut', el, `${label(n)} clips it down`);
      scrollX ||= scrolls(ns.overflowX);
      scrollY ||= scrolls(ns.overflowY);
      if (ns.position === 'absolute' || ns.position === 'fixed') placed = true;
    }
    if (card && (r.left < card.b.left - 1 || r.right > card.b.right + 1 || r.top < card.b.top - 1 || r.bottom > card.b.bottom + 1)) {
      fault('outside-card', el, `sticks out of ${label(card.n)} by ${Math.round(Math.max(card.b.left - r.left, r.right - card.b.right, card.b.top - r.top, r.bottom - card.b.bottom))} px`);
    }
    if (!fixed) [scrollX, scrollY] = [scrollX || docX, scrollY || docY];
    if (!scrollX && (r.left < -1 || r.right > vw + 1)) fault('outside-window', el, `x ${Math.round(r.left)}…${Math.round(r.right)} of ${vw}`);
    if (!scrollY && (r.top < -1 || r.bottom > vh + 1)) fault('outside-window', el, `y ${Math.round(r.top)}…${Math.round(r.bottom)} of ${vh}`);
  }

  // 4. Live text covered by another element that paints over it: a banner, a popover, or
  //    content scrolled over a header. Passing under a sticky bar is how a scrolled list
  //    works; a drawer the design lays over the view is named by the walk (`laidOver`).
  const paints = (n) => {
    const ns = getComputedStyle(n);
    return (parse(ns.backgroundColor)?.a ?? 0) > 0.5 || ns.backgroundImage !== 'none' || n.tagName === 'IMG' || texts.has(n);
  };
  const hidden = new Set();
  for (const s of shown) {
    const { el, seen } = s;
    for (const r of seen) {
      const top = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      if (!top || top === el || el.contains(top) || top.contains(el)) continue;
      let painter = null;
      let sticky = false;
      for (let n = top; n && !n.contains(el); n = n.parentElement) {
        if (!painter && paints(n)) painter = n;
        if (getComputedStyle(n).position === 'sticky') sticky = true;
      }
      if (!painter) continue;
      hidden.add(s);
      if (!s.inert && !sticky && !laidOver.some((sel) => top.closest(sel))) fault('covered', el, `under ${label(top)} “${textOf(top)}”`);
      break;
    }
  }

  // 5. Overlapping text boxes, among the text that shows. Text under a modal layer counts
  //    when the layer lets it show through (a veil, not a sheet).
  //    A modal dialog dims what is behind it; a layer that makes the page inert under a
  //    see-through veil (the onboarding) is read through.
  const coverAt = (x, y) => {
    let a = 0;
    for (const n of document.elementsFromPoint(x, y)) {
      if (n === document.body || n === document.documentElement || behind(n)) continue;
      const ns = getComputedStyle(n);
      const c = ns.backgroundImage !== 'none' || n.tagName === 'IMG' ? { a: 1 } : parse(ns.backgroundColor);
      if (c) a = a + c.a * (1 - a);
    }
    return a;
  };
  const through = shown.filter((s) => {
    if (!s.inert) return !hidden.has(s);
    if (!s.veiled) return false;
    const r = s.seen[0];
    return coverAt((r.left + r.right) / 2, (r.top + r.bottom) / 2) < 0.85;
  });
  // A text box is the font's ascent to descent; the ink is about one em in the middle, so
  // lines set tight (a label over a big number) do not count as touching.
  const ink = (r) => {
    const cut = (r.bottom - r.top) * 0.15;
    return { left: r.left, right: r.right, top: r.top + cut, bottom: r.bottom - cut };
  };
  // A turned box (a stamp) has wider bounding boxes than its lines: pairs inside one are skipped.
  const turned = (el) => {
    for (let n = el; n && n !== document.body; n = n.parentElement) {
      const t = getComputedStyle(n).transform;
      const m = /matrix\(([^)]+)\)/.exec(t);
      if (m && Math.abs(Number(m[1].split(',')[1])) > 0.02) return n;
    }
    return null;
  };
  const hit = (a, b) => {
    [a, b] = [ink(a), ink(b)];
    return Math.min(a.right, b.right) - Math.max(a.left, b.left) >= 4 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) >= 3;
  };
  for (let i = 0; i < through.length; i++) {
    for (let j = i + 1; j < through.length; j++) {
      const [p, q] = [through[i], through[j]];
      if (p.el.contains(q.el) || q.el.contains(p.el)) continue;
      const tp = turned(p.el);
      if (tp && tp === turned(q.el)) continue;
      if (p.seen.some((a) => q.seen.some((b) => hit(a, b)))) fault('overlap', p.el, `with ${label(q.el)} “${textOf(q.el)}”`);
    }
  }
  return out;
}
/** Scrolls every scrolling box of the page by part of its height (and the page itself). */
export function scrollAll() {
  let moved = 0;
  for (const n of document.querySelectorAll('*')) {
    const cs = getComputedStyle(n);
    if (!/(auto|scroll)/.test(cs.overflowY) || n.scrollHeight <= n.clientHeight + 8) continue;
    n.scrollTop = Math.min(n.scrollHeight - n.clientHeight, Math.max(120, n.clientHeight * 0.6));
    moved++;
  }
  return moved;
}
