// Work time: the mode, weekdays and ranges, the manual lamp, the day cutoff and the evening.
import { useApp } from '../state/AppProvider';
import { formatClock } from '../lib/dates';
import { Segmented, Switch } from '../ui/controls';
import { IssueLine } from './parts';
import type { SectionProps } from './parts';
import { hourText, toggleDay, WEEKDAYS } from './rules';

const MODES = [
  { value: 'schedule', title: '按计划作息', text: '按设定的工作日与时段自动守候', short: '按计划' },
  { value: 'unlimited', title: '全天不限时', text: '只要在电脑前活跃就轻声陪伴', short: '不限时' },
  { value: 'manual', title: '手动拉亮台灯', text: '点一下开工、点一下收工，适合自由作息', short: '手动' },
] as const;

const CUTOFFS = [0, 2, 3, 4, 5];
const OFFWORK_HOURS = [16, 17, 18, 19, 20, 21, 22, 23, 0, 1, 2];
const EVENING_HOURS = [19, 20, 21, 22, 23, 0, 1, 2];

export function WorkSection({ snap, draft, patch, issue }: SectionProps) {
  const { act } = useApp();
  const work = draft.work ?? {};
  const mode = work.mode ?? 'schedule';
  const ranges = work.ranges ?? [];
  const lampStart = (snap.runtime as { manualSessionStart?: number | null } | undefined)?.manualSessionStart;
  const lit = typeof lampStart === 'number';
  const evening = work.eveningRemindEnabled !== false;

  const setWork = (change: (w: NonNullable<typeof draft.work>) => void) =>
    patch((d) => {
      d.work = d.work ?? {};
      change(d.work);
    });

  return (
    <div className="st-section">
      <section className="card">
        <h3 className="card-title">工作时间</h3>
        <div className="st-mode-cards">
          {MODES.map((m) => (
            <div
              key={m.value}
              className={mode === m.value ? 'st-mode-card is-on' : 'st-mode-card'}
              data-mode={m.value}
              onClick={() => setWork((w) => void (w.mode = m.value))}
            >
              <span className="st-radio-title">{m.title}</span>
              <span className="caption">{m.text}</span>
            </div>
          ))}
        </div>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">计时方式</div>
            <div className="caption">只有工作时间内的活动才计时</div>
          </div>
          <div className="setting-row-control">
            <Segmented
              label="计时方式"
              value={mode}
              options={MODES.map((m) => ({ value: m.value, label: m.short }))}
              onChange={(v) => setWork((w) => void (w.mode = v))}
            />
          </div>
        </div>

        {mode === 'schedule' && (
          <>
            <div className="st-field-block">
              <div className="setting-row-label">工作日</div>
              <div className="st-stamps" role="group" aria-label="工作日">
                {WEEKDAYS.map((d) => {
                  const on = (work.days ?? []).includes(d.value);
                  return (
                    <label key={d.value} className={on ? 'st-stamp is-on' : 'st-stamp'}>
                      <input type="checkbox" checked={on} onChange={(e) => setWork((w) => void (w.days = toggleDay(w.days, d.value, e.target.checked)))} />
                      {d.label}
                    </label>
                  );
                })}
              </div>
              <IssueLine message={issue('work.days')} />
            </div>
            <div className="st-field-block">
              <div className="setting-row-label">时间段拨盘签</div>
              {ranges.length === 0 && <p className="caption">还没有时间段，添加一个开始计时。</p>}
              {ranges.map((r, i) => (
                <div key={i} className="st-range" role="group" aria-label={`时段 ${i + 1}`}>
                  <span className="st-range-title">时段 {i + 1}</span>
                  <input
                    type="time"
                    aria-label={`时段 ${i + 1} 开始`}
                    value={r.start}
                    onChange={(e) => setWork((w) => void (w.ranges![i] = { ...w.ranges![i], start: e.target.value }))}
                  />
                  <span>至</span>
                  <input
                    type="time"
                    aria-label={`时段 ${i + 1} 结束`}
                    value={r.end}
                    onChange={(e) => setWork((w) => void (w.ranges![i] = { ...w.ranges![i], end: e.target.value }))}
                  />
                  <span className="st-range-cross">
                    <span className="caption">跨到次日</span>
                    <Switch
                      label={`时段 ${i + 1} 跨到次日`}
                      checked={r.crossMidnight === true}
                      onChange={(v) => setWork((w) => void (w.ranges![i] = { ...w.ranges![i], crossMidnight: v }))}
                    />
                  </span>
                  <button type="button" className="btn btn-ghost btn-sm" aria-label={`删除时段 ${i + 1}`} onClick={() => setWork((w) => void w.ranges!.splice(i, 1))}>
                    删除
                  </button>
                  <IssueLine message={issue(`work.ranges.${i}`)} />
                </div>
              ))}
              <IssueLine message={issue('work.ranges')} />
              <button
                type="button"
                className="btn btn-secondary btn-sm"
                onClick={() => setWork((w) => void (w.ranges = [...(w.ranges ?? []), { start: '09:00', end: '18:00', crossMidnight: false }]))}
              >
                添加时间段
              </button>
              <p className="caption">时间段不能重叠；开始与结束相同不代表全天，结束早于开始请勾选「跨到次日」。</p>
            </div>
          </>
        )}

        {mode === 'unlimited' && <p className="st-banner">任何时间都计入活动，伙伴会按提醒节奏温和陪伴你。</p>}

        {mode === 'manual' && (
          <div className={lit ? 'st-lamp is-lit' : 'st-lamp'}>
            <div className="setting-row-label">{lit ? '桌角工作台灯已点亮' : '桌角工作台灯正歇着'}</div>
            <p className="caption">由你决定什么时候算工作：拉亮台灯到吹灭前的时间计入活动，适合作息不固定的日子。</p>
            <button type="button" className="btn btn-primary btn-sm" onClick={() => void act('set_manual_session', { active: !lit })}>
              {lit ? '结束本次工作' : '本次工作开始'}
            </button>
            <p className="caption">{lit ? `本次工作从 ${formatClock(lampStart as number)} 开始` : '当前没有进行中的工作时段'}</p>
          </div>
        )}
      </section>

      <section className="card">
        <h3 className="card-title">日切点与晚间节奏</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">每日日切点</div>
            <div className="caption">适合熬夜或跨夜工作：该时间之前的喝水、活力与收工小票仍算作前一天</div>
            <IssueLine message={issue('work.dayCutoffHour')} />
          </div>
          <div className="setting-row-control">
            <Segmented
              label="每日日切点"
              value={String(work.dayCutoffHour ?? 0)}
              options={CUTOFFS.map((h) => ({ value: String(h), label: hourText(h) }))}
              onChange={(v) => setWork((w) => void (w.dayCutoffHour = Number(v)))}
            />
          </div>
        </div>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">收工小票显眼时间</div>
            <div className="caption">到达该小时后，主屏与日记本会温和展示今日收工/小结小票入口</div>
            <IssueLine message={issue('work.offworkHour')} />
          </div>
          <div className="setting-row-control">
            <select aria-label="收工小票显眼时间" value={work.offworkHour ?? 18} onChange={(e) => setWork((w) => void (w.offworkHour = Number(e.target.value)))}>
              {OFFWORK_HOURS.map((h) => (
                <option key={h} value={h}>
                  {hourText(h)}
                </option>
              ))}
            </select>
          </div>
        </div>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">晚间收尾轻声提醒</div>
            <div className="caption">到达设定时间仍在电脑前时轻声招呼一次，关闭后不会在夜晚催你收工</div>
          </div>
          <div className="setting-row-control">
            <Switch label="晚间收尾轻声提醒" checked={evening} onChange={(v) => setWork((w) => void (w.eveningRemindEnabled = v))} />
          </div>
        </div>
        {evening && (
          <div className="setting-row">
            <div className="setting-row-text">
              <div className="setting-row-label">晚间提醒时间</div>
              <div className="caption">每日最多出现一次，可随时点「知道了」收起</div>
              <IssueLine message={issue('work.eveningRemindHour')} />
            </div>
            <div className="setting-row-control">
              <select aria-label="晚间提醒时间" value={work.eveningRemindHour ?? 21} onChange={(e) => setWork((w) => void (w.eveningRemindHour = Number(e.target.value)))}>
                {EVENING_HOURS.map((h) => (
                  <option key={h} value={h}>
                    {hourText(h)}
                  </option>
                ))}
              </select>
            </div>
          </div>
        )}
      </section>
    </div>
  );
}
