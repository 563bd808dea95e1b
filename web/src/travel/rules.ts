// The travel page's own rules: the stage table, the city stamps, the trip's phase, the
// otter's lines and the home form's checks. Pure functions of the snapshot and the clock.
import type { TravelHome, TripReceipt, TripView } from '../types';

export const FIRST_TRIP_VITALITY = 4;
export const DAILY_TRIP_VITALITY = 12;
export const WORLD_LANDMARK_VITALITY = 56;
export const RETURNING_FRACTION = 0.7;
export const PROGRESS_MIN = 0.06;
export const PROGRESS_MAX = 0.94;
export const CLOCK_MS = 1000;
export const PRINT_MS = 2700;
export const TEAR_MS = 460;
export const SPECIMEN_DISCLAIMER = '按那个地方画的小物，不声称是实物样本。';

export interface TravelStage {
  stage: number;
  name: string;
  scope: string;
  label: string;
  radius: string;
  description: string;
}

export const travelStages: readonly TravelStage[] = [
  { stage: 0, name: '幼年', scope: 'local', label: '本地漫步', radius: '约 25 km 内', description: '家附近的公园、水岸与安静街角' },
  { stage: 1, name: '成长期', scope: 'city', label: '全城探索', radius: '约 100 km 内', description: '跨区风光、近郊湖泊与旧街古镇' },
  { stage: 2, name: '少年期', scope: 'province', label: '省内周边', radius: '约 600 km 内', description: '周边城市的山河、展馆与远郊风景' },
  { stage: 3, name: '青年期', scope: 'nation', label: '全国远游', radius: '中国全境', description: '跨越山海去往全国各地的真实风景' },
  { stage: 4, name: '成熟期', scope: 'global', label: '全球漫游', radius: '国内 + 世界地标', description: '活力充沛时可飞往世界经典地标' },
];

export interface CityStamp {
  label: string;
  city: string;
  lat: string;
  lon: string;
}

export const cityStamps: readonly CityStamp[] = [
  ['上海', '31.23', '121.47'],
  ['北京', '39.90', '116.40'],
  ['广州', '23.13', '113.26'],
  ['深圳', '22.54', '114.06'],
  ['杭州', '30.27', '120.15'],
  ['成都', '30.57', '104.07'],
  ['南京', '32.06', '118.80'],
  ['武汉', '30.59', '114.31'],
].map(([city, lat, lon]) => ({ label: city, city, lat, lon }));

const num = (v: unknown): number => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

/** The page's stage: rounded down and held to 0..4; a missing one is 0. */
export function stageIndex(stage: unknown): number {
  return Math.min(4, Math.max(0, Math.floor(num(stage))));
}

export function stageRow(stage: unknown): TravelStage {
  return travelStages[stageIndex(stage)];
}

/** Vitality a trip needs: a first trip (no receipt yet) is cheaper. */
export function tripNeed(receiptCount: number): number {
  return receiptCount === 0 ? FIRST_TRIP_VITALITY : DAILY_TRIP_VITALITY;
}

export type TransitState = 'outbound' | 'returning' | 'arrived';
export type Backdrop = 'home' | 'road-away' | 'road-home';

export interface TripPhase {
  active: boolean;
  arrived: boolean;
  out: boolean;
  returning: boolean;
  remaining: number;
  progress: number;
  transit: TransitState | null;
  backdrop: Backdrop;
}

/** Where the trip stands at `now`; a zero-length trip divides by 1, not 0. */
export function tripPhase(trip: TripView | null | undefined, now: number): TripPhase {
  if (!trip) return { active: false, arrived: false, out: false, returning: false, remaining: 0, progress: 0, transit: null, backdrop: 'home' };
  const startedAt = num(trip.startedAt);
  const endsAt = num(trip.endsAt);
  const arrived = now >= endsAt;
  const progress = Math.min(1, Math.max(0, (now - startedAt) / Math.max(1, endsAt - startedAt)));
  const out = !arrived;
  const returning = out && progress >= RETURNING_FRACTION;
  return {
    active: true,
    arrived,
    out,
    returning,
    remaining: endsAt - now,
    progress,
    transit: arrived ? 'arrived' : returning ? 'returning' : 'outbound',
    backdrop: returning ? 'road-home' : out ? 'road-away' : 'home',
  };
}

/** Width of the progress strip in whole percent. */
export function progressPercent(phase: TripPhase): number {
  if (phase.arrived) return 100;
  return Math.round(Math.min(PROGRESS_MAX, Math.max(PROGRESS_MIN, phase.progress)) * 100);
}

export function remainingText(ms: number): string {
  if (ms <= 0) return '马上就回到木桥边啦';
  if (ms < 60_000) return '不到 1 分钟';
  const m = Math.ceil(ms / 60_000);
  const h = Math.floor(m / 60);
  const r = m % 60;
  if (h > 0 && r > 0) return `还有约 ${h} 小时 ${r} 分`;
  if (h > 0) return `还有约 ${h} 小时`;
  return `还有约 ${m} 分钟`;
}

/** What the page shows of a trip's phase: the page clock moves the page only when it changes. */
export function phaseFace(phase: TripPhase): string {
  return [phase.transit, phase.backdrop, progressPercent(phase), remainingText(phase.remaining)].join('|');
}

export interface SpeechInput {
  phase: TripPhase;
  home: TravelHome | null | undefined;
  editing: boolean;
  todayVitality: number;
  receiptCount: number;
  stage: unknown;
}

/** The otter's line by the bridge: the first rule that applies. */
export function speechLine(p: SpeechInput): string {
  const row = stageRow(p.stage);
  if (p.phase.arrived) return '“我顺着木桥回来啦！挎包里揣着刚打出来的小票，快撕下来看看～”';
  if (p.phase.out && p.phase.progress < 0.3) return '“刚背着小包沿着林间小路出发啦，正迎着微风替你去逛逛呢，你安心忙手头的事吧！”';
  if (p.phase.returning) return '“逛得心满意足，正揣着路边拾到的小物迎面顺着小路往回赶呢，马上就能见到你啦！”';
  if (p.phase.out) return '“已经走出一大截路啦，路边的树影和微风都很舒服，回来给你带一张小票～”';
  if (!p.home || p.editing) return '“把你想出发的城市贴在行李牌上，我就顺着前面那座木桥替你去真实世界逛逛～”';
  const need = tripNeed(p.receiptCount);
  if (p.todayVitality < need && p.receiptCount === 0) {
    return `“小挎包都收拾好啦！记一次喝水或远眺攒够 4 点今日活力，我就从${p.home.label}出发去${row.label}～”`;
  }
  if (p.todayVitality < need) return `“小挎包都收拾好啦！日常出发需要 12 点今日活力，照顾自己几次攒够了就去${row.label}～”`;
  return `“小挎包收拾妥当啦！我现在是${row.name}，点一下就能从${p.home.label}出发去${row.label}～”`;
}

/** The tip under the start button while today's vitality is short, else null. */
export function vitalityTip(todayVitality: number, receiptCount: number): string | null {
  if (todayVitality >= tripNeed(receiptCount)) return null;
  return receiptCount === 0
    ? `今日活力 ${todayVitality}（首次旅行只需 4 点活力）· 记一次喝水或远眺（+4）就能出发`
    : `今日活力 ${todayVitality}（日常旅行需 12 点活力）· 完成约 3 次关怀就能出发`;
}

/** The line under the stage card: what the next stage unlocks, or that all is unlocked. */
export function nextStageLine(stage: unknown, nextStageVitality: number | null | undefined, cumulativeVitality: number): string {
  const i = stageIndex(stage);
  if (i >= 4) return `已解锁全部旅行范围 · 今日活力达 ${WORLD_LANDMARK_VITALITY} 点时有机会飞往世界地标`;
  const next = travelStages[i + 1];
  const n = nextStageVitality == null ? 0 : Math.max(0, num(nextStageVitality) - num(cumulativeVitality));
  return `按成长阶段自动解锁 · 再累计 ${n} 活力升至「${next.name}」解锁「${next.label}」`;
}

export function sourceLabel(source: string | null | undefined): string {
  if (source === 'system') return '当前位置';
  if (source === 'ip') return '网络大致位置';
  return '手动设定';
}

export function originLine(home: TravelHome): string {
  const city = home.city && home.city !== home.label ? ` · ${home.city}` : '';
  return `出发地：${home.label}${city} · 来源：${sourceLabel(home.source)}`;
}

export const fix2 = (v: unknown): string => num(v).toFixed(2);

export interface HomeForm {
  label: string;
  city: string;
  lat: string;
  lon: string;
  source: string;
}

/** The stamp for the user's city: "市" at the end left out, the first stamp it names. */
export function matchStamp(userCity: string | null | undefined): CityStamp | null {
  let c = (userCity ?? '').trim();
  if (c.endsWith('市')) c = c.slice(0, -1);
  if (!c) return null;
  return cityStamps.find((s) => s.city === c || c.includes(s.city)) ?? null;
}

/** The form when the page opens: the home, else the user's city stamp, else Shanghai. */
export function initialForm(home: TravelHome | null | undefined, userCity: string | null | undefined): HomeForm {
  const stamp = matchStamp(userCity);
  if (home) return { label: home.label, city: home.city, lat: fix2(home.lat), lon: fix2(home.lon), source: home.source || 'manual' };
  return {
    label: stamp?.label ?? '家',
    city: stamp?.city ?? ((userCity ?? '').trim() || '上海'),
    lat: stamp?.lat ?? '31.23',
    lon: stamp?.lon ?? '121.47',
    source: 'manual',
  };
}

/** The form refilled from the home when the user starts changing it. */
export function formFromHome(home: TravelHome): HomeForm {
  return { label: home.label, city: home.city, lat: fix2(home.lat), lon: fix2(home.lon), source: home.source || 'manual' };
}

const CHINA = ['cn', 'china', '中国', '中华人民共和国'];

/** Whether a located place looks like it lies outside China (a proxy or VPN may be the cause). */
export function looksOutsideChina(country: string | null | undefined, lat: number, lon: number): boolean {
  const c = (country ?? '').trim().toLowerCase();
  if (c && !CHINA.includes(c)) return true;
  return lat < 18 || lat > 54 || lon < 73 || lon > 135;
}

export function locatedSource(source: unknown): string {
  return source === 'system' ? 'system' : 'ip';
}

export function resultSource(source: unknown): string {
  return source === 'system' || source === 'ip' ? source : 'manual';
}

export function resultSubline(city: string | null | undefined, region: string | null | undefined): string {
  return [city, region].filter((v): v is string => typeof v === 'string' && v !== '').join(' · ');
}

export function chosenHint(label: string, city: string | null | undefined): string {
  return city ? `已选定 ${label} · ${city}，点下方确认即可。` : `已选定 ${label}，点下方确认即可。`;
}

export function locatedHint(fix: { label?: string; city?: string; country?: string | null; lat: number; lon: number }): string {
  const name = fix.city || fix.label || '';
  const base = `已填入 ${name}（城市级大致位置），确认后就能出发。`;
  return looksOutsideChina(fix.country, num(fix.lat), num(fix.lon))
    ? `${base} 若开启了代理或 VPN，定位可能偏移，可直接点上方城市贴纸或搜索手动修改。`
    : base;
}

/** An empty coordinate text reads as 0; anything else must be a plain number. */
export function readCoordinate(text: string): number {
  const t = text.trim();
  return t === '' ? 0 : Number(t);
}

export type FormCheck = { ok: true; label: string; city: string; lat: number; lon: number } | { ok: false; error: string };

/** The home form's checks, coordinates first. */
export function checkHomeForm(form: HomeForm): FormCheck {
  const lat = readCoordinate(form.lat);
  const lon = readCoordinate(form.lon);
  if (!Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180) {
    return { ok: false, error: '需要一个有效的经纬度' };
  }
  const label = form.label.trim();
  const city = form.city.trim();
  if (!label || !city) return { ok: false, error: '先写一个出发地名称' };
  return { ok: true, label, city, lat, lon };
}

/** A command's own text when it gave one, else the page's fallback. */
export function commandText(err: unknown, fallback: string): string {
  if (typeof err === 'string' && err.trim()) return err;
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}

export type PopupStep = { kind: 'none' } | { kind: 'seen'; no: number } | { kind: 'show'; receipt: TripReceipt };

/** What a change of the receipts list does: nothing, note the number, or pop the receipt up. */
export function receiptPopup(
  receipts: readonly TripReceipt[] | null | undefined,
  lastShown: number,
  windowShowing: { active?: boolean; tripId?: string | null },
): PopupStep {
  const first = receipts?.[0];
  if (!first || first.tornAt != null || !(num(first.no) > lastShown)) return { kind: 'none' };
  if (windowShowing.active === true && windowShowing.tripId != null && windowShowing.tripId === first.tripId) {
    return { kind: 'seen', no: num(first.no) };
  }
  return { kind: 'show', receipt: first };
}

export type EscapeStep = 'tear' | 'closeBook' | 'closeBox' | 'stopEditing' | 'leave' | 'none';

export function escapeStep(s: { receiptShown: boolean; printing: boolean; bookOpen: boolean; boxOpen: boolean; editing: boolean; homeSet: boolean }): EscapeStep {
  if (s.receiptShown && !s.printing) return 'tear';
  if (s.bookOpen) return 'closeBook';
  if (s.boxOpen) return 'closeBox';
  if (s.editing && s.homeSet) return 'stopEditing';
  if (!s.receiptShown) return 'leave';
  return 'none';
}

/** The picture of a souvenir by its family. */
export function souvenirPicture(family: string | null | undefined): string {
  switch (family) {
    case 'water':
      return 'prop-stone.png';
    case 'green':
    case 'high':
      return 'prop-pinecone.png';
    case 'old':
    case 'museum':
      return 'prop-postcard.png';
    default:
      return 'travel.png';
  }
}

/** The souvenir's text as shown: nothing when empty or the stock disclaimer. */
export function souvenirText(text: string | null | undefined): string | null {
  if (!text || text === SPECIMEN_DISCLAIMER) return null;
  return text;
}

export interface TransitCopy {
  title: string;
  badge: string;
  sprite: 'return' | 'travelHome' | 'travelAway';
}

export const TRANSIT: Record<TransitState, TransitCopy> = {
  arrived: { title: '回到木桥边了', badge: 'ARRIVED', sprite: 'return' },
  returning: { title: '正往回赶路', badge: 'HEADING HOME', sprite: 'travelHome' },
  outbound: { title: '正在旅途中', badge: 'ON THE WAY', sprite: 'travelAway' },
};
