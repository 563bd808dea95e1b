// Export of a receipt paper as a PNG: a Canvas 2D redraw of a hidden clone from its measured
// boxes. Not an SVG <foreignObject> image: WebKit taints a canvas that drew one, and
// toDataURL then throws.
import { MOTIFS, PAW, RULES, WAVE_PATH } from './drawings';
import type { Shape } from './drawings';
import { receiptTheme } from './themes';
import type { ReceiptPalette, ReceiptTheme } from './themes';
import type { Invoke } from '../bridge/commands';

const PAD = 4;
const SKIP_TEXT = '.receipt-stamp, .receipt-motif-box, .receipt-rule';

type Ctx = CanvasRenderingContext2D;
interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

function rgbaAlpha(color: string, alpha: number): string {
  const c = hexRgb(color);
  return c ? `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${alpha})` : color;
}

function hexRgb(color: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{6})$/i.exec(color.trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/**
 * The paper's top-to-bottom fade as runs of whole device rows in one colour each. The
 * engine dithers a gradient fill, and that noise over the whole paper made the PNG about
 * three times larger and its encoding the slowest step of the export.
 */
function fillFade(ctx: Ctx, w: number, h: number, top: string, bottom: string, scale: number) {
  const a = hexRgb(top);
  const b = hexRgb(bottom);
  if (!a || !b) {
    const grad = ctx.createLinearGradient(0, 0, 0, h);
    grad.addColorStop(0, top);
    grad.addColorStop(1, bottom);
    ctx.fillStyle = grad;
    ctx.fillRect(0, 0, w, h);
    return;
  }
  const rows = Math.max(1, Math.ceil(h * scale));
  const colour = (row: number) => {
    const t = rows > 1 ? row / (rows - 1) : 0;
    return `rgb(${a.map((v, i) => Math.round(v + (b[i] - v) * t)).join(', ')})`;
  };
  let start = 0;
  let current = colour(0);
  for (let row = 1; row <= rows; row++) {
    const next = row < rows ? colour(row) : '';
    if (next === current) continue;
    ctx.fillStyle = current;
    ctx.fillRect(0, start / scale, w, (row - start) / scale);
    start = row;
    current = next;
  }
}

type Rgba = [number, number, number, number];

function parseColour(color: string): Rgba | null {
  const hex = hexRgb(color);
  if (hex) return [...hex, 1];
  const m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/i.exec(color.trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : null;
}

/**
 * A linear gradient over a box, computed at a quarter of the CSS resolution and scaled up
 * smoothly: the same look as the engine's gradient without its dithering noise (see
 * fillFade). Falls back to the engine's gradient for a colour it cannot read.
 */
function smoothGradient(ctx: Ctx, b: Box, from: [number, number], to: [number, number], stops: readonly [number, string][]) {
  const parsed = stops.map(([at, c]) => [at, parseColour(c)] as const);
  const small = document.createElement('canvas');
  const sctx = parsed.every(([, c]) => c) ? small.getContext('2d') : null;
  if (!sctx) {
    const g = ctx.createLinearGradient(from[0], from[1], to[0], to[1]);
    for (const [at, c] of stops) g.addColorStop(at, c);
    ctx.fillStyle = g;
    ctx.fillRect(b.x, b.y, b.w, b.h);
    return;
  }
  const sw = Math.max(2, Math.ceil(b.w / 4));
  const sh = Math.max(2, Math.ceil(b.h / 4));
  small.width = sw;
  small.height = sh;
  const img = sctx.createImageData(sw, sh);
  const dx = to[0] - from[0];
  const dy = to[1] - from[1];
  const len2 = dx * dx + dy * dy || 1;
  const at = parsed.map(([a]) => a);
  const colours = parsed.map(([, c]) => c!);
  const last = parsed.length - 1;
  const data = img.data;
  for (let y = 0; y < sh; y++) {
    const py = b.y + ((y + 0.5) * b.h) / sh;
    for (let x = 0; x < sw; x++) {
      const px = b.x + ((x + 0.5) * b.w) / sw;
      const t = Math.min(1, Math.max(0, ((px - from[0]) * dx + (py - from[1]) * dy) / len2));
      let i = 0;
      while (i < last && at[i + 1] < t) i++;
      const a0 = at[i];
      const a1 = at[Math.min(i + 1, last)];
      const c0 = colours[i];
      const c1 = colours[Math.min(i + 1, last)];
      const k = a1 > a0 ? Math.min(1, Math.max(0, (t - a0) / (a1 - a0))) : 0;
      const o = (y * sw + x) * 4;
      data[o] = c0[0] + (c1[0] - c0[0]) * k;
      data[o + 1] = c0[1] + (c1[1] - c0[1]) * k;
      data[o + 2] = c0[2] + (c1[2] - c0[2]) * k;
      data[o + 3] = Math.round((c0[3] + (c1[3] - c0[3]) * k) * 255);
    }
  }
  sctx.putImageData(img, 0, 0);
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(small, b.x, b.y, b.w, b.h);
  ctx.restore();
}

function serrated(ctx: Ctx, w: number, h: number, inset = 0) {
  const n = Math.max(8, Math.floor(w / 10));
  const tw = w / n;
  ctx.beginPath();
  ctx.moveTo(inset, PAD + inset);
  for (let i = 0; i < n; i++) {
    ctx.lineTo((i + 0.5) * tw, inset);
    ctx.lineTo((i + 1) * tw - (i === n - 1 ? inset : 0), PAD + inset);
  }
  ctx.lineTo(w - inset, h - PAD - inset);
  for (let i = n - 1; i >= 0; i--) {
    ctx.lineTo((i + 0.5) * tw, h - inset);
    ctx.lineTo(i * tw + (i === 0 ? inset : 0), h - PAD - inset);
  }
  ctx.closePath();
}

function roundRect(ctx: Ctx, b: Box, r: number) {
  const rr = Math.max(0, Math.min(r, b.w / 2, b.h / 2));
  ctx.beginPath();
  ctx.moveTo(b.x + rr, b.y);
  ctx.arcTo(b.x + b.w, b.y, b.x + b.w, b.y + b.h, rr);
  ctx.arcTo(b.x + b.w, b.y + b.h, b.x, b.y + b.h, rr);
  ctx.arcTo(b.x, b.y + b.h, b.x, b.y, rr);
  ctx.arcTo(b.x, b.y, b.x + b.w, b.y, rr);
  ctx.closePath();
}

function drawShapes(ctx: Ctx, shapes: readonly Shape[], p: ReceiptPalette, color = p.accent) {
  for (const s of shapes) {
    const path = new Path2D(s.d);
    ctx.save();
    ctx.lineWidth = s.width ?? 1.6;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.setLineDash(s.dash ?? []);
    if (s.fill || s.both) {
      ctx.fillStyle = s.fill && color !== p.accent ? color : p.accentSoft;
      ctx.fill(path);
    }
    if (!s.fill) {
      ctx.strokeStyle = color;
      ctx.stroke(path);
    }
    ctx.restore();
  }
}

function drawRule(ctx: Ctx, b: Box, t: ReceiptTheme) {
  const rule = RULES[t.id];
  const p = t.palette;
  ctx.save();
  ctx.translate(b.x, b.y + b.h / 2 - 6);
  ctx.scale(b.w / 320, 1);
  ctx.strokeStyle = p.ruleColor;
  ctx.lineWidth = 1;
  const seg = (x1: number, x2: number, y = 6) => {
    ctx.beginPath();
    ctx.moveTo(x1, y);
    ctx.lineTo(x2, y);
    ctx.stroke();
  };
  const line = rule.line;
  const segments = () => (rule.gap > 0 ? (seg(0, 160 - rule.gap), seg(160 + rule.gap, 320)) : seg(0, 320));
  if (line.kind === 'wave') ctx.stroke(new Path2D(WAVE_PATH));
  else if (line.kind === 'solid') segments();
  else if (line.kind === 'dash') {
    ctx.setLineDash(line.dash);
    if (line.round) {
      ctx.lineCap = 'round';
      ctx.lineWidth = 1.6;
    }
    segments();
  } else {
    ctx.setLineDash(line.dash);
    seg(0, 320, 4);
    ctx.setLineDash([]);
    ctx.lineWidth = 0.6;
    seg(0, 320, 8);
  }
  ctx.setLineDash([]);
  drawShapes(ctx, rule.ornament, p);
  ctx.restore();
}

function drawStamp(ctx: Ctx, stamp: HTMLElement, b: Box, t: ReceiptTheme) {
  const p = t.palette;
  const shape = t.stampShape;
  const angle = shape === 'gallery-chop' ? -3 : shape === 'round-postmark' ? -10 : -7.5;
  const radius =
    shape === 'gallery-chop' ? 1 : shape === 'scalloped-gold' || shape === 'crescent-night' ? 13 : shape === 'cloud-rain' ? 12 : 5;
  const outline = (inset: number) => {
    const bx = { x: -b.w / 2 + inset, y: -b.h / 2 + inset, w: b.w - 2 * inset, h: b.h - 2 * inset };
    if (shape === 'round-postmark' || shape === 'minimal-ring' || shape === 'oval-botanical') {
      ctx.beginPath();
      ctx.ellipse(0, 0, bx.w / 2, bx.h / 2, 0, 0, Math.PI * 2);
    } else if (shape === 'arched-sunset') {
      const r = Math.min(bx.w / 2, bx.h);
      ctx.beginPath();
      ctx.moveTo(bx.x, bx.y + r);
      ctx.arc(0, bx.y + r, bx.w / 2, Math.PI, 0);
      ctx.lineTo(bx.x + bx.w, bx.y + bx.h - 6);
      ctx.arcTo(bx.x + bx.w, bx.y + bx.h, bx.x, bx.y + bx.h, 6);
      ctx.arcTo(bx.x, bx.y + bx.h, bx.x, bx.y, 6);
      ctx.closePath();
    } else roundRect(ctx, bx, radius);
  };
  ctx.save();
  ctx.globalAlpha = 0.88;
  ctx.translate(b.x + b.w / 2, b.y + b.h / 2);
  ctx.rotate((angle * Math.PI) / 180);
  ctx.fillStyle = p.stampBg;
  ctx.strokeStyle = p.stampColor;
  ctx.lineWidth = 1.8;
  if (shape === 'diamond-altitude' || shape === 'cloud-rain') ctx.setLineDash([4, 3]);
  outline(0.9);
  ctx.fill();
  ctx.stroke();
  ctx.setLineDash([]);
  ctx.lineWidth = 0.8;
  outline(3);
  ctx.stroke();
  // Paw above the two texts.
  ctx.save();
  ctx.translate(-6, -b.h / 2 + Math.max(4, b.h * 0.12));
  ctx.scale(0.75, 0.75);
  drawShapes(ctx, PAW, p, p.stampColor);
  ctx.restore();
  ctx.fillStyle = p.stampColor;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const serif = '"Songti SC", "STSong", "Noto Serif SC", serif';
  const top = stamp.querySelector('span')?.textContent ?? '';
  const bottom = stamp.querySelector('b')?.textContent ?? '';
  drawSpaced(ctx, top, 0, 1, `600 9px ${serif}`, 1.2, 'center');
  drawSpaced(ctx, bottom, 0, 14, `700 11px ${serif}`, 0.8, 'center');
  ctx.restore();
}

const hasLetterSpacing = () => typeof CanvasRenderingContext2D !== 'undefined' && 'letterSpacing' in CanvasRenderingContext2D.prototype;

/**
 * Text with letter spacing: the context's own where it has one, else glyph by glyph. With
 * `maxWidth` (a laid-out line's width) the text is narrowed to it: the page's layout may
 * tighten CJK punctuation, which canvas text does not, and a line must not run past its box.
 */
function drawSpaced(ctx: Ctx, text: string, x: number, y: number, font: string, spacing: number, align: 'left' | 'center' = 'left', maxWidth?: number) {
  ctx.font = font;
  const fit = maxWidth !== undefined && maxWidth > 0 ? maxWidth + 0.5 : undefined;
  if (!spacing) {
    ctx.textAlign = align;
    if (fit === undefined) ctx.fillText(text, x, y);
    else ctx.fillText(text, x, y, fit);
    return;
  }
  if (hasLetterSpacing()) {
    const c = ctx as Ctx & { letterSpacing: string };
    const before = c.letterSpacing;
    c.letterSpacing = `${spacing}px`;
    ctx.textAlign = align;
    const at = align === 'center' ? x + spacing / 2 : x;
    if (fit === undefined) ctx.fillText(text, at, y);
    else ctx.fillText(text, at, y, fit);
    c.letterSpacing = before;
    return;
  }
  const chars = [...text];
  const total = chars.reduce((s, ch) => s + ctx.measureText(ch).width + spacing, 0) - spacing;
  const k = fit !== undefined && total > fit ? fit / total : 1;
  let cx = align === 'center' ? x - (total * k) / 2 : x;
  ctx.textAlign = 'left';
  for (const ch of chars) {
    const w = ctx.measureText(ch).width;
    if (k < 1) ctx.fillText(ch, cx, y, w * k);
    else ctx.fillText(ch, cx, y);
    cx += (w + spacing) * k;
  }
}

interface Line {
  text: string;
  box: Box;
}

/**
 * The visual lines of a text node: the node's line boxes, each with the characters whose
 * glyph sits in it. A character's own rects decide its line, never their union: at a soft
 * wrap one engine also reports an empty rect at the end of the line above, and the union
 * of the two put the first glyphs of a line on the line before.
 */
function textLines(node: Text, origin: DOMRect): Line[] {
  const text = node.data;
  const range = document.createRange();
  range.selectNodeContents(node);
  const rel = (r: { left: number; top: number; width: number; height: number }): Box => ({
    x: r.left - origin.left,
    y: r.top - origin.top + PAD,
    w: r.width,
    h: r.height,
  });
  const solid = (list: DOMRectList) => [...list].filter((r) => r.width > 0 && r.height > 0);
  // One row per line: fragments of the same line (split at inline boundaries) merged.
  const rows: { left: number; top: number; right: number; bottom: number; text: string }[] = [];
  for (const r of solid(range.getClientRects()).sort((a, b) => a.top - b.top)) {
    const row = rows.find((w) => Math.abs((w.top + w.bottom) / 2 - (r.top + r.bottom) / 2) < Math.max(4, 0.45 * r.height));
    if (row) {
      row.left = Math.min(row.left, r.left);
      row.right = Math.max(row.right, r.right);
      row.top = Math.min(row.top, r.top);
      row.bottom = Math.max(row.bottom, r.bottom);
    } else rows.push({ left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: '' });
  }
  const boxOf = (w: (typeof rows)[number]) => rel({ left: w.left, top: w.top, width: w.right - w.left, height: w.bottom - w.top });
  if (rows.length <= 1) {
    const r = rows[0] ? boxOf(rows[0]) : rel(range.getBoundingClientRect());
    return text.trim() ? [{ text, box: r }] : [];
  }
  let at = 0;
  let i = 0;
  for (const ch of text) {
    range.setStart(node, i);
    range.setEnd(node, i + ch.length);
    i += ch.length;
    const glyph = solid(range.getClientRects()).sort((a, b) => b.width - a.width)[0];
    if (glyph) {
      const mid = glyph.top + glyph.height / 2;
      let best = Infinity;
      rows.forEach((w, k) => {
        const d = Math.abs((w.top + w.bottom) / 2 - mid);
        if (d < best) {
          best = d;
          at = k;
        }
      });
    }
    rows[at].text += ch;
  }
  return rows.filter((w) => w.text.trim()).map((w) => ({ text: w.text, box: boxOf(w) }));
}

/** Whether an element of the clone is drawn at all; `seen` keeps the answer per element. */
function displayed(el: Element | null, root: Element, seen: Map<Element, boolean>): boolean {
  if (!el || el === root.parentElement) return true;
  const known = seen.get(el);
  if (known !== undefined) return known;
  const cs = getComputedStyle(el);
  const shown = cs.display !== 'none' && cs.visibility !== 'hidden' && displayed(el.parentElement, root, seen);
  seen.set(el, shown);
  return shown;
}

/** Draws the given paper (or the first one in the document) onto a canvas at `scale`. */
export async function render_receipt_png(paper?: HTMLElement | null, scale = 3): Promise<HTMLCanvasElement> {
  const source = paper ?? document.querySelector<HTMLElement>('.receipt-paper');
  if (!source) throw new Error('找不到小票节点');
  const theme = receiptTheme(source.getAttribute('data-receipt-theme') ?? 'linen');
  const p = theme.palette;
  try {
    await document.fonts?.ready;
  } catch {
    /* fonts fall back as the engine does */
  }

  const width = Math.round(source.getBoundingClientRect().width);
  const W = Math.max(340, width || 360);
  const host = document.createElement('div');
  host.className = 'receipt-export-host';
  host.style.cssText = `position:fixed;left:-100000px;top:0;width:${W}px;pointer-events:none;`;
  const clone = source.cloneNode(true) as HTMLElement;
  clone.classList.remove('printing');
  clone.classList.add('receipt-export-clone');
  clone.style.margin = '0';
  clone.style.transform = 'none';
  clone.style.animation = 'none';
  clone.style.transition = 'none';
  clone.style.width = `${W}px`;
  clone.style.boxSizing = 'border-box';
  clone.normalize();
  // Stamps are measured without their rotation; set before the first layout, so the
  // drawing never lays the clone out twice.
  for (const s of clone.querySelectorAll<HTMLElement>('.receipt-stamp')) {
    s.style.transform = 'none';
    s.style.animation = 'none';
  }
  host.appendChild(clone);
  document.body.appendChild(host);
  try {
    const origin = clone.getBoundingClientRect();
    const w = Math.max(320, Math.round(origin.width) || W);
    const h = Math.max(420, Math.round(origin.height) || 580) + 2 * PAD;
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(w * scale);
    canvas.height = Math.round(h * scale);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Canvas 2D 不可用');
    ctx.scale(scale, scale);
    const box = (el: Element): Box => {
      const r = el.getBoundingClientRect();
      return { x: r.left - origin.left, y: r.top - origin.top + PAD, w: r.width, h: r.height };
    };
    const seen = new Map<Element, boolean>();
    const all = (sel: string) => [...clone.querySelectorAll<HTMLElement>(sel)].filter((e) => displayed(e, clone, seen));

    // Paper, grain, sheen.
    ctx.save();
    serrated(ctx, w, h);
    ctx.clip();
    fillFade(ctx, w, h, p.paperTop, p.paperBottom, scale);
    for (let i = 0; i < 460; i++) {
      ctx.fillStyle = i % 2 === 0 ? 'rgba(110, 96, 72, 0.032)' : 'rgba(255, 255, 255, 0.08)';
      ctx.fillRect((i * 73) % w, (i * 137) % h, (i % 3) + 1, 1);
    }
    if (theme.id === 'gilded') {
      smoothGradient(ctx, { x: 0, y: 0, w, h }, [0, 0], [w, h], [
        [0, 'rgba(255, 252, 238, 0.35)'],
        [0.45, 'rgba(246, 214, 134, 0.16)'],
        [0.55, 'rgba(255, 253, 244, 0.42)'],
        [1, 'rgba(232, 194, 102, 0.12)'],
      ]);
    }

    // Banner.
    const banner = clone.querySelector('.receipt-theme-banner');
    if (banner) {
      const b = box(banner);
      const bottom = b.y + b.h;
      if (p.headerBandBg) {
        const bands: Record<string, [string, string]> = {
          nightlamp: ['#212B45', '#2F3E61'], sunset: ['#F6C89F', '#EBA07E'], gilded: ['#F6E4B2', '#E7C97E'],
        };
        const pair = bands[theme.id];
        if (pair) smoothGradient(ctx, { x: 0, y: 0, w, h: bottom }, [0, 0], [w, bottom], [[0, pair[0]], [1, pair[1]]]);
        else {
          ctx.fillStyle = p.headerBandBg;
          ctx.fillRect(0, 0, w, bottom);
        }
        if (theme.id === 'nightlamp') {
          ctx.fillStyle = 'rgba(248, 224, 152, 0.76)';
          for (const [sx, sy] of [[0.12, 0.3], [0.3, 0.7], [0.55, 0.22], [0.78, 0.55], [0.9, 0.2]]) {
            ctx.beginPath();
            ctx.arc(sx * w, sy * bottom, 1.2, 0, Math.PI * 2);
            ctx.fill();
          }
        }
      } else {
        smoothGradient(ctx, { x: 0, y: 0, w, h: bottom }, [0, 0], [0, bottom], [[0, p.accentSoft], [1, 'rgba(255, 255, 255, 0)']]);
        if (theme.id === 'cloudpeak') {
          for (let x = 0; x < w; x += 24) {
            ctx.fillStyle = 'rgba(75, 116, 168, 0.72)';
            ctx.fillRect(x, PAD, 10, 4.5);
            ctx.fillStyle = 'rgba(201, 107, 92, 0.72)';
            ctx.fillRect(x + 12, PAD, 10, 4.5);
          }
        }
        if (theme.id === 'waterfront') {
          ctx.fillStyle = 'rgba(45, 122, 138, 0.45)';
          ctx.fillRect(0, PAD, w, 3.5);
        }
        ctx.save();
        ctx.strokeStyle = p.ruleColor;
        ctx.setLineDash([4, 3]);
        ctx.beginPath();
        ctx.moveTo(0, bottom);
        ctx.lineTo(w, bottom);
        ctx.stroke();
        ctx.restore();
      }
    }

    // Frames.
    ctx.save();
    ctx.lineWidth = 1;
    if (theme.id === 'gilded') {
      ctx.strokeStyle = 'rgba(174, 122, 30, 0.44)';
      ctx.strokeRect(5.5, 5.5 + PAD, w - 11, h - 11 - 2 * PAD);
      ctx.strokeStyle = 'rgba(174, 122, 30, 0.22)';
      ctx.strokeRect(8.5, 8.5 + PAD, w - 17, h - 17 - 2 * PAD);
    } else if (theme.id === 'botanical' || theme.id === 'oldtown') {
      ctx.strokeStyle = rgbaAlpha(p.ruleColor, 0.5);
      ctx.strokeRect(5.5, 5.5 + PAD, w - 11, h - 11 - 2 * PAD);
    }
    ctx.restore();

    // Chips and pills.
    const inBand = !!p.headerBandBg;
    for (const chip of all('.receipt-theme-chip')) {
      const b = box(chip);
      roundRect(ctx, b, b.h / 2);
      ctx.fillStyle = inBand ? 'rgba(255, 255, 255, 0.14)' : p.accentSoft;
      ctx.fill();
      ctx.strokeStyle = inBand ? 'rgba(255, 255, 255, 0.28)' : p.ruleColor;
      ctx.lineWidth = 1;
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(b.x + 10, b.y + b.h / 2, 2.5, 0, Math.PI * 2);
      ctx.fillStyle = inBand ? p.headerBandText ?? p.accent : p.accent;
      ctx.fill();
    }
    for (const pill of all('.receipt-surprise-pill')) {
      const b = box(pill);
      roundRect(ctx, b, b.h / 2);
      const g = ctx.createLinearGradient(b.x, b.y, b.x + b.w, b.y + b.h);
      g.addColorStop(0, '#F3D27D');
      g.addColorStop(1, '#DDA83B');
      ctx.fillStyle = g;
      ctx.fill();
    }
    for (const m of all('.receipt-motif-box svg')) {
      const b = box(m);
      ctx.save();
      ctx.translate(b.x, b.y);
      ctx.scale(b.w / 84, b.h / 62);
      drawShapes(ctx, MOTIFS[theme.id], p);
      ctx.restore();
    }
    for (const r of all('.receipt-rule')) drawRule(ctx, box(r), theme);
    for (const pill of all('.receipt-care-pill')) {
      const b = box(pill);
      roundRect(ctx, b, b.h / 2);
      ctx.fillStyle = p.accentSoft;
      ctx.fill();
      ctx.save();
      ctx.setLineDash([3, 2]);
      ctx.strokeStyle = p.ruleColor;
      ctx.stroke();
      ctx.restore();
    }
    for (const dot of all('.receipt-week-dot')) {
      const b = box(dot);
      ctx.beginPath();
      ctx.arc(b.x + b.w / 2, b.y + b.h / 2, Math.max(1.5, b.w / 2), 0, Math.PI * 2);
      ctx.strokeStyle = p.accent;
      ctx.lineWidth = 1;
      if (dot.classList.contains('is-lit')) {
        ctx.fillStyle = p.accent;
        ctx.fill();
      }
      ctx.stroke();
    }
    for (const rows of all('.receipt-rows')) {
      const list = [...rows.querySelectorAll('.receipt-row')];
      list.slice(0, -1).forEach((row) => {
        const b = box(row);
        ctx.save();
        ctx.strokeStyle = p.ruleColor;
        ctx.setLineDash([1.5, 2.5]);
        ctx.beginPath();
        ctx.moveTo(b.x, b.y + b.h);
        ctx.lineTo(b.x + b.w, b.y + b.h);
        ctx.stroke();
        ctx.restore();
      });
    }
    for (const c of all('.receipt-collectible')) {
      const b = box(c);
      ctx.save();
      roundRect(ctx, b, 6);
      ctx.setLineDash([4, 3]);
      ctx.strokeStyle = p.ruleColor;
      ctx.stroke();
      ctx.restore();
    }
    for (const f of all('.receipt-fortune')) {
      const b = box(f);
      roundRect(ctx, b, 7);
      ctx.fillStyle = p.accentSoft;
      ctx.fill();
      ctx.fillStyle = p.accent;
      ctx.fillRect(b.x, b.y + 4, 2.8, Math.max(0, b.h - 8));
    }
    for (const bar of all('.receipt-barcode i')) {
      const b = box(bar);
      ctx.fillStyle = p.barcodeColor;
      ctx.fillRect(b.x, b.y, Math.max(1, b.w), Math.max(12, b.h));
    }
    for (const s of all('.receipt-stamp')) drawStamp(ctx, s, box(s), theme);

    // Text.
    const walker = document.createTreeWalker(clone, NodeFilter.SHOW_TEXT);
    const cache = new Map<Element, { font: string; color: string; spacing: number; upper: boolean; shown: boolean }>();
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const node = n as Text;
      const el = node.parentElement;
      if (!el || !node.data.trim() || el.closest(SKIP_TEXT)) continue;
      let st = cache.get(el);
      if (!st) {
        const cs = getComputedStyle(el);
        const spacing = parseFloat(cs.letterSpacing);
        st = {
          font: `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`,
          color: cs.color || p.ink,
          spacing: Number.isFinite(spacing) ? spacing : 0,
          upper: cs.textTransform === 'uppercase',
          shown: displayed(el, clone, seen),
        };
        cache.set(el, st);
      }
      if (!st.shown) continue;
      ctx.fillStyle = st.color;
      ctx.textBaseline = 'middle';
      for (const line of textLines(node, origin)) {
        const text = st.upper ? line.text.toUpperCase() : line.text;
        drawSpaced(ctx, text.replace(/\s+$/, ''), line.box.x, line.box.y + line.box.h * 0.52, st.font, st.spacing, 'left', line.box.w);
      }
    }
    ctx.restore();

    ctx.save();
    serrated(ctx, w, h, 0.5);
    ctx.strokeStyle = p.paperEdge;
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.restore();
    return canvas;
  } finally {
    host.remove();
  }
}

/**
 * The canvas as a PNG data URL. `toBlob` lets the engine encode away from the page's
 * thread where it can; the data URL is the same as `toDataURL` gives.
 */
export async function png_data_url(canvas: HTMLCanvasElement): Promise<string> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob || blob.size === 0) return canvas.toDataURL('image/png');
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('读取图片失败'));
    reader.readAsDataURL(blob);
  });
}


export async function save_receipt_image(paper: HTMLElement | null, invoke: Invoke, filename?: string | null): Promise<{ path: string; dataUrl: string }> {
  const canvas = await render_receipt_png(paper);
  const dataUrl = await png_data_url(canvas);
  const path = await invoke('receipt_save_image', { pngBase64: dataUrl, filename: filename || `tidemark-receipt-${Date.now()}.png` });
  return { path, dataUrl };
}

/** The native side puts the picture on the desktop's clipboard: the page's own clipboard
 * cannot hold an image in the program's web view. */
export function clipboard_image_supported(): boolean {
  return true;
}

export async function copy_receipt_image(paper: HTMLElement | null, invoke: Invoke): Promise<boolean> {
  const canvas = await render_receipt_png(paper);
  const dataUrl = await png_data_url(canvas);
  if (!dataUrl.startsWith('data:image/png;base64,') || dataUrl.length <= 'data:image/png;base64,'.length) return false;
  await invoke('receipt_copy_image', { pngBase64: dataUrl });
  return true;
}
