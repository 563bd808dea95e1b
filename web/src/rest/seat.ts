// Where the painted frame sits in the window and where the otter sits in the frame.
import type { SceneId } from './restRules';

export const PAINT_W = 1536;
export const PAINT_H = 1024;
export const WIDE_RATIO = 2.4;
const ART = 1024;

export interface Seat {
  x: number;
  bottom: number;
  height: number;
  napHeight: number;
  pose: 'nap' | 'read';
}

export const SEATS: Record<SceneId | 'room', Seat> = {
  rain: { x: 0.675, bottom: 0.285, height: 0.215, napHeight: 0.14, pose: 'nap' },
  forest: { x: 0.725, bottom: 0.355, height: 0.205, napHeight: 0.138, pose: 'nap' },
  sea: { x: 0.805, bottom: 0.33, height: 0.205, napHeight: 0.13, pose: 'read' },
  fire: { x: 0.685, bottom: 0.335, height: 0.21, napHeight: 0.135, pose: 'nap' },
  cafe: { x: 0.688, bottom: 0.31, height: 0.215, napHeight: 0.138, pose: 'read' },
  snow: { x: 0.68, bottom: 0.285, height: 0.215, napHeight: 0.14, pose: 'nap' },
  room: { x: 0.625, bottom: 0.345, height: 0.215, napHeight: 0.14, pose: 'read' },
};

/**
 * The part of each scene's loop that moves (x, y, width, height in the painting's pixels,
 * with a margin): everything outside it is the same in every frame. Without compositing
 * each frame of a video repaints its whole box, so the page shows the moving part alone
 * and a still of the video around it. Held to web/art/manifest.json by a unit test.
 */
export const MOTION: Record<SceneId, readonly [number, number, number, number]> = {
  rain: [72, 72, 792, 592],
  forest: [80, 0, 1232, 800],
  sea: [0, 96, 1536, 600],
  fire: [0, 0, 1496, 1024],
  cafe: [328, 0, 1000, 648],
  snow: [144, 56, 1368, 680],
};

/** A scene's moving part in a frame's pixels, whole pixels, rounded outwards. */
export function motionBox(frame: Pick<Frame, 'width' | 'height'>, scene: SceneId): Frame {
  const [x, y, w, h] = MOTION[scene];
  const sx = frame.width / PAINT_W;
  const sy = frame.height / PAINT_H;
  const left = Math.max(0, Math.floor(x * sx));
  const top = Math.max(0, Math.floor(y * sy));
  const right = Math.min(frame.width, Math.ceil((x + w) * sx));
  const bottom = Math.min(frame.height, Math.ceil((y + h) * sy));
  return { left, top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

export function seatOf(scene: string | null | undefined): Seat {
  return scene && scene in SEATS ? SEATS[scene as SceneId] : SEATS.room;
}

export interface Frame {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The painted frame covering a box, in whole pixels: centred (or right-aligned), and in a
 * very wide box placed so that the seat's centre row sits at the box's middle.
 */
export function coverFit(boxW: number, boxH: number, opts: { focus?: 'center' | 'right'; seat?: Seat | null } = {}): Frame {
  if (!(boxW > 0) || !(boxH > 0)) return { left: 0, top: 0, width: 0, height: 0 };
  const s = Math.max(boxW / PAINT_W, boxH / PAINT_H);
  const width = Math.round(PAINT_W * s);
  const height = Math.round(PAINT_H * s);
  const left = opts.focus === 'right' ? boxW - width : Math.round((boxW - width) / 2);
  let top = Math.round((boxH - height) / 2);
  if (opts.seat && boxW / boxH > WIDE_RATIO) {
    const row = (1 - opts.seat.bottom - opts.seat.height / 2) * height;
    top = Math.round(boxH / 2 - row);
  }
  return { left, top, width, height };
}

export interface SeatedOtter {
  image: { left: number; top: number; size: number };
  touch: { left: number; top: number; width: number; height: number };
}

/** The otter's image square and touch box inside a frame, from the pose's figure bounds. */
export function seatOtter(frame: Pick<Frame, 'width' | 'height'>, seat: Seat, pose: string, bounds: readonly [number, number, number, number]): SeatedOtter {
  const [x0, y0, x1, y1] = bounds;
  const k = pose === 'nap' ? seat.napHeight : seat.height;
  const visible = (y1 - y0) / ART;
  const foot = (ART - y1) / ART;
  const size = (k / visible) * frame.height;
  const feetY = (1 - seat.bottom) * frame.height;
  const centreX = seat.x * frame.width;
  const touchW = (size * (x1 - x0)) / ART;
  const touchH = k * frame.height;
  return {
    image: { left: centreX - size / 2, top: feetY - size * (1 - foot), size },
    touch: { left: centreX - touchW / 2, top: feetY - touchH, width: touchW, height: touchH },
  };
}
