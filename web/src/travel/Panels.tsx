// The three panels of the travel page: where from (origin), ready to go (departure) and
// the trip under way. They draw what the page hands them and call back; no state of their own.
import type { RefObject } from 'react';
import { formatClock } from '../lib/dates';
import type { HomeFix, TravelHome, TripView } from '../types';
import {
  cityStamps,
  nextStageLine,
  originLine,
  progressPercent,
  remainingText,
  resultSubline,
  stageRow,
  vitalityTip,
} from './rules';
import type { CityStamp, HomeForm, TripPhase } from './rules';

export interface OriginProps {
  editing: boolean;
  homeSet: boolean;
  form: HomeForm;
  hint: string;
  searchText: string;
  results: HomeFix[];
  foldOpen: boolean;
  locating: boolean;
  searching: boolean;
  busy: boolean;
  searchRef: RefObject<HTMLInputElement | null>;
  onStopEditing(): void;
  onStamp(stamp: CityStamp): void;
  onLocate(): void;
  onSearchText(text: string): void;
  onSearch(): void;
  onResult(fix: HomeFix): void;
  onNotThis(): void;
  onFold(): void;
  onField(key: keyof Omit<HomeForm, 'source'>, value: string): void;
  onSave(): void;
}

export function OriginPanel(p: OriginProps) {
  const blank = p.searchText.trim() === '';
  return (
    <section className="travel-panel travel-origin" aria-label="出发地">
      <div className="travel-panel-head">
        <h2 className="travel-panel-title">{p.editing ? '换一个出发地' : '我从哪儿出发呀？'}</h2>
        <span className="travel-badge">行李牌</span>
        {p.editing && p.homeSet && (
          <button type="button" className="travel-link" onClick={p.onStopEditing}>
            先不改了
          </button>
        )}
      </div>
      <div className="travel-stamps" role="group" aria-label="城市行李牌">
        {cityStamps.map((s) => (
          <button
            key={s.city}
            type="button"
            className={p.form.city === s.city ? 'travel-stamp is-active' : 'travel-stamp'}
            aria-pressed={p.form.city === s.city}
            onClick={() => p.onStamp(s)}
          >
            {s.city}
          </button>
        ))}
      </div>
      <button type="button" className="btn btn-secondary btn-sm travel-locate" disabled={p.locating || p.busy} onClick={p.onLocate}>
        {p.locating ? '定位中…' : '用网络大致定位'}
      </button>
      <div className="travel-search">
        <input
          ref={p.searchRef}
          type="text"
          className="input"
          placeholder="搜城市 / 街区…"
          aria-label="搜城市 / 街区…"
          maxLength={48}
          value={p.searchText}
          onChange={(e) => p.onSearchText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              p.onSearch();
            }
          }}
        />
        <button type="button" className="btn btn-secondary btn-sm" disabled={p.searching || blank} onClick={p.onSearch}>
          {p.searching ? '搜索中…' : '搜索'}
        </button>
      </div>
      {p.results.length > 0 && (
        <div className="travel-results" role="group" aria-label="搜索结果">
          {p.results.map((r, i) => {
            const sub = resultSubline(r.city, r.region);
            return (
              <button key={`${r.label}-${r.lat}-${r.lon}-${i}`} type="button" className="travel-result" onClick={() => p.onResult(r)}>
                <b>{r.label}</b>
                {sub && <small>{sub}</small>}
              </button>
            );
          })}
        </div>
      )}
      {(p.hint || p.form.source === 'ip') && (
        <div className="travel-hint" role="status">
          {p.hint && <span>{p.hint}</span>}
          {p.form.source === 'ip' && (
            <button type="button" className="travel-link" onClick={p.onNotThis}>
              不对？换一个
            </button>
          )}
        </div>
      )}
      <button type="button" className="travel-link travel-fold" aria-expanded={p.foldOpen} onClick={p.onFold}>
        {p.foldOpen ? '收起经纬度详情' : `当前行李牌：${p.form.label} · ${p.form.city}（微调坐标）`}
      </button>
      {p.foldOpen && (
        <div className="travel-fields">
          <label>
            <span>名称</span>
            <input className="input" maxLength={24} value={p.form.label} onChange={(e) => p.onField('label', e.target.value)} />
          </label>
          <label>
            <span>城市</span>
            <input className="input" maxLength={24} value={p.form.city} onChange={(e) => p.onField('city', e.target.value)} />
          </label>
          <label>
            <span>纬度</span>
            <input className="input" inputMode="decimal" value={p.form.lat} onChange={(e) => p.onField('lat', e.target.value)} />
          </label>
          <label>
            <span>经度</span>
            <input className="input" inputMode="decimal" value={p.form.lon} onChange={(e) => p.onField('lon', e.target.value)} />
          </label>
        </div>
      )}
      <button type="button" className="btn btn-primary travel-save" disabled={p.busy || p.locating} onClick={p.onSave}>
        {p.editing ? '保存新出发地' : '从这儿出发'}
      </button>
    </section>
  );
}

export interface DepartureProps {
  home: TravelHome;
  stage: unknown;
  nextStageVitality: number | null | undefined;
  cumulativeVitality: number;
  todayVitality: number;
  receiptCount: number;
  need: number;
  busy: boolean;
  onEdit(): void;
  onStart(): void;
  onGoHome(): void;
}

export function DeparturePanel(p: DepartureProps) {
  const row = stageRow(p.stage);
  const tip = vitalityTip(p.todayVitality, p.receiptCount);
  const low = p.todayVitality < p.need;
  return (
    <section className="travel-panel travel-departure" aria-label="出发">
      <div className="travel-origin-line">
        <span>{originLine(p.home)}</span>
        <button type="button" className="travel-link" onClick={p.onEdit}>
          更换出发地
        </button>
      </div>
      <span className="travel-badge">{`${row.name} · ${row.label}`}</span>
      <div className="travel-stage-card">
        <div className="travel-stage-head">
          <b>{row.label}</b>
          <span className="travel-pill">{row.radius}</span>
        </div>
        <p>{row.description}</p>
        <p className="travel-stage-next">{nextStageLine(p.stage, p.nextStageVitality, p.cumulativeVitality)}</p>
      </div>
      <button type="button" className={`btn btn-primary travel-go${low ? ' is-low' : ''}`} disabled={p.busy} onClick={p.onStart}>
        {p.busy ? '正在出发…' : '让它出门'}
      </button>
      {tip && (
        <p className="travel-tip">
          <span>{tip}</span>
          <button type="button" className="travel-link" onClick={p.onGoHome}>
            回小家记一次关怀 →
          </button>
        </p>
      )}
    </section>
  );
}

export interface TripProps {
  trip: TripView;
  phase: TripPhase;
  homeLabel: string | null | undefined;
  stage: unknown;
  onPrint(): void;
  onGoHome(): void;
}

export function TripPanel({ trip, phase, homeLabel, stage, onPrint, onGoHome }: TripProps) {
  const row = stageRow(stage);
  const heading = phase.arrived ? '它回来了，小票机已就绪' : phase.returning ? '正在往回赶' : '已经出发';
  const badge = phase.arrived ? 'ARRIVED' : phase.returning ? 'HEADING HOME' : `${row.label} · ON THE WAY`;
  const end = phase.arrived ? '已归来' : phase.returning ? '快到家啦' : '未知风景';
  const pct = progressPercent(phase);
  return (
    <section className="travel-panel travel-trip" aria-label="旅途">
      <div className="travel-panel-head">
        <h2 className="travel-panel-title">{heading}</h2>
        <span className="travel-badge">{badge}</span>
      </div>
      <div className="travel-progress">
        <span className="travel-progress-from">{homeLabel || '出发地'}</span>
        <div className="travel-track" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct}>
          <i className="travel-track-fill" style={{ width: `${pct}%` }} />
          <i className="travel-track-dot" style={{ left: `${pct}%` }} />
        </div>
        <span className="travel-progress-to">{end}</span>
      </div>
      {phase.arrived ? (
        <p className="travel-trip-line">小票会告诉你它今天去了哪处真实风景。</p>
      ) : (
        <>
          <p className="travel-trip-line">{`${remainingText(phase.remaining)} · 预计 ${formatClock(Number(trip.endsAt) || 0)} 回来`}</p>
          <p className="caption">它已放心踏上旅途，你可以先回小家安心忙，回来时会自动为你打出小票。</p>
        </>
      )}
      {phase.arrived ? (
        <button type="button" className="btn btn-primary travel-print" onClick={onPrint}>
          去打印小票
        </button>
      ) : (
        <button type="button" className="btn btn-ghost btn-sm" onClick={onGoHome}>
          先回小家
        </button>
      )}
    </section>
  );
}
