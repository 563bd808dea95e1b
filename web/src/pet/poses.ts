// The otter's poses: art names, the figure's bounds in its 1024 frame and how the scene
// places it. The bounds match web/art/manifest.json (a unit test holds them together).

export type ScenePose =
  | 'idle' | 'read' | 'nap' | 'gaze' | 'drink' | 'stretch' | 'pack'
  | 'travel' | 'travelAway' | 'travelHome' | 'return' | 'welcome' | 'evening';

export interface PoseRow {
  bounds: [number, number, number, number];
  reactionMs?: number;
  fitScale: number;
  fitCenterX: number;
  loop: boolean;
}

export const POSES: Record<ScenePose, PoseRow> = {
  idle: { bounds: [296, 177, 728, 912], fitScale: 1, fitCenterX: 511.5, loop: true },
  read: { bounds: [292, 213, 733, 912], fitScale: 362 / 374, fitCenterX: 530.5, loop: true },
  nap: { bounds: [196, 533, 827, 912], fitScale: 0.92, fitCenterX: 515, loop: true },
  gaze: { bounds: [298, 177, 725, 912], fitScale: 362 / 358, fitCenterX: 510.5, loop: true },
  drink: { bounds: [317, 177, 708, 912], reactionMs: 5166, fitScale: 362 / 368, fitCenterX: 524.5, loop: true },
  stretch: { bounds: [203, 177, 820, 912], reactionMs: 5166, fitScale: 362 / 359, fitCenterX: 513.5, loop: true },
  pack: { bounds: [236, 212, 788, 912], fitScale: 362 / 343, fitCenterX: 514, loop: true },
  travel: { bounds: [233, 177, 791, 912], fitScale: 1, fitCenterX: 512, loop: true },
  travelAway: { bounds: [298, 177, 726, 912], fitScale: 1, fitCenterX: 512, loop: true },
  travelHome: { bounds: [282, 177, 741, 912], fitScale: 1, fitCenterX: 512, loop: true },
  return: { bounds: [220, 178, 804, 912], reactionMs: 5208, fitScale: 362 / 363, fitCenterX: 511.5, loop: true },
  welcome: { bounds: [294, 177, 730, 912], fitScale: 362 / 347, fitCenterX: 509.5, loop: false },
  evening: { bounds: [304, 177, 721, 912], fitScale: 362 / 376, fitCenterX: 514, loop: false },
};

/** Placement shared by every pose: centre, baseline and visible height as parts of the scene. */
export const SCENE_X = 0.54;
export const SCENE_BASELINE = 0.685;
export const SCENE_VISIBLE_HEIGHT = 0.325;
const FRAME = 1024;
const FEET = 912;

export const DEFAULT_REACTION_MS = 5166;

export function isScenePose(p: unknown): p is ScenePose {
  return typeof p === 'string' && Object.prototype.hasOwnProperty.call(POSES, p);
}

/** "travelAway" → "otter-travel-away". */
export function poseStem(pose: string): string {
  return `otter-${pose.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;
}

/** The width and height of every pose's loop. */
export const LOOP_SIZE = 512;

/** The art file for a pose: the still under reduced motion or without a loop, else the loop. */
export function poseArt(pose: string, reducedMotion: boolean): string {
  const row = isScenePose(pose) ? POSES[pose] : null;
  if (reducedMotion || !row || !row.loop) return `${poseStem(pose)}.png`;
  return `${poseStem(pose)}-loop.webp`;
}

/**
 * The home scene's art for a pose: the still under reduced motion or without a loop, else the
 * loop's frames side by side, which the scene steps through on its own clock.
 */
export function poseStrip(pose: string, reducedMotion: boolean): string {
  const row = isScenePose(pose) ? POSES[pose] : null;
  if (reducedMotion || !row || !row.loop) return `${poseStem(pose)}.png`;
  return `${poseStem(pose)}-strip.webp`;
}

export function fitTransform(pose: string): string {
  const row = isScenePose(pose) ? POSES[pose] : null;
  const centre = row?.fitCenterX ?? 511.5;
  const scale = row?.fitScale ?? 1;
  return `translateX(${(((511.5 - centre) / FRAME) * 100).toFixed(3)}%) scale(${scale.toFixed(4)})`;
}

/**
 * Where the drawn figure of `art` (the art of pose `artPose`) lies in the actor's box when
 * shown with the fit transform of `pose`, in percent of the box, with a little slack for
 * soft edges. The actor clips its pictures to it, so a new frame of the loop repaints the
 * figure, not the whole square around it.
 */
export function figureClip(artPose: string, pose: string): { left: number; top: number; width: number; height: number } {
  const [x0, y0, x1, y1] = isScenePose(artPose) ? POSES[artPose].bounds : POSES.idle.bounds;
  const row = isScenePose(pose) ? POSES[pose] : null;
  const scale = row?.fitScale ?? 1;
  const shift = (511.5 - (row?.fitCenterX ?? 511.5)) / FRAME;
  const slack = 8 / FRAME;
  // transform-origin 50% 89%, as in the stylesheet
  const x = (u: number) => 0.5 + (u / FRAME - 0.5) * scale + shift;
  const y = (v: number) => 0.89 + (v / FRAME - 0.89) * scale;
  const left = Math.max(0, x(x0) - slack);
  const top = Math.max(0, y(y0) - slack);
  const right = Math.min(1, x(x1) + slack);
  const bottom = Math.min(1, y(y1 + 1) + slack);
  return { left: left * 100, top: top * 100, width: (right - left) * 100, height: (bottom - top) * 100 };
}

export function reactionLength(pose: string): number {
  return (isScenePose(pose) && POSES[pose].reactionMs) || DEFAULT_REACTION_MS;
}

/** The actor's box in percent of the scene: the 1024 frame scaled so the figure's visible height fits. */
export function actorBox(): { left: number; bottom: number; height: number } {
  const height = (SCENE_VISIBLE_HEIGHT / (735 / FRAME)) * 100;
  const bottom = (1 - SCENE_BASELINE) * 100 - ((FRAME - FEET) / FRAME) * height;
  return { left: SCENE_X * 100, bottom, height };
}

/** The touch box over the visible figure of a pose. */
export function touchBox(pose: string): { left: number; bottom: number; height: number; aspect: number } {
  const [x0, y0, x1, y1] = isScenePose(pose) ? POSES[pose].bounds : POSES.idle.bounds;
  return { left: SCENE_X * 100, bottom: (1 - SCENE_BASELINE) * 100, height: SCENE_VISIBLE_HEIGHT * 100, aspect: (x1 - x0) / (y1 - y0) };
}

// Small pose art (portraits) and labels for avatars and page states.
const SMALL: [string[], string][] = [
  [['idle', 'calm', 'quiet', 'relaxing', 'full', 'working'], 'idle'],
  [['read', 'reading'], 'read'],
  [['gaze', 'eyes', 'exploring'], 'gaze'],
  [['nap', 'sleeping', 'rest'], 'nap'],
  [['drink', 'water', 'need'], 'drink'],
  [['stretch', 'relief', 'movement'], 'stretch'],
  [['pack', 'traveling'], 'pack'],
  [['wave', 'return', 'returning', 'happy', 'interacting'], 'return'],
  [['welcome'], 'welcome'],
  [['evening'], 'evening'],
  [['peek'], 'peek'],
  [['think', 'thinking'], 'think'],
];

const SMALL_LABELS: Record<string, string> = {
  idle: '平静陪伴', calm: '平静陪伴', quiet: '安静等你', relaxing: '放松一会', full: '满足', working: '专心工作',
  reading: '阅读', eyes: '想歇歇眼', exploring: '好奇张望', sleeping: '睡觉', rest: '安静休息',
  water: '想喝口水', need: '等你一起休息', stretch: '伸懒腰', relief: '舒展一下', movement: '想活动一下',
  traveling: '出发', returning: '回来', happy: '开心', interacting: '互动', peek: '探头看', thinking: '想一想',
};

export function smallPose(name: string): { art: string; label: string; peek: boolean } {
  const image = SMALL.find(([names]) => names.includes(name))?.[1] ?? 'idle';
  return { art: `portrait-${image}.png`, label: SMALL_LABELS[name] ?? '陪伴', peek: image === 'peek' };
}
