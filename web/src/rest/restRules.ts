// Pure rules of the rest room: scenes, stored preferences, the recommendation, the
// breathing guide, the progress texts and the leave-the-desk actions.
import type { CareType, Snapshot } from '../types';
import { readStorage, writeStorage, STORAGE_KEYS } from '../lib/storage';

export type SceneId = 'rain' | 'sea' | 'forest' | 'fire' | 'cafe' | 'snow';
export type BreathKind = 'sigh' | 'tide';

export interface Scene {
  id: SceneId;
  title: string;
  sound: string;
  tag: string;
  whenTitle: string;
  whenSub: string;
  breath: BreathKind;
  landing: string;
  stages: [string, string, string];
  endTitle: string;
  endBody: string;
}

/** Said wherever a note written elsewhere would replace today's written one. */
export const TODAY_NOTE_REPLACED = '今天已经写过随笔，保存会更新它。';

export const SCENES: readonly Scene[] = [
  {
    id: 'rain', title: '雨天小屋', sound: '雨声', tag: '遮蔽杂音', whenTitle: '遮蔽杂音 · 收拢散乱思绪', whenSub: '适合周围嘈杂、脑子乱时', breath: 'sigh',
    landing: '两小口吸气，再慢慢长呼出去……把注意力交给窗玻璃上的雨声，闭上眼吧。',
    stages: ['初雨淅沥', '雨声绵密', '雨势渐收'], endTitle: '雨小了一点。', endBody: '脑子里的杂音也被冲淡些了吧，先眨眨眼再动身。',
  },
  {
    id: 'sea', title: '海边放空', sound: '海浪', tag: '呼吸同频', whenTitle: '呼吸同频 · 平缓紧绷心率', whenSub: '适合赶进度心慌、胸口闷时', breath: 'tide',
    landing: '跟着海浪走就好：浪涌上来时慢慢吸气，浪退下去时把气长长吐尽……',
    stages: ['潮水初漫', '海风平缓', '潮落沙平'], endTitle: '潮水退了一点。', endBody: '呼吸慢下来了，刚才绷着的那股劲已经松开啦。',
  },
  {
    id: 'forest', title: '森林漫步', sound: '林风鸟鸣', tag: '卸下眼压', whenTitle: '卸下眼压 · 舒缓盯屏酸胀', whenSub: '适合看代码/文档眼干发涩时', breath: 'sigh',
    landing: '先松开皱着的眉心，再轻轻合上眼皮，只用耳朵去追林子里吹过的风……',
    stages: ['初入林荫', '树影微摇', '穿过林边'], endTitle: '走到林子边上了。', endBody: '先慢慢睁眼看看屋里最远的地方，让视线缓一缓。',
  },
  {
    id: 'fire', title: '篝火夜晚', sound: '柴火声', tag: '晚间降频', whenTitle: '晚间降频 · 卸下一天紧绷', whenSub: '适合傍晚收尾、深夜加班后', breath: 'sigh',
    landing: '把下颌松开，后背完全交给椅背……长长呼出一口气，听木柴慢慢烧。',
    stages: ['新柴初燃', '暖火融融', '余烬温热'], endTitle: '柴烧得差不多了。', endBody: '身体暖过来了吧。如果今天已经够忙了，早点收工歇着。',
  },
  {
    id: 'cafe', title: '午后咖啡', sound: '咖啡馆底噪', tag: '午后松绑', whenTitle: '温和松绑 · 午后防昏沉', whenSub: '适合下午犯木、想换口气时', breath: 'sigh',
    landing: '不用逼自己睡着，也不用想待会儿干嘛，像在街角窗边等一杯热饮那样发会儿呆。',
    stages: ['热气初起', '杯中温热', '余温刚好'], endTitle: '杯子里的热气散了。', endBody: '缓过这一小口劲，伸个懒腰再回桌前吧。',
  },
  {
    id: 'snow', title: '雪天休息', sound: '风雪暖屋', tag: '感官留白', whenTitle: '感官留白 · 屏蔽信息过载', whenSub: '适合开完长会、嫌吵想静静时', breath: 'sigh',
    landing: '外面的消息和催促都被大雪盖住了。深吸一口气再缓缓吐出，这几分钟谁也吵不到你。',
    stages: ['落雪无声', '窗台积白', '屋里正暖'], endTitle: '外面的雪还在静静下。', endBody: '世界清静了一小会儿，慢慢回神就好。',
  },
];

export function isSceneId(id: unknown): id is SceneId {
  return SCENES.some((s) => s.id === id);
}

/** Any other id means the first scene. */
export function sceneOf(id: unknown): Scene {
  return SCENES.find((s) => s.id === id) ?? SCENES[0];
}

export const DURATIONS = [
  { minutes: 2, label: '2 分钟', text: '快速平复' },
  { minutes: 5, label: '5 分钟', text: '闭目微歇' },
  { minutes: 10, label: '10 分钟', text: '深度放空' },
] as const;

export const LEVEL_HUB = 0.36;
export const LEVEL_EYE = 0.62;
export const LEVEL_END = 0.16;

// ---- preferences ---------------------------------------------------------------------

export interface RestPrefs {
  soundOn: boolean;
  seen: boolean;
  lastScene: SceneId | null;
  dimEyeCare: boolean;
  durationMin: 2 | 5 | 10;
}

export function readRestPrefs(raw: string | null): RestPrefs {
  let v: Record<string, unknown> = {};
  try {
    const parsed = raw ? JSON.parse(raw) : null;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) v = parsed as Record<string, unknown>;
  } catch {
    /* unparsable: the defaults */
  }
  const d = v.durationMin;
  return {
    soundOn: v.soundOn !== false,
    seen: v.seen === true,
    lastScene: isSceneId(v.lastScene) ? v.lastScene : null,
    dimEyeCare: v.dimEyeCare !== false,
    durationMin: d === 2 || d === 5 || d === 10 ? d : 5,
  };
}

export function loadRestPrefs(): RestPrefs {
  return readRestPrefs(readStorage(STORAGE_KEYS.restPrefs));
}

/** Every write reads the stored value by the reading rules first, then merges the change. */
export function storeRestPrefs(change: Partial<RestPrefs>): RestPrefs {
  const next = { ...loadRestPrefs(), ...change };
  writeStorage(STORAGE_KEYS.restPrefs, JSON.stringify(next));
  return next;
}

// ---- recommendation --------------------------------------------------------------------

interface ContextView {
  enabled?: boolean;
  vector?: { visualLoad?: number; cognitiveLoad?: number; bodyLoad?: number; rhythmDrift?: number } | null;
  timingCue?: string | null;
  mobileMode?: boolean;
  afterSunset?: boolean;
}

interface RestSnap {
  now: number;
  settings?: { profile?: string; work?: { dayCutoffHour?: number } };
  rhythm?: { currentStreakMs?: number } | null;
  care?: { items?: Partial<Record<CareType, { elapsedMs?: number; recorded?: boolean }>> } | null;
  ai?: { contextView?: ContextView | null; ambientCache?: { restMicroAction?: AiRestAction | null } | null } | null;
}

export function contextOf(snap: Snapshot): ContextView | null {
  const v = (snap as unknown as RestSnap).ai?.contextView;
  return v && v.enabled === true ? v : null;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function minutesOf(ms: unknown): number {
  return Math.floor(num(ms) / 60_000);
}

export interface Recommendation {
  scene: SceneId;
  greeting: string;
  recommend: 'eye' | 'leave';
  reason: string | null;
}

export function recommend(snapshot: Snapshot, lastScene: SceneId | null): Recommendation {
  const snap = snapshot as unknown as RestSnap;
  const d = new Date(snap.now);
  const h = d.getHours() + d.getMinutes() / 60;
  const m = minutesOf(snap.rhythm?.currentStreakMs);
  const eyes = snap.care?.items?.eyes;
  const p = eyes?.recorded ? minutesOf(eyes.elapsedMs) : m;
  const late = snap.settings?.profile === 'nightOwl' ? h >= 23 || h < 4 : h >= 20.5 || h < 5;
  const c = contextOf(snapshot);
  const v = c?.vector ?? {};
  if (c && ((c.afterSunset && num(v.visualLoad) >= 0.65) || num(v.rhythmDrift) >= 0.65))
    return { scene: 'fire', greeting: '夜里屏幕亮得有点久啦，火生好了，闭上眼让光线柔和下来。', recommend: 'eye', reason: '晚间护眼降频' };
  if (c && c.timingCue === 'post_meeting')
    return { scene: 'sea', greeting: '刚讲完一长阵话，外面安静下来了，听会儿浪声松口气吧。', recommend: 'eye', reason: '长谈后的安静空档' };
  if (c && num(v.cognitiveLoad) >= 0.72 && num(v.cognitiveLoad) >= num(v.bodyLoad) + 0.12)
    return { scene: 'rain', greeting: '这阵子注意力一直绷着，先把纷乱搁在门外，听会儿雨慢半拍。', recommend: 'eye', reason: '高密度专注缓冲' };
  if (c && c.mobileMode)
    return { scene: 'cafe', greeting: '对着小屏奔波了一阵，不方便走远就先靠着闭眼歇两分钟吧。', recommend: 'eye', reason: '移动轻休匹配' };
  if (c && num(v.bodyLoad) >= 0.7)
    return { scene: 'forest', greeting: '坐着连轴转了好一阵，起身离座走两步，肩膀和眼睛都会松一口气。', recommend: 'leave', reason: '舒缓久坐紧绷' };
  if (late) return { scene: 'fire', greeting: '忙到这么晚了，神经还绷着吧？火生好了，先把今天的事放一放。', recommend: 'eye', reason: '晚间降频匹配' };
  if (m >= 50) return { scene: 'forest', greeting: '你已经连续在屏幕前忙了快一小时，肩膀和眼睛都替你累啦。', recommend: 'leave', reason: `连续专注 ${m} 分钟` };
  if (p >= 45) return { scene: 'rain', greeting: '盯了这么久屏幕，眼眶有点干吧？靠着椅背听会儿雨就好。', recommend: 'eye', reason: '舒缓盯屏酸胀' };
  if (h >= 13 && h < 15.5)
    return { scene: m >= 35 ? 'rain' : 'cafe', greeting: '下午最容易发沉的时候，不用硬顶着，给自己留几分钟喘口气。', recommend: 'eye', reason: '午后缓冲时段' };
  return { scene: lastScene ?? 'rain', greeting: '手头的事先停一下。窗边留着位置，进来喘口气吧。', recommend: 'eye', reason: null };
}

// ---- breathing and progress ------------------------------------------------------------

export const BREATH_MS = 11_000;
export const BREATHS = 4;
export const GUIDE_MS = BREATH_MS * BREATHS;

export interface BreathStep {
  n: number;
  phase: 'inhale1' | 'inhale2' | 'exhale';
  cue: string;
}

export function breathAt(elapsedMs: number, kind: BreathKind): BreathStep {
  const e = Math.min(GUIDE_MS - 1, Math.max(0, Math.floor(elapsedMs)));
  const n = Math.floor(e / BREATH_MS) + 1;
  const f = e % BREATH_MS;
  if (kind === 'tide') return f < 4400 ? { n, phase: 'inhale1', cue: '随浪涌慢慢吸气……' } : { n, phase: 'exhale', cue: '随浪退把气长长吐尽，松开眉心' };
  if (f < 2600) return { n, phase: 'inhale1', cue: '用鼻子轻轻吸气……' };
  if (f < 4000) return { n, phase: 'inhale2', cue: '再补一小口，撑开胸口' };
  return { n, phase: 'exhale', cue: '长长、慢慢地呼出去，把肩膀放下来' };
}

export function stageName(fraction: number, stages: readonly [string, string, string]): string {
  if (fraction < 0.34) return stages[0];
  if (fraction < 0.76) return stages[1];
  return stages[2];
}

/** "快到时间了" within 45 s, else "约剩 {n} 分钟" (minutes rounded up). */
export function approxLeft(remainingMs: number): string {
  const s = Math.max(0, remainingMs) / 1000;
  if (s <= 45) return '快到时间了';
  return `约剩 ${Math.ceil(s / 60)} 分钟`;
}

/** Length of the progress ring (radius 19) and its filled part, in whole pixels. */
export const RING = 2 * Math.PI * 19;
export function ringFill(remainingMs: number, totalMs: number): number {
  const elapsed = totalMs - Math.max(0, remainingMs);
  const fraction = totalMs > 0 ? Math.min(1, elapsed / totalMs) : 1;
  return Math.round(RING * fraction);
}

/**
 * Everything the eye rest shows of its time left, as one key: the whole seconds while the
 * exact clock is shown (hover or focus), the rough text, the stage, the ring's filled
 * pixels, the breath and whether the guide still runs. The clock ticks faster than this
 * changes; a tick that leaves the key alone redraws nothing, so a quiet rest repaints only
 * every few seconds.
 */
export function eyeFace(remainingMs: number, totalMs: number, kind: BreathKind, clockShown = false): string {
  const remaining = Math.max(0, remainingMs);
  const elapsed = totalMs - remaining;
  const fraction = totalMs > 0 ? Math.min(1, elapsed / totalMs) : 1;
  const stage = fraction < 0.34 ? 0 : fraction < 0.76 ? 1 : 2;
  const breath = breathAt(elapsed, kind);
  const seconds = clockShown ? Math.ceil(remaining / 1000) : '';
  return [seconds, approxLeft(remaining), stage, ringFill(remaining, totalMs), elapsed < GUIDE_MS, breath.n, breath.phase].join('|');
}

export function clockLeft(remainingMs: number): string {
  const s = Math.ceil(Math.max(0, remainingMs) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// ---- leave the desk ------------------------------------------------------------------

export interface AiRestAction {
  title?: string;
  minutes?: number;
  why?: string;
  lead?: string;
  endLine?: string;
  resetTypes?: string[];
}

export interface LeaveAction {
  id: string;
  title: string;
  minutes: number;
  icon: string;
  why: string;
  lead: string;
  endLine: string;
  resets: CareType[];
}

export const LEAVE_ACTIONS: readonly LeaveAction[] = [
  { id: 'drink', title: '去接杯温水，站着慢喝两口', minutes: 3, icon: 'cup', why: '打断久坐惯性、补充水分，别端回电脑前边看边喝', lead: '水接好后在窗边或走廊站一会儿，喝完再回来坐下。', endLine: '回来啦，嗓子和肩膀都润了一点吧。', resets: ['movement'] },
  { id: 'sky', title: '走到真窗边，看一会儿最远的天', minutes: 3, icon: 'window', why: '6 米外的真实景深才能让紧绷的眼内肌肉彻底松开', lead: '不用拍照，也不用找什么。就看看云怎么动、树梢怎么晃。', endLine: '真窗外的光，比屏幕里好看多啦。', resets: ['eyes'] },
  { id: 'walk', title: '空手离开座位，慢走两小圈', minutes: 5, icon: 'walk', why: '不带手机不刷屏，让下肢血液重新流动，驱散脑雾昏沉', lead: '去走廊、阳台或客厅晃一圈都行，重点是不看任何一块屏幕。', endLine: '走动开了，腿脚和脑子都轻快些了吧。', resets: ['movement', 'eyes'] },
  { id: 'song', title: '离开桌前，完整听完一首喜欢的歌', minutes: 4, icon: 'play', why: '用一首歌的天然边界，帮大脑把上一段紧绷切干净', lead: '打开你平时听歌的软件，靠在远处椅子上听完，不切歌也不回消息。', endLine: '一首歌的时间，刚好够把节奏找回来。', resets: ['eyes'] },
];

export const FALLBACK_END_LINE = '回来啦，慢慢把呼吸调匀就好。';
const BAD_STARTS = ['坐回来时', '回来时', '等你', '到时候', '起身后', '走出去'];

export function endLineAcceptable(line: unknown): boolean {
  if (typeof line !== 'string') return false;
  const t = line.trim();
  if ([...t].length < 6) return false;
  if (!/[。！？～~]$/.test(t)) return false;
  return !BAD_STARTS.some((b) => t.startsWith(b));
}

function aiAction(a: AiRestAction): LeaveAction {
  const kinds = (Array.isArray(a.resetTypes) ? a.resetTypes : []).filter((k): k is CareType => k === 'water' || k === 'eyes' || k === 'movement');
  const resets: CareType[] = kinds.length > 0 ? kinds : ['movement'];
  return {
    id: 'aiRest',
    title: String(a.title ?? ''),
    minutes: num(a.minutes) > 0 ? num(a.minutes) : 3,
    icon: resets.includes('eyes') ? 'eye' : resets.includes('movement') ? 'walk' : 'cup',
    why: String(a.why ?? ''),
    lead: String(a.lead ?? ''),
    endLine: endLineAcceptable(a.endLine) ? String(a.endLine).trim() : FALLBACK_END_LINE,
    resets,
  };
}

/** The actions in the order offered, from the snapshot at its own time. */
export function leaveActions(snapshot: Snapshot): LeaveAction[] {
  const snap = snapshot as unknown as RestSnap;
  const u = new Date(snap.now).getHours();
  const night = u >= 20 || u < 6;
  const f = minutesOf(snap.rhythm?.currentStreakMs);
  const items = snap.care?.items ?? {};
  const water = items.water?.recorded ? minutesOf(items.water.elapsedMs) : 0;
  const eyes = items.eyes?.recorded ? minutesOf(items.eyes.elapsedMs) : 0;
  const c = contextOf(snapshot);
  const v = c?.vector ?? {};
  let first: string;
  if (c && c.timingCue === 'post_meeting') first = 'drink';
  else if (c && c.mobileMode) first = night ? 'song' : 'sky';
  else if (c && num(v.visualLoad) >= 0.65 && !night) first = 'sky';
  else if ((c && num(v.bodyLoad) >= 0.65) || f >= 45) first = 'walk';
  else if (water >= 50) first = 'drink';
  else if (!night && eyes >= 30) first = 'sky';
  else if (night) first = 'song';
  else first = 'sky';
  const list = [LEAVE_ACTIONS.find((a) => a.id === first)!, ...LEAVE_ACTIONS.filter((a) => a.id !== first)];
  const micro = snap.ai?.ambientCache?.restMicroAction;
  return micro && typeof micro === 'object' ? [aiAction(micro), ...list] : list;
}
