// Date and duration helpers shared by every surface. All work on epoch milliseconds in
// the local time zone.

const pad2 = (n: number) => String(n).padStart(2, '0');

export function formatClock(ms: number): string {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function formatMonthDay(ms: number): string {
  const d = new Date(ms);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

export function formatMonthDayClock(ms: number): string {
  return `${formatMonthDay(ms)} ${formatClock(ms)}`;
}

function hoursText(m: number): string {
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest === 0 ? `${h} 小时` : `${h} 小时 ${rest} 分钟`;
}

export function formatMinutes(ms: number): string {
  const m = Math.round(ms / 60_000);
  if (m < 60) return `${m} 分钟`;
  return hoursText(m);
}

export function formatSeconds(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s} 秒`;
  if (s < 3600) return `${Math.floor(s / 60)} 分钟`;
  return formatMinutes(s * 1000);
}

export function dateKeyPlain(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

function keyOf(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

function cutoffMs(cutoffHour: number): number {
  const h = Number.isFinite(cutoffHour) ? Math.min(6, Math.max(0, Math.round(cutoffHour))) : 0;
  return h * 3_600_000;
}

export function dayKey(ms: number, cutoffHour = 0): string {
  return keyOf(new Date(ms - cutoffMs(cutoffHour)));
}

function parseKey(key: string): Date {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, (m || 1) - 1, d || 1);
}

export function addDays(key: string, n: number): string {
  const d = parseKey(key);
  d.setDate(d.getDate() + n);
  return keyOf(d);
}

export function weekStartKey(ms: number, cutoffHour = 0): string {
  const key = dayKey(ms, cutoffHour);
  const weekday = parseKey(key).getDay(); // Sunday 0
  return addDays(key, -((weekday + 6) % 7));
}

export function dayStartMs(key: string): number {
  return parseKey(key).getTime();
}

export function formatKeyMonthDay(key: string): string {
  const d = parseKey(key);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

export function graphemeCount(text: string): number {
  const Seg = (Intl as unknown as { Segmenter?: new (l: string, o: object) => { segment(t: string): Iterable<unknown> } }).Segmenter;
  if (Seg) {
    let n = 0;
    for (const _ of new Seg('zh', { granularity: 'grapheme' }).segment(text)) n++;
    return n;
  }
  return [...text].length;
}
