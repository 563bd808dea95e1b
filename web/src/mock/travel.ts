// The travel commands of the simulated document: a home, a few made-up places around it,
// trips that take their band's time, receipts, souvenirs. Refusals are the native sentences.
import type { HomeFix, ReceiptPlace, Snapshot, TravelBlock, TravelCandidate, TravelCollectible, TripReceipt, TripView } from '../types';
import type { CommandName } from '../bridge/commands';

const BANDS: [number, number, number, number, number][] = [
  [1, 100, 3_000, 12, 1_500_000],
  [2, 3_001, 10_000, 16, 2_100_000],
  [3, 10_001, 30_000, 20, 2_700_000],
  [4, 30_001, 80_000, 24, 3_600_000],
  [5, 80_001, 200_000, 28, 4_500_000],
  [6, 200_001, 500_000, 34, 5_400_000],
  [7, 500_001, 800_000, 40, 6_600_000],
  [8, 800_001, 1_500_000, 48, 7_800_000],
  [9, 1_500_001, 2_000_000, 56, 9_000_000],
];
const REACH = [25_000, 100_000, 600_000, 20_000_000, 20_000_000];
const SCOPES = ['local', 'city', 'province', 'nation', 'global'];

// Places around the home: name, category and offset in degrees.
const AROUND: [string, string, number, number][] = [
  ['湖畔步道', 'water', 0.021, 0.014],
  ['城市植物园', 'green', -0.016, 0.024],
  ['老街石桥', 'old', 0.034, -0.021],
  ['市立美术馆', 'museum', -0.027, -0.031],
  ['山顶观景台', 'high', 0.11, 0.09],
];

const SOUVENIR: Record<string, string> = { water: '湖边小石子', green: '一枚松果', high: '山风里的松果', old: '旧票根', museum: '展馆明信片' };

// Searchable homes of the simulated geocoder.
const TOWNS: [string, string, string, number, number][] = [
  ['上海', '上海', '上海', 31.23, 121.47],
  ['北京', '北京', '北京', 39.9, 116.4],
  ['广州', '广州', '广东', 23.13, 113.26],
  ['深圳', '深圳', '广东', 22.54, 114.06],
  ['杭州', '杭州', '浙江', 30.27, 120.15],
  ['西湖', '杭州', '浙江', 30.25, 120.14],
  ['成都', '成都', '四川', 30.57, 104.07],
  ['南京', '南京', '江苏', 32.06, 118.8],
  ['武汉', '武汉', '湖北', 30.59, 114.31],
];

function distanceM(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const r = (d: number) => (d * Math.PI) / 180;
  const h = Math.sin(r(bLat - aLat) / 2) ** 2 + Math.cos(r(aLat)) * Math.cos(r(bLat)) * Math.sin(r(bLon - aLon) / 2) ** 2;
  return Math.round(2 * 6_371_000 * Math.asin(Math.min(1, Math.sqrt(h))));
}

function bearing(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const r = (d: number) => (d * Math.PI) / 180;
  const y = Math.sin(r(bLon - aLon)) * Math.cos(r(bLat));
  const x = Math.cos(r(aLat)) * Math.sin(r(bLat)) - Math.sin(r(aLat)) * Math.cos(r(bLat)) * Math.cos(r(bLon - aLon));
  return Math.round(((Math.atan2(y, x) * 180) / Math.PI + 360) % 360) % 360;
}

const bandOf = (d: number) => BANDS.find(([, lo, hi]) => d >= lo && d <= hi) ?? BANDS[BANDS.length - 1];
const stageOf = (t: TravelBlock) => Math.min(4, Math.max(0, Math.floor(Number(t.stage) || 0)));

function candidate(t: TravelBlock, p: { provider: string; providerId: string; name: string; category: string; lat: number; lon: number }): TravelCandidate {
  const home = t.home!;
  const d = distanceM(home.lat, home.lon, p.lat, p.lon);
  const [band, , , cost, durationMs] = bandOf(d);
  const first = (t.receipts ?? []).length === 0 && d <= 25_000;
  return {
    ...p, admin: null, country: null, distanceM: d, bearingDeg: bearing(home.lat, home.lon, p.lat, p.lon), band,
    cost: first ? 4 : cost, durationMs, unlocked: d <= REACH[stageOf(t)],
  };
}

function around(t: TravelBlock): TravelCandidate[] {
  const home = t.home!;
  return AROUND.map(([name, category, dLat, dLon], i) =>
    candidate(t, { provider: 'overture', providerId: `overture/${i}`, name, category, lat: home.lat + dLat, lon: home.lon + dLon }),
  );
}

function fix(label: string, city: string, region: string, lat: number, lon: number, source: string, now: number): HomeFix {
  return { label, city, region, country: '中国', lat, lon, source, updatedAt: now };
}

/** The answers of the travel commands that reply with something other than the snapshot. */
export function travelReply(s: Snapshot, command: CommandName, a: Record<string, unknown>, now: number): { reply: unknown } | null {
  switch (command) {
    case 'travel_locate_home':
      return { reply: fix('上海', '上海', '上海', 31.23, 121.47, 'ip', now) };
    case 'travel_search_home': {
      const q = String(a.query ?? '').trim();
      if (!q) throw '先输入城市或街区名';
      const found = TOWNS.filter(([label, city]) => label.includes(q) || q.includes(label) || city.includes(q)).slice(0, 6);
      if (found.length === 0) throw '没搜到这个地名，换个写法试试';
      return { reply: found.map(([label, city, region, lat, lon]) => fix(label, city, region, lat, lon, 'manual', now)) };
    }
    case 'travel_search_places': {
      const q = String(a.query ?? '').trim();
      if (!q) throw '先输入一个地方名';
      const t = s.travel ?? {};
      if (!t.home) throw '先告诉它从哪儿出发';
      const found = around(t).filter((c) => c.name.includes(q));
      if (found.length === 0) throw '没搜到这个地点；OpenStreetMap/Overture 可能没有收录，换个名字试试';
      return { reply: found };
    }
    default:
      return null;
  }
}

function start(t: TravelBlock, place: TravelCandidate | undefined, now: number): void {
  if (!t.home) throw '先告诉它从哪儿出发';
  if (t.active) throw '它还在外面，等它回来再出发';
  if (!place) throw '这处地方没有可用的坐标，换一处';
  if (stageOf(t) < 4 && place.provider === 'world') throw '世界地标会在成熟期解锁，等它再长大一点吧';
  if (place.distanceM > REACH[stageOf(t)]) throw '这处地方还在更远的范围里，等它再长大一点再去吧';
  if (place.distanceM < 100) throw '这处太近了，换一个稍远的地方';
  const vitality = Number(t.todayVitality) || 0;
  if (vitality < place.cost) throw `今天还差 ${place.cost - vitality} 点活力；先记一次关怀`;
  const visits = (t.receipts ?? []).filter((r) => r.place?.name === place.name).length;
  const trip: TripView = {
    id: `trip_${now}_${(t.receipts ?? []).length + 1}`,
    place: { provider: place.provider, providerId: place.providerId, name: place.name, category: place.category, lat: place.lat, lon: place.lon, admin: null, country: null },
    band: place.band, distanceM: place.distanceM, bearingDeg: place.bearingDeg, cost: place.cost, startedAt: now,
    endsAt: now + place.durationMs, durationMs: place.durationMs, status: 'away', experience: null, collectible: null, receipt: null,
    visitNo: visits + 1, todayLeftAtReturn: null, growthAtReturn: null, originLabel: t.home.label, route: null,
  };
  t.active = trip;
  t.todayVitality = vitality - place.cost;
}

function settle(t: TravelBlock, tripId: string, now: number): void {
  const trip = t.active;
  if (!trip || trip.id !== tripId) throw '找不到这趟旅行';
  if (now < Number(trip.endsAt)) throw '还没到回来的时间';
  const place = (trip.place ?? {}) as ReceiptPlace & { providerId?: string };
  const family = String(place.category ?? '');
  const id = `col_${place.providerId ?? place.name}`;
  const list = [...(t.collectibles ?? [])];
  const at = list.findIndex((c) => c.id === id);
  const souvenir: TravelCollectible =
    at >= 0
      ? { ...list[at], visitCount: (list[at].visitCount ?? 0) + 1 }
      : { id, placeId: String(place.providerId ?? ''), placeName: String(place.name ?? ''), name: SOUVENIR[family] ?? '路边小物', family, text: '按那个地方画的小物，不声称是实物样本。', firstAt: now, visitCount: 1 };
  if (at >= 0) list.splice(at, 1);
  t.collectibles = [souvenir, ...list];
  const no = Math.max(0, ...(t.receipts ?? []).map((r) => r.no)) + 1;
  const receipt: TripReceipt = {
    no, tripId, printedAt: now, tornAt: null, lines: [`${place.name ?? ''}走了一圈，带回一张小票。`], place,
    distanceM: Number(trip.distanceM) || 0, bearingDeg: Number(trip.bearingDeg) || 0, cost: Number(trip.cost) || 0,
    todayLeft: Number(t.todayVitality) || 0, growth: Number(t.cumulativeVitality) || 0, startedAt: Number(trip.startedAt) || 0,
    endsAt: Number(trip.endsAt) || 0, originLabel: t.home?.label ?? '', originSource: t.home?.source ?? '',
    experience: ['沿着小路慢慢走了一圈，风很舒服。'], collectible: souvenir, visitNo: Number(trip.visitNo) || 1, band: Number(trip.band) || 0,
    durationMs: Number(trip.durationMs) || 0, weather: null,
  };
  t.receipts = [receipt, ...(t.receipts ?? [])];
  t.active = null;
}

/** Changes the travel block for a travel command; false when the command is not one. */
export function simulateTravel(next: Snapshot, command: CommandName, a: Record<string, unknown>, now: number): boolean {
  if (!command.startsWith('travel_')) return false;
  const t: TravelBlock = structuredClone(next.travel ?? {});
  switch (command) {
    case 'travel_set_home': {
      const label = String(a.label ?? '').trim();
      const city = String(a.city ?? '').trim();
      const lat = Number(a.lat);
      const lon = Number(a.lon);
      if (!Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180 || !label || !city) {
        throw '出发地需要一个真实坐标与名称';
      }
      if (!['manual', 'ip', 'system'].includes(String(a.source))) throw '出发地来源不正确';
      t.home = { label, city, region: null, country: null, lat: Math.round(lat * 100) / 100, lon: Math.round(lon * 100) / 100, source: String(a.source) };
      t.candidates = [];
      break;
    }
    case 'travel_refresh_candidates':
      if (!t.home) throw '先告诉它从哪儿出发';
      t.candidates = around(t);
      break;
    case 'travel_set_candidates':
    case 'travel_keep_place': {
      if (!t.home) throw '先设定出发地';
      const given = (command === 'travel_keep_place' ? [a.place] : Array.isArray(a.places) ? a.places : []) as TravelCandidate[];
      const usable = given.filter((p) => p && p.provider && p.providerId && p.name && p.category && Number.isFinite(p.lat) && Number.isFinite(p.lon));
      if (usable.length === 0) throw command === 'travel_keep_place' ? '这处地方没有可用的坐标，换一处' : '没有可用的真实地点';
      const kept = command === 'travel_keep_place' ? [...(t.candidates ?? [])] : [];
      for (const p of usable) if (!kept.some((k) => k.provider === p.provider && k.providerId === p.providerId)) kept.push(candidate(t, p));
      t.candidates = kept.slice(-40);
      break;
    }
    case 'travel_start': {
      const id = String(a.placeId ?? '');
      start(t, (t.candidates ?? []).find((c) => c.providerId === id || `${c.provider}:${c.providerId}` === id), now);
      break;
    }
    case 'travel_start_random': {
      if (t.active) throw '它还在外面，等它回来再出发';
      if (!t.home) throw '先告诉它从哪儿出发';
      const seed = Number(a.nonce ?? now) || 0;
      const reachable = around(t).filter((c) => c.unlocked);
      const place = reachable[seed % Math.max(1, reachable.length)];
      if (place && !(t.candidates ?? []).some((c) => c.providerId === place.providerId)) t.candidates = [...(t.candidates ?? []), place];
      start(t, place, now);
      break;
    }
    case 'travel_cancel': {
      const trip = t.active;
      if (!trip) throw '它不在外面';
      if (trip.id !== a.tripId) throw '找不到这趟旅行';
      if (now - Number(trip.startedAt) > 300_000) throw '已经走远了，叫不回来；它会按计划回来';
      t.todayVitality = (Number(t.todayVitality) || 0) + (Number(trip.cost) || 0);
      t.active = null;
      break;
    }
    case 'travel_settle':
      settle(t, String(a.tripId ?? ''), now);
      break;
    case 'travel_tear':
      t.receipts = (t.receipts ?? []).map((r) => (r.tripId === a.tripId && r.tornAt == null ? { ...r, tornAt: now } : r));
      break;
    case 'travel_forget_home':
      t.home = null;
      t.candidates = [];
      if (t.active) t.active = { ...t.active, distanceM: 0, bearingDeg: 0 };
      break;
    case 'travel_clear':
      t.active = null;
      t.receipts = [];
      t.candidates = [];
      t.collectibles = [];
      t.home = null;
      break;
    case 'travel_set_scope':
      if (!SCOPES.includes(String(a.scope))) throw '未知的出门范围';
      t.scope = String(a.scope);
      break;
    case 'travel_set_enabled':
      t.enabled = a.enabled === true;
      break;
    case 'travel_set_desktop_receipt':
      t.desktopReceipt = a.enabled === true;
      break;
    case 'travel_set_intro_seen':
      t.introSeen = true;
      break;
    default:
      return false;
  }
  next.travel = t;
  return true;
}

/** The simulated document's travel block at start. */
export function simulatedTravel(): TravelBlock {
  return {
    enabled: true, desktopReceipt: false, introSeen: false, home: null, todayVitality: 12, cumulativeVitality: 40, stage: 0,
    stageName: '幼年', nextStageVitality: 120, maxDistanceM: 25_000, scope: 'local', candidates: [], active: null, receipts: [], collectibles: [],
  };
}
