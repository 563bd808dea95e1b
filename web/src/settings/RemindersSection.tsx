// Reminders: per care type on/off and interval, the cup and daily goal, guide length.
import { CARE_LABELS, CARE_TYPES } from '../care/vocabulary';
import type { CareType } from '../types';
import { Switch } from '../ui/controls';
import { Chips, IssueLine, NumberField } from './parts';
import type { SectionProps } from './parts';
import { cupFillHeight, cupsForGoal } from './rules';

const INTERVALS = [20, 30, 45, 60, 90].map((n) => ({ value: n, label: `${n} 分` }));
const CUPS = [
  { value: 200, label: '小杯 200' },
  { value: 250, label: '常用 250' },
  { value: 350, label: '马克杯 350' },
  { value: 500, label: '大水壶 500' },
];
const GUIDES = [15, 20, 30, 60].map((n) => ({ value: n, label: `${n} 秒` }));
const ICONS: Record<CareType, string> = { water: '💧', eyes: '👀', movement: '🚶' };

export function RemindersSection({ draft, patch, issue }: SectionProps) {
  const care = draft.care ?? {};
  const water = care.water ?? {};
  const waterOn = water.enabled === true;
  const cup = Number(water.cupMl);
  const daily = Number(water.dailyMl);
  const cups = cupsForGoal(daily, cup);
  const allOff = CARE_TYPES.every((t) => care[t]?.enabled !== true);

  const setItem = (t: CareType, key: 'enabled' | 'intervalMin' | 'cupMl' | 'dailyMl', v: boolean | number) =>
    patch((d) => {
      d.care = d.care ?? {};
      d.care[t] = { ...(d.care[t] ?? {}), [key]: v };
    });

  return (
    <div className="st-section">
      <section className="card">
        <h3 className="card-title">陪伴节奏</h3>
        <div className="st-care-cards">
          {CARE_TYPES.map((t) => {
            const item = care[t] ?? {};
            const on = item.enabled === true;
            const label = `${CARE_LABELS[t]}提醒`;
            return (
              <div key={t} className={on ? 'st-care-card' : 'st-care-card is-off'} data-care={t}>
                <div className="st-care-head">
                  <span className="st-care-icon" aria-hidden="true">{ICONS[t]}</span>
                  <div>
                    <div className="setting-row-label">{label}</div>
                    <div className="caption">{on ? `每 ${item.intervalMin} 分钟评估一次；只在工作计时内提醒` : '已关闭，不再提醒'}</div>
                  </div>
                  <Switch label={label} checked={on} onChange={(v) => setItem(t, 'enabled', v)} />
                </div>
                <Chips label={`${label}间隔`} options={INTERVALS} value={item.intervalMin} onPick={(v) => setItem(t, 'intervalMin', v)} />
                <NumberField
                  label={`${CARE_LABELS[t]}间隔（分钟）`}
                  value={item.intervalMin}
                  min={5}
                  max={240}
                  step={5}
                  disabled={!on}
                  suffix="分钟"
                  onChange={(v) => setItem(t, 'intervalMin', v)}
                />
                <IssueLine message={issue(`care.${t}.intervalMin`)} />
              </div>
            );
          })}
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">我的水杯与每日目标</h3>
        <div className="st-cup-row">
          <svg className="st-cup" viewBox="0 0 60 76" aria-hidden="true">
            <rect className="st-cup-water" x="8" y={70 - cupFillHeight(cup)} width="44" height={cupFillHeight(cup)} rx="4" />
            <path className="st-cup-glass" d="M6 4 H54 L50 72 H10 Z" />
          </svg>
          <div className="st-cup-fields">
            <div className="setting-row-label">我的杯子</div>
            <div className="caption">托盘和桌面duz记喝水都按这只杯子算</div>
            <NumberField label="我的杯子（毫升）" value={water.cupMl} min={100} max={800} step={10} disabled={!waterOn} suffix="mL" onChange={(v) => setItem('water', 'cupMl', v)} />
            <Chips label="常用杯子" options={CUPS} value={water.cupMl} disabled={!waterOn} onPick={(v) => setItem('water', 'cupMl', v)} />
            <IssueLine message={issue('care.water.cupMl')} />
          </div>
        </div>
        <div className="st-goal">
          <div className="setting-row-label">每日饮水目标</div>
          <div className="caption">按膳食指南默认 1700 mL，大约 {cups} 杯</div>
          <div className="st-drops" aria-hidden="true">
            {Array.from({ length: Math.min(cups, 10) }, (_, i) => (
              <span key={i} className="st-drop">💧</span>
            ))}
            {cups > 10 && <span className="st-drop-more">+{cups - 10}</span>}
          </div>
          <NumberField label="每日饮水目标（毫升）" value={water.dailyMl} min={500} max={5000} step={50} disabled={!waterOn} suffix="mL" onChange={(v) => setItem('water', 'dailyMl', v)} />
          <IssueLine message={issue('care.water.dailyMl')} />
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">远眺与活动引导</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">引导时长</div>
            <div className="caption">远眺与活动引导的默认计时，5—300 秒</div>
            <IssueLine message={issue('guideSeconds')} />
          </div>
          <div className="setting-row-control">
            <Chips label="引导时长" options={GUIDES} value={draft.guideSeconds} onPick={(v) => patch((d) => void (d.guideSeconds = v))} />
            <NumberField label="引导时长（秒）" value={draft.guideSeconds} min={5} max={300} step={5} suffix="秒" onChange={(v) => patch((d) => void (d.guideSeconds = v))} />
          </div>
        </div>
      </section>

      {allOff && (
        <div className="page-state is-empty st-empty">
          <h3 className="page-state-title">全部关怀已关闭，伙伴会安静陪伴</h3>
          <p className="caption">你仍可以随时手动记录关怀，或在这里重新打开提醒。</p>
        </div>
      )}
    </div>
  );
}
