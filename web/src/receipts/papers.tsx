// The three receipt papers and the printer drawing. Class names here are read by the image
// export, so they are part of its contract.
import { memo } from 'react';
import type { CSSProperties, ReactNode } from 'react';
import type { DailyReceipt, TripReceipt, WeeklyReceipt } from '../types';
import { dailyReceiptDecor, tripReceiptDecor, weeklyReceiptDecor } from './decor';
import type { ReceiptDecor } from './decor';
import { hasHeaderBand, receiptThemeVars } from './themes';
import type { ReceiptThemeId } from './themes';
import { MOTIFS, PAW, RULES, WAVE_PATH } from './drawings';
import type { Shape } from './drawings';
import {
  activeTotal, bearingWord, categoryLabel, dateKeyOf, dayLabel, distanceText, durationText, formatClock, goalNudgeLine,
  growthTarget, NO_REGION, pad4, printedTime, regionLabel, tripTotal,
} from './formats';

function ShapePaths({ shapes }: { shapes: readonly Shape[] }) {
  return (
    <>
      {shapes.map((s, i) => (
        <path
          key={i}
          d={s.d}
          fill={s.fill || s.both ? 'var(--rc-accent-soft, rgba(120, 100, 70, 0.12))' : 'none'}
          stroke={s.fill ? 'none' : 'var(--rc-accent, #7f7058)'}
          strokeWidth={s.width ?? 1.6}
          strokeDasharray={s.dash?.join(' ')}
        />
      ))}
    </>
  );
}

export function ReceiptMotif({ theme }: { theme: ReceiptThemeId }) {
  return (
    <div className="receipt-motif-box" aria-hidden="true">
      <svg className="receipt-motif" viewBox="0 0 84 62" width="84" height="62" strokeLinecap="round" strokeLinejoin="round">
        <ShapePaths shapes={MOTIFS[theme]} />
      </svg>
    </div>
  );
}

export function ReceiptRule({ theme }: { theme: ReceiptThemeId }) {
  const rule = RULES[theme];
  const line = rule.line;
  const stroke = 'var(--rc-rule, #cfc4b1)';
  const seg = (x1: number, x2: number, extra: object = {}) => (
    <line x1={x1} x2={x2} y1={6} y2={6} stroke={stroke} strokeWidth={1} {...extra} />
  );
  const segments = (extra: object) =>
    rule.gap > 0 ? (
      <>
        {seg(0, 160 - rule.gap, extra)}
        {seg(160 + rule.gap, 320, extra)}
      </>
    ) : (
      seg(0, 320, extra)
    );
  return (
    <div className="receipt-rule" aria-hidden="true">
      <svg viewBox="0 0 320 12" preserveAspectRatio="none" width="100%" height="12" strokeLinecap="round" strokeLinejoin="round">
        {line.kind === 'wave' && <path d={WAVE_PATH} fill="none" stroke={stroke} strokeWidth={1} />}
        {line.kind === 'solid' && segments({})}
        {line.kind === 'dash' && segments({ strokeDasharray: line.dash.join(' '), strokeLinecap: line.round ? 'round' : 'butt', strokeWidth: line.round ? 1.6 : 1 })}
        {line.kind === 'dash-over-solid' && (
          <>
            <line x1={0} x2={320} y1={4} y2={4} stroke={stroke} strokeDasharray={line.dash.join(' ')} />
            <line x1={0} x2={320} y1={8} y2={8} stroke={stroke} strokeWidth={0.6} />
          </>
        )}
        <ShapePaths shapes={rule.ornament} />
      </svg>
    </div>
  );
}

export function Paw({ size = 14 }: { size?: number }) {
  return (
    <svg className="receipt-paw" viewBox="0 0 16 16" width={size} height={size} aria-hidden="true">
      {PAW.map((s, i) => (
        <path key={i} d={s.d} fill="currentColor" />
      ))}
    </svg>
  );
}

function Stamp({ decor, extra }: { decor: ReceiptDecor; extra: string }) {
  const shape = decor.spec.stampShape;
  return (
    <div className={`receipt-stamp stamp-shape-${shape} is-theme-${decor.spec.id}${extra}`} data-stamp-shape={shape}>
      <Paw size={12} />
      <span>{decor.sealTop}</span>
      <b>{decor.sealBottom}</b>
    </div>
  );
}

function Barcode({ bars }: { bars: number[] }) {
  return (
    <div className="receipt-barcode" aria-hidden="true">
      {bars.map((w, i) => (
        <i key={i} style={{ width: `${w}px` }} />
      ))}
    </div>
  );
}

function SectionHead({ title, en }: { title: string; en: string }) {
  return (
    <div className="receipt-section-head">
      <b>{title}</b>
      <small>{en}</small>
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="receipt-row">
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}

interface FrameProps {
  decor: ReceiptDecor;
  printing: boolean;
  className: string;
  kicker: string;
  no: string;
  children: ReactNode;
}

/** Grain, corner marks and banner common to every paper. */
function PaperFrame({ decor, printing, className, kicker, no, children }: FrameProps) {
  const t = decor.spec;
  const band = hasHeaderBand(t);
  return (
    <article
      className={`receipt-paper ${className}${printing ? ' printing' : ''}`}
      data-receipt-theme={t.id}
      data-receipt-layout={t.layout}
      style={receiptThemeVars(t) as CSSProperties}
    >
      <div className="receipt-grain" aria-hidden="true" />
      {t.layout === 'tram-ticket' && (
        <>
          <i className="receipt-tram-notch is-left" aria-hidden="true" />
          <i className="receipt-tram-notch is-right" aria-hidden="true" />
        </>
      )}
      {t.layout === 'gilded-rare' && (
        <>
          <i className="receipt-gilded-corner is-bl" aria-hidden="true">✦</i>
          <i className="receipt-gilded-corner is-br" aria-hidden="true">✦</i>
        </>
      )}
      <header className={`receipt-theme-banner ${band ? 'is-band' : 'is-subtle'}`}>
        <div className="receipt-top">
          <span className="receipt-kicker">{kicker + decor.kickerSuffix}</span>
          <span className="receipt-no">{no}</span>
        </div>
        <div className="receipt-trigger-row">
          <span className="receipt-theme-chip" title={decor.triggerReason}>
            <i className="receipt-theme-dot" aria-hidden="true" />
            {`${t.name} · ${decor.triggerReason}`}
          </span>
          {decor.surpriseBadge && <span className="receipt-surprise-pill">{decor.surpriseBadge}</span>}
        </div>
      </header>
      {children}
    </article>
  );
}

function TitleRow({ title, sub, theme }: { title: string; sub: string; theme: ReceiptThemeId }) {
  return (
    <div className="receipt-title-row">
      <div className="receipt-title-text">
        <h2 className="receipt-place">{title}</h2>
        <p className="receipt-sub">{sub}</p>
      </div>
      <ReceiptMotif theme={theme} />
    </div>
  );
}

function Fortune({ decor }: { decor: ReceiptDecor }) {
  return (
    <div className="receipt-fortune">
      <span className="receipt-fortune-label">{decor.fortuneLabel}</span>
      <p>{decor.fortuneText}</p>
    </div>
  );
}

function Notes({ decor, lines }: { decor: ReceiptDecor; lines: readonly string[] }) {
  return (
    <>
      <ReceiptRule theme={decor.spec.id} />
      <SectionHead title={decor.noteTitle} en={decor.noteEn} />
      {lines.map((l, i) => (
        <p className="receipt-exp" key={i}>
          {l}
        </p>
      ))}
    </>
  );
}

function Foot({ left, right }: { left: string; right: string }) {
  return (
    <div className="receipt-foot">
      <span>{left}</span>
      <span>{right}</span>
    </div>
  );
}

function Sign({ code, second, stamp }: { code: string; second?: string; stamp: ReactNode }) {
  return (
    <div className="receipt-sign">
      <div className="receipt-code">
        <span>{code}</span>
        {second && <span className="receipt-code-line">{second}</span>}
      </div>
      {stamp}
    </div>
  );
}

function Total({ label, num, unit, extra, side }: { label: string; num: string; unit: string; extra?: string; side: ReactNode }) {
  return (
    <div className="receipt-total">
      <div className="receipt-total-main">
        <span className="receipt-total-label">{label}</span>
        <span className="receipt-total-num">
          {num}
          <small className="receipt-total-unit">{unit + (extra ?? '')}</small>
        </span>
      </div>
      <span className="receipt-total-side">{side}</span>
    </div>
  );
}

// ---------------------------------------------------------------------------------------

export interface TripPaperProps {
  receipt: TripReceipt;
  printing: boolean;
  preference: unknown;
}

function TripPaperInner({ receipt: r, printing, preference }: TripPaperProps) {
  const decor = tripReceiptDecor(r, preference);
  const region = regionLabel(r.place?.admin, r.place?.country);
  const total = tripTotal(r.distanceM);
  const lat = Number(r.place?.lat ?? 0).toFixed(4);
  const lon = Number(r.place?.lon ?? 0).toFixed(4);
  const growth = Number(r.growth ?? 0);
  return (
    <PaperFrame decor={decor} printing={printing} className="trip-paper" kicker="TRAVEL · " no={`No. ${pad4(r.no)} · ${dateKeyOf(r.endsAt)}`}>
      <TitleRow title={r.place?.name ?? ''} sub={`${region} · ${categoryLabel(r.place?.category)} · 1 位旅伴`} theme={decor.spec.id} />
      <p className="receipt-meta">
        <span>{`${formatClock(r.startedAt ?? r.endsAt)} 出发 · ${formatClock(r.endsAt)} 回来`}</span>
        <span>{`${distanceText(r.distanceM)} · ${bearingWord(r.bearingDeg ?? 0)}`}</span>
        <span>{`从 ${r.originLabel || '上次的出发地'}`}</span>
      </p>
      <ReceiptRule theme={decor.spec.id} />
      <SectionHead title={decor.breakdownTitle} en={decor.breakdownEn} />
      <div className="receipt-rows">
        {region !== NO_REGION && <Row label="所在地">{region}</Row>}
        <Row label="距离">{distanceText(r.distanceM)}</Row>
        <Row label="时长">{`${Math.round((r.durationMs ?? 0) / 60_000)} 分钟`}</Row>
        {r.weather && <Row label="天气">{r.weather}</Row>}
        <Row label="今日活力">{`-${r.cost ?? 0}`}</Row>
        <Row label="回程余额">{String(r.todayLeft ?? 0)}</Row>
      </div>
      <Total label="这一趟" num={total.num} unit={total.unit} side={decor.totalNote} />
      <Notes decor={decor} lines={r.experience ?? []} />
      {r.collectible?.name && (
        <div className="receipt-collectible">
          <small>COLLECTIBLE</small>
          <b>{r.collectible.name}</b>
          <span>{`第 ${r.visitNo ?? 1} 次`}</span>
        </div>
      )}
      <Fortune decor={decor} />
      <ReceiptRule theme={decor.spec.id} />
      <Foot left={`GROWTH ${growth} / ${growthTarget(growth)}`} right="真实地点 · 真实坐标" />
      <Barcode bars={decor.barcode} />
      <Sign code={`No. ${pad4(r.no)} · ${lat} N ${lon} E`} stamp={<Stamp decor={decor} extra="" />} />
    </PaperFrame>
  );
}

export interface DailyPaperProps {
  receipt: DailyReceipt;
  printing: boolean;
  mode: 'offwork' | 'yesterday';
  profile: unknown;
  preference: unknown;
}

function DailyPaperInner({ receipt: d, printing, mode, profile, preference }: DailyPaperProps) {
  const off = mode === 'offwork';
  const decor = dailyReceiptDecor(d, off, preference, profile);
  const total = activeTotal(d.activeMs);
  const nudges = off ? (d.goalNudges ?? []) : [];
  return (
    <PaperFrame
      decor={decor}
      printing={printing}
      className={`daily-paper${off ? ' offwork-paper' : ''}`}
      kicker={off ? 'OFF-WORK · ' : 'DAILY · '}
      no={d.date}
    >
      <TitleRow title={decor.title ?? ''} sub={`${dayLabel(d.date)} · ${decor.subtitle}`} theme={decor.spec.id} />
      <p className="receipt-meta">
        <span>{`打印于 ${printedTime(d.generatedAt)}`}</span>
      </p>
      <ReceiptRule theme={decor.spec.id} />
      <SectionHead title={decor.breakdownTitle} en={decor.breakdownEn} />
      {d.careCount > 0 ? (
        <>
          <div className="receipt-care-pills">
            {d.waterCount > 0 && <span className="receipt-care-pill">{`💧 喝水 ${d.waterCount}`}</span>}
            {d.eyesCount > 0 && <span className="receipt-care-pill">{`👀 远眺 ${d.eyesCount}`}</span>}
            {d.movementCount > 0 && <span className="receipt-care-pill">{`🌿 活动 ${d.movementCount}`}</span>}
          </div>
          <div className="receipt-rows">
            <Row label="喝水">{`${d.waterCount} 次${d.waterMl > 0 ? ` · ${d.waterMl} ml` : ''}`}</Row>
            <Row label="远眺">{`${d.eyesCount} 次`}</Row>
            <Row label="活动">{`${d.movementCount} 次`}</Row>
            <Row label="一共记录">{`${d.careCount} 次`}</Row>
            {(d.vitalityEarned ?? 0) > 0 && <Row label="收获活力">{`+${d.vitalityEarned}`}</Row>}
          </div>
        </>
      ) : (
        <p className="receipt-exp">{off ? '今天还没有关怀记录，喝口温水，早点休息吧。' : '昨天没有关怀记录，今天从一杯水开始吧。'}</p>
      )}
      <Total
        label="在电脑前"
        num={total.num}
        unit={total.unit}
        extra={total.extra}
        side={
          <>
            {`离开屏幕休息 ${d.restCount} 次`}
            {(d.restMs ?? 0) > 0 && (
              <>
                <br />
                {`共 ${durationText(d.restMs ?? 0)}`}
              </>
            )}
          </>
        }
      />
      <Notes decor={decor} lines={d.lines ?? []} />
      {nudges.length > 0 && (
        <>
          <ReceiptRule theme={decor.spec.id} />
          <SectionHead title="还留着的小事" en="STILL WAITING" />
          {nudges.map((n, i) => (
            <p className="receipt-exp receipt-goal-note" key={i}>
              {goalNudgeLine(n, i)}
            </p>
          ))}
        </>
      )}
      <Fortune decor={decor} />
      <ReceiptRule theme={decor.spec.id} />
      <Foot left={`最长连续 ${durationText(d.longestActiveMs)}`} right={decor.footerRight ?? ''} />
      <Barcode bars={decor.barcode} />
      <Sign
        code={`${off ? 'OFFWORK' : 'DAILY'} · ${d.date} · TideMark`}
        second={off ? '记下今天照顾自己的每一刻' : '记下昨天照顾自己的每一刻'}
        stamp={<Stamp decor={decor} extra={off ? ' daily-stamp offwork-stamp' : ' daily-stamp'} />}
      />
    </PaperFrame>
  );
}

export interface WeeklyPaperProps {
  receipt: WeeklyReceipt;
  printing: boolean;
  preference: unknown;
}

function WeeklyPaperInner({ receipt: w, printing, preference }: WeeklyPaperProps) {
  const decor = weeklyReceiptDecor(w, preference);
  const total = activeTotal(w.activeMs);
  const places = w.tripsPlaces ?? [];
  const goalDays = Math.max(0, Math.min(7, w.waterGoalDays));
  return (
    <PaperFrame
      decor={decor}
      printing={printing}
      className="daily-paper weekly-paper weekly-receipt-paper"
      kicker="WEEKLY · "
      no={`${dayLabel(w.weekStart)}–${dayLabel(w.weekEnd)}`}
    >
      <TitleRow title={decor.title ?? ''} sub={decor.subtitle ?? ''} theme={decor.spec.id} />
      <p className="receipt-meta">
        <span>{`打印于 ${printedTime(w.generatedAt)}`}</span>
      </p>
      <ReceiptRule theme={decor.spec.id} />
      <SectionHead title={decor.breakdownTitle} en={decor.breakdownEn} />
      <div className="receipt-rows">
        <Row label="喝水">{`${w.waterCount} 次${w.waterMl > 0 ? ` · ${w.waterMl} ml` : ''}`}</Row>
        <Row label="饮水达标">
          {`${w.waterGoalDays} / 7 天`}
          <span className="receipt-week-dots" aria-hidden="true">
            {Array.from({ length: 7 }, (_, i) => (
              <i key={i} className={`receipt-week-dot${i < goalDays ? ' is-lit' : ''}`} />
            ))}
          </span>
        </Row>
        <Row label="远眺 / 活动">{`${w.eyesCount} 次 / ${w.movementCount} 次`}</Row>
        <Row label="本周关怀总计">{`${w.careCount} 次`}</Row>
        {(w.vitalityEarned ?? 0) > 0 && <Row label="累计收获活力">{`+${w.vitalityEarned}`}</Row>}
      </div>
      <Total label="本周在电脑前" num={total.num} unit={total.unit} extra={total.extra} side={`最长连续 ${durationText(w.longestActiveMs)}`} />
      {places.length > 0 && (
        <>
          <ReceiptRule theme={decor.spec.id} />
          <SectionHead title="本周替你去过" en="FOOTPRINTS" />
          <p className="receipt-exp">{places.join(' · ')}</p>
        </>
      )}
      <Notes decor={decor} lines={w.lines ?? []} />
      <Fortune decor={decor} />
      <ReceiptRule theme={decor.spec.id} />
      <Foot left={`离屏休息 ${w.restCount} 次`} right={decor.footerRight ?? ''} />
      <Barcode bars={decor.barcode} />
      <Sign
        code={`WEEKLY · ${w.weekStart} · TideMark`}
        second="记下这一周照顾自己的每一步"
        stamp={<Stamp decor={decor} extra=" daily-stamp offwork-stamp" />}
      />
    </PaperFrame>
  );
}

// A paper is rebuilt (and its animation restarts) only when its identity changes: the
// keyed wrappers below give React that identity; memo keeps a new snapshot object with
// the same receipt from re-rendering the paper.
export function tripPaperKey(r: TripReceipt, preference: unknown) {
  return `travel-${r.no}-${tripReceiptDecor(r, preference).spec.id}`;
}
export function dailyPaperKey(d: DailyReceipt, mode: 'offwork' | 'yesterday', preference: unknown, profile: unknown) {
  return `daily-${d.date}-${mode === 'offwork' ? 'off' : 'yest'}-${dailyReceiptDecor(d, mode === 'offwork', preference, profile).spec.id}`;
}
export function weeklyPaperKey(w: WeeklyReceipt, preference: unknown) {
  return `weekly-${w.weekStart}-${weeklyReceiptDecor(w, preference).spec.id}`;
}

const sameJson = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);
const samePaperProps = (a: Record<string, unknown>, b: Record<string, unknown>) =>
  Object.keys(a).length === Object.keys(b).length && Object.keys(a).every((k) => sameJson(a[k], b[k]));

const TripMemo = memo(TripPaperInner, samePaperProps as never);
const DailyMemo = memo(DailyPaperInner, samePaperProps as never);
const WeeklyMemo = memo(WeeklyPaperInner, samePaperProps as never);

export function TripReceiptPaper(p: TripPaperProps) {
  return <TripMemo key={tripPaperKey(p.receipt, p.preference)} {...p} />;
}
export function DailyReceiptPaper(p: DailyPaperProps) {
  return <DailyMemo key={dailyPaperKey(p.receipt, p.mode, p.preference, p.profile)} {...p} />;
}
export function WeeklyReceiptPaper(p: WeeklyPaperProps) {
  return <WeeklyMemo key={weeklyPaperKey(p.receipt, p.preference)} {...p} />;
}

// ---------------------------------------------------------------------------------------

export interface PrinterProps {
  printing: boolean;
  compact?: boolean;
  label?: string | null;
  ledColor: string;
  themeName?: string | null;
  isSurprise?: boolean;
}

export function ReceiptPrinter({ printing, compact, label, ledColor, themeName, isSurprise }: PrinterProps) {
  return (
    <div className={`receipt-machine${compact ? ' compact' : ''}`} key={ledColor}>
      <div className={`receipt-printer${printing ? ' printing' : ''}`}>
        <i className="receipt-printer-strip" aria-hidden="true" />
        <i className="receipt-printer-screw is-left" aria-hidden="true" />
        <i className="receipt-printer-screw is-right" aria-hidden="true" />
        <i className="receipt-printer-knob is-left" aria-hidden="true" />
        <i className="receipt-printer-knob is-right" aria-hidden="true" />
        <i className="receipt-printer-led" aria-hidden="true" style={{ background: ledColor, boxShadow: `0 0 8px ${ledColor}` }} />
        <span className="receipt-printer-label">{`TideMark · ${printing ? '打印中…' : label || '小票打印'}`}</span>
        {themeName && (
          <span className={`receipt-printer-theme-pill${isSurprise ? ' is-surprise' : ''}`}>{`${isSurprise ? '✨ ' : ''}${themeName}`}</span>
        )}
        <i className="receipt-printer-slot" aria-hidden="true" />
        <i className="receipt-printer-lip" aria-hidden="true" />
      </div>
    </div>
  );
}
