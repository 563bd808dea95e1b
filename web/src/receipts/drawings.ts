// Path data of the receipt drawings, shared by the papers (inline SVG) and the image export
// (Path2D), so both draw the same shapes. Motifs live in an 84 × 62 box, rule ornaments
// around the centre (160, 6) of a 320 × 12 strip, the paw in a 16 × 16 box.
import type { ReceiptThemeId } from './themes';

export interface Shape {
  d: string;
  /** Filled with the soft accent instead of stroked. */
  fill?: boolean;
  /** Filled and stroked. */
  both?: boolean;
  dash?: [number, number];
  width?: number;
}

export const MOTIFS: Readonly<Record<ReceiptThemeId, readonly Shape[]>> = {
  waterfront: [
    { d: 'M62 16 a7 7 0 1 0 0.01 0 Z', both: true },
    { d: 'M62 4 v4 M62 24 v4 M50 16 h4 M70 16 h4 M54 8 l3 3 M70 8 l-3 3' },
    { d: 'M20 38 h26 l-4 6 h-18 Z M32 38 v-22 l10 18 h-10', both: true },
    { d: 'M4 48 q5 -4 10 0 t10 0 t10 0 t10 0 t10 0 t10 0 t10 0 t10 0' },
    { d: 'M8 55 q5 -4 10 0 t10 0 t10 0 t10 0 t10 0 t10 0 t10 0' },
    { d: 'M12 18 q-5 7 0 9 q5 -2 0 -9 Z', both: true },
  ],
  botanical: [
    { d: 'M16 56 Q38 36 70 8' },
    { d: 'M30 44 q-12 -2 -14 -12 q12 0 14 12 Z', both: true },
    { d: 'M42 34 q4 -12 14 -12 q-2 10 -14 12 Z', both: true },
    { d: 'M52 26 q-10 -6 -8 -16 q10 4 8 16 Z', both: true },
    { d: 'M36 40 q10 4 16 14 q-12 0 -16 -14 Z', both: true },
    { d: 'M66 30 a1.6 1.6 0 1 0 0.01 0 M72 22 a1.6 1.6 0 1 0 0.01 0 M20 24 a1.6 1.6 0 1 0 0.01 0', fill: true },
  ],
  cloudpeak: [
    { d: 'M46 18 a6 6 0 0 1 11 -3 a5 5 0 0 1 9 3 a4 4 0 0 1 0 8 h-20 a4 4 0 0 1 0 -8 Z', both: true },
    { d: 'M4 52 L24 26 L34 38 L46 20 L70 52 Z', both: true },
    { d: 'M14 14 q3 -3 6 0 q3 -3 6 0 M28 22 q2 -2 4 0 q2 -2 4 0' },
    { d: 'M2 57 H82', dash: [3, 3] },
  ],
  oldtown: [
    { d: 'M18 56 V26 a24 18 0 0 1 48 0 V56', both: true },
    { d: 'M30 56 V36 a12 10 0 0 1 24 0 V56 Z', fill: true },
    { d: 'M42 16 a6 6 0 1 0 0.01 0 Z M42 12 v4 l3 2' },
    { d: 'M6 56 H78' },
  ],
  gallery: [
    { d: 'M42 4 a2 2 0 1 0 0.01 0 M42 6 L24 18 M42 6 L60 18' },
    { d: 'M16 18 H68 V56 H16 Z' },
    { d: 'M21 23 H63 V51 H21 Z', both: true },
    { d: 'M21 47 L34 34 L43 42 L50 36 L63 47' },
    { d: 'M54 30 a3 3 0 1 0 0.01 0 Z', fill: true },
  ],
  sunset: [
    { d: 'M24 42 a18 18 0 0 1 36 0 Z', both: true },
    { d: 'M42 16 v-8 M24 24 l-5 -5 M60 24 l5 -5' },
    { d: 'M6 42 H78 M14 49 H70 M24 56 H60' },
  ],
  nightlamp: [
    { d: 'M30 12 h12 M36 12 v-6 M28 16 h16 l-2 26 h-12 Z', both: true },
    { d: 'M36 24 a5 5 0 1 0 0.01 0 Z', fill: true },
    { d: 'M26 46 h20' },
    { d: 'M64 10 l2 6 l6 2 l-6 2 l-2 6 l-2 -6 l-6 -2 l6 -2 Z', both: true },
    { d: 'M70 36 a10 10 0 1 1 -10 14 a8 8 0 1 0 10 -14 Z', both: true },
  ],
  rainy: [
    { d: 'M18 30 a24 18 0 0 1 48 0 Z', both: true },
    { d: 'M42 30 V48 a4 4 0 0 1 -8 0' },
    { d: 'M12 8 l-3 8 M26 4 l-3 8 M58 4 l-3 8 M72 8 l-3 8 M8 40 l-3 8 M74 40 l-3 8' },
    { d: 'M50 56 a12 3 0 1 0 24 0 a12 3 0 1 0 -24 0 Z', both: true },
  ],
  linen: [
    { d: 'M22 30 H52 V44 a10 10 0 0 1 -10 10 H32 a10 10 0 0 1 -10 -10 Z', both: true },
    { d: 'M52 34 a6 6 0 0 1 0 12' },
    { d: 'M30 24 q-3 -5 0 -10 M38 24 q-3 -5 0 -10 M46 24 q-3 -5 0 -10' },
    { d: 'M64 40 L74 14 q2 6 -4 12 M66 36 l-4 8' },
    { d: 'M8 57 H78' },
  ],
  gilded: [
    { d: 'M42 31 m-22 0 a22 22 0 1 0 44 0 a22 22 0 1 0 -44 0', dash: [3, 3] },
    { d: 'M42 15 L46 27 L58 31 L46 35 L42 47 L38 35 L26 31 L38 27 Z M42 21 L44 29 L52 31 L44 33 L42 41 L40 33 L32 31 L40 29 Z', both: true },
    { d: 'M72 8 l1.5 4 l4 1.5 l-4 1.5 l-1.5 4 l-1.5 -4 l-4 -1.5 l4 -1.5 Z M10 46 l1 3 l3 1 l-3 1 l-1 3 l-1 -3 l-3 -1 l3 -1 Z', both: true },
  ],
};

export type RuleLine =
  | { kind: 'solid' }
  | { kind: 'dash'; dash: [number, number]; round?: boolean }
  | { kind: 'wave' }
  | { kind: 'dash-over-solid'; dash: [number, number] };

export interface RuleStyle {
  line: RuleLine;
  /** Half width of the gap left in the line around the centre ornament. */
  gap: number;
  ornament: readonly Shape[];
}

export const RULES: Readonly<Record<ReceiptThemeId, RuleStyle>> = {
  waterfront: { line: { kind: 'wave' }, gap: 0, ornament: [] },
  botanical: {
    line: { kind: 'dash', dash: [4, 3] }, gap: 14,
    ornament: [{ d: 'M160 6 q-8 -6 -12 0 q6 4 12 0 Z M160 6 q8 -6 12 0 q-6 4 -12 0 Z', both: true }],
  },
  cloudpeak: { line: { kind: 'dash', dash: [5, 3] }, gap: 14, ornament: [{ d: 'M148 9 L152 3 L156 9 L160 3 L164 9 L168 3 L172 9' }] },
  oldtown: { line: { kind: 'dash-over-solid', dash: [6, 4] }, gap: 0, ornament: [] },
  gallery: { line: { kind: 'solid' }, gap: 7, ornament: [{ d: 'M157 3 h6 v6 h-6 Z', fill: true }] },
  sunset: { line: { kind: 'dash', dash: [3, 3] }, gap: 8, ornament: [{ d: 'M160 2.5 a3.5 3.5 0 1 0 0.01 0 Z' }] },
  nightlamp: {
    line: { kind: 'dash', dash: [2, 4] }, gap: 16,
    ornament: [
      { d: 'M160 1 L161.5 4.5 L165 6 L161.5 7.5 L160 11 L158.5 7.5 L155 6 L158.5 4.5 Z', both: true },
      { d: 'M150 6 a1.2 1.2 0 1 0 0.01 0 M170 6 a1.2 1.2 0 1 0 0.01 0', fill: true },
    ],
  },
  rainy: {
    line: { kind: 'dash', dash: [2, 5], round: true }, gap: 16,
    ornament: [{ d: 'M150 3 q-2.5 4 0 5 q2.5 -1 0 -5 Z M160 3 q-2.5 4 0 5 q2.5 -1 0 -5 Z M170 3 q-2.5 4 0 5 q2.5 -1 0 -5 Z', both: true }],
  },
  linen: { line: { kind: 'dash', dash: [4, 4] }, gap: 0, ornament: [] },
  gilded: {
    line: { kind: 'solid' }, gap: 18,
    ornament: [
      { d: 'M160 1 L161.5 4.5 L165 6 L161.5 7.5 L160 11 L158.5 7.5 L155 6 L158.5 4.5 Z', both: true },
      { d: 'M147 6 l2 -2 l2 2 l-2 2 Z M169 6 l2 -2 l2 2 l-2 2 Z', both: true },
    ],
  },
};

/** A wave along the 320 × 12 strip. */
export const WAVE_PATH = (() => {
  let d = 'M0 6';
  for (let x = 0; x < 320; x += 16) d += ` q4 -4 8 0 t8 0`;
  return d;
})();

export const PAW: readonly Shape[] = [
  { d: 'M8 9 c-3 0 -4.5 3 -3.5 4.5 c1 1.2 2.5 0.5 3.5 0.5 s2.5 0.7 3.5 -0.5 c1 -1.5 -0.5 -4.5 -3.5 -4.5 Z', fill: true },
  { d: 'M3.6 8.2 a1.5 1.9 0 1 0 0.01 0 Z M6.4 5.2 a1.5 1.9 0 1 0 0.01 0 Z M9.6 5.2 a1.5 1.9 0 1 0 0.01 0 Z M12.4 8.2 a1.5 1.9 0 1 0 0.01 0 Z', fill: true },
];
