// What the otter is doing and saying: the day's life (from the snapshot or the clock),
// the presence rules in their order, the scene lines and the weather lines.
import type { GuideSession, LocalWeather, PetLife } from '../types';
import type { ScenePose } from './poses';

export type LifeActivity = 'read' | 'gaze' | 'idle' | 'nap';
const LIFE: readonly LifeActivity[] = ['read', 'gaze', 'idle', 'nap'];
export const LIFE_SLOT_MS = 480_000;

export interface Life {
  version: number;
  activity: LifeActivity;
  startedAt: number;
  endsAt: number;
  cycleIndex: number;
  lastReturnedTripId: string | null;
}

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** The snapshot's life when it names one of the four daily activities, else the clock's. */
export function lifeOf(life: PetLife | null | undefined, now: number): Life {
  if (life && typeof life.activity === 'string' && (LIFE as readonly string[]).includes(life.activity)) {
    return {
      version: num(life.version, 1),
      activity: life.activity as LifeActivity,
      startedAt: num(life.startedAt, 0),
      endsAt: num(life.endsAt, 0),
      cycleIndex: num(life.cycleIndex, 0),
      lastReturnedTripId: typeof life.lastReturnedTripId === 'string' ? life.lastReturnedTripId : null,
    };
  }
  return fallbackLife(now);
}

/** Eight-minute slots from 07:00; a nap from 22:30 to 07:00. */
export function fallbackLife(now: number): Life {
  const d = new Date(now);
  const m = d.getHours() * 60 + d.getMinutes();
  const at = (base: Date, dayShift: number, h: number, min: number) =>
    new Date(base.getFullYear(), base.getMonth(), base.getDate() + dayShift, h, min).getTime();
  if (m >= 1350 || m < 420) {
    const late = m >= 1350;
    return {
      version: 1,
      activity: 'nap',
      startedAt: at(d, late ? 0 : -1, 22, 30),
      endsAt: at(d, late ? 1 : 0, 7, 0),
      cycleIndex: 3,
      lastReturnedTripId: null,
    };
  }
  const start = at(d, 0, 7, 0);
  const k = Math.floor((now - start) / LIFE_SLOT_MS);
  const index = ((k % 4) + 4) % 4;
  const startedAt = start + k * LIFE_SLOT_MS;
  return { version: 1, activity: LIFE[index], startedAt, endsAt: startedAt + LIFE_SLOT_MS, cycleIndex: index, lastReturnedTripId: null };
}

export const SCENE_LINES: Partial<Record<ScenePose, { title: string; line: string }>> = {
  read: { title: '正捧着书陪你', line: '你专心忙手头的事就好，我在垫子上翻两页书陪着你。' },
  gaze: { title: '盯着小蝴蝶发呆', line: '盯屏幕久了眼睛会干涩的，要不要也抬头往远处望一眼？' },
  idle: { title: '乖乖在垫子上陪你', line: '工作和学习再赶，也别忘了给自己留一口喘息呀。' },
  nap: { title: '蜷着尾巴打个小盹', line: '呼…我先眯一小会儿，你的肩膀也别绷太紧啦。' },
  drink: { title: '咕咚咕咚喝水中', line: '温水下肚真舒服！你也慢点喝，润一润嗓子～' },
  stretch: { title: '用力伸了个大懒腰', line: '啊——后背和脖子都松快啦！敲了半天键盘，你也舒展一下吧。' },
  return: { title: '揣着小票跑回来啦', line: '我替你去外面吹了吹风，还带了路上的小票和见闻回来！' },
};

const LINE_COLD = '今天外面挺冷的，多喝点温水，别让肩膀冻僵啦。';
const LINE_HOT = '今天外面有点闷热，记得多补两口水歇一歇。';

export function weatherLine(w: LocalWeather | null | undefined): string | null {
  if (!w) return null;
  switch (w.condition) {
    case 'rain':
      return '你那边今天好像在下雨，倒杯热水暖暖手吧。';
    case 'snow':
      return '外头在下雪呢，手边记得放一杯热茶暖暖身子。';
    case 'cold':
      return LINE_COLD;
    case 'hot':
      return LINE_HOT;
    case 'windy':
      return '外面风不小呢，在屋里安心忙，顺手喝口温水吧。';
    default:
      if (typeof w.tempC === 'number' && w.tempC <= 8) return LINE_COLD;
      if (typeof w.tempC === 'number' && w.tempC >= 32) return LINE_HOT;
      return null;
  }
}

export type PresenceSource = 'unresolved' | 'travel' | 'returned' | 'reaction' | 'guide' | 'touch' | 'daily';

export interface Presence {
  pose: ScenePose | null;
  presence: 'home' | 'away';
  title: string;
  line: string;
  awayLabel: string;
  resolved: boolean;
  source: PresenceSource;
}

export interface Reaction {
  pose: ScenePose;
  until: number;
}

export interface PresenceInput {
  journeyIdentityResolved: boolean | undefined;
  travelStatus: string | null | undefined;
  life: Life;
  seenTripId: string | null;
  reaction: Reaction | null;
  guide: Pick<GuideSession, 'type' | 'step'> | null | undefined;
  touchUntil: number;
  now: number;
}

function row(pose: ScenePose, source: PresenceSource): Presence {
  const l = SCENE_LINES[pose] ?? SCENE_LINES.idle!;
  return { pose, presence: 'home', title: l.title, line: l.line, awayLabel: '', resolved: true, source };
}

export function choosePresence(p: PresenceInput): Presence {
  if (p.journeyIdentityResolved === false) {
    return { pose: null, presence: 'home', title: '正在铺好草地上的垫子', line: '马上就好，等我一下下～', awayLabel: '', resolved: false, source: 'unresolved' };
  }
  if (p.travelStatus === 'away' || p.travelStatus === 'due') {
    return {
      pose: null,
      presence: 'away',
      title: '留了一张垫边小便条',
      line: '我替你出门吹吹风啦！水杯留在木桩上，你忙的时候也记得喝水歇眼睛～',
      awayLabel: '外面',
      resolved: true,
      source: 'travel',
    };
  }
  if (p.life.lastReturnedTripId && p.life.lastReturnedTripId !== p.seenTripId) return row('return', 'returned');
  if (p.reaction && p.reaction.until > p.now) return row(p.reaction.pose, 'reaction');
  if (p.guide?.step === 'running') {
    if (p.guide.type === 'eyes') {
      return { pose: 'gaze', presence: 'home', title: '正在陪你望向远处', line: '先把视线移开屏幕，看看窗外的树或远处的天吧～', awayLabel: '', resolved: true, source: 'guide' };
    }
    return { pose: 'stretch', presence: 'home', title: '正在陪你舒展筋骨', line: '把不自觉耸起的肩膀沉下去，慢慢活动一下～', awayLabel: '', resolved: true, source: 'guide' };
  }
  if (p.touchUntil > p.now) {
    if (p.life.activity === 'nap') {
      return { pose: 'nap', presence: 'home', title: '迷迷糊糊蹭了蹭你的手', line: '唔…被你摸得暖洋洋的，再让我眯一小会儿～', awayLabel: '', resolved: true, source: 'touch' };
    }
    return { pose: p.life.activity, presence: 'home', title: '开心地眯起眼睛蹭了蹭你', line: '嘿嘿，摸摸脑袋充个电！手头的事慢慢来，不用急。', awayLabel: '', resolved: true, source: 'touch' };
  }
  return row(p.life.activity, 'daily');
}

/** The pose drawn in the scene: "return" while the away question waits. */
export function drawnPose(presence: Presence, awayPending: boolean): ScenePose | null {
  if (!presence.pose) return null;
  return awayPending ? 'return' : presence.pose;
}

/** The weather line replaces the scene line only for the daily presence at home. */
export function sceneLine(presence: Presence, weather: LocalWeather | null): { line: string; weather: string | null } {
  const w = presence.presence === 'home' && presence.source === 'daily' ? weatherLine(weather) : null;
  return { line: w ?? presence.line, weather: w };
}
