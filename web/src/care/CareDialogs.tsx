// The three care speech cards: the cup, the distant view and the activity card.
import { assetUrl } from '../assets';
import type { GuideSession, Snapshot } from '../types';
import { guideTiming, mss } from '../home/rules';
import { useGuideClock } from '../home/useSceneClock';
import { cooldownLeft, cooldownNote, cupChoices, POSTURES } from './rules';

// The pills and the custom field are one amount: a pill writes the field, the field
// presses the pill that has its value (or none). An empty field stands for the pill
// pressed last (at first the cup's own size), so the amount is always a number.
export interface CupState {
  amount: number;
  pill: number;
  markOnly: boolean;
  customOpen: boolean;
  customText: string;
}

export function initialCupState(cup: number): CupState {
  return { amount: cup, pill: cup, markOnly: false, customOpen: false, customText: String(cup) };
}

export function pickCupPill(state: CupState, n: number): CupState {
  return { ...state, markOnly: false, amount: n, pill: n, customText: String(n) };
}

export function toggleCupCustom(state: CupState): CupState {
  if (!state.customOpen) return { ...state, customOpen: true, markOnly: false, customText: String(state.amount) };
  const amount = Number.isFinite(state.amount) ? state.amount : state.pill;
  return { ...state, customOpen: false, markOnly: false, amount, customText: String(amount) };
}

export function typeCupAmount(state: CupState, text: string): CupState {
  return { ...state, customText: text, amount: text.trim() === '' ? state.pill : Number(text) };
}

/** The amount the dialog would send: null for mark-only, NaN only while the open field holds no number. */
export function cupAmount(state: CupState): number | null {
  if (state.markOnly) return null;
  return state.amount;
}

export interface CareDialogCtx {
  snap: Snapshot;
  clock: number;
  busy: boolean;
  home: boolean;
  cup: number;
  goal: number;
  guideSeconds: number;
  close(): void;
}

function Head({ art, title }: { art: string; title: string }) {
  return (
    <div className="scene-card-head">
      <img className="scene-card-art" src={assetUrl(art) || undefined} alt="" />
      <h2 className="scene-card-title">{title}</h2>
    </div>
  );
}

export function CupDialog({
  ctx,
  state,
  setState,
  onDrink,
}: {
  ctx: CareDialogCtx;
  state: CupState;
  setState(s: CupState): void;
  onDrink(): void;
}) {
  const today = ctx.snap.water?.todayMl ?? 0;
  const left = cooldownLeft(ctx.snap, 'water', ctx.clock);
  return (
    <>
      <Head art="water.png" title={ctx.home ? '喝口温水吧' : '木桩上的水杯'} />
      <p className="scene-card-line">
        {ctx.home
          ? `“端起手边的杯子润润嗓子吧，今日已喝 ${today} / ${ctx.goal} ml。”`
          : `“水杯还给你留着呢，今日已喝 ${today} / ${ctx.goal} ml。”`}
      </p>
      <div className="scene-cup-pills" role="group" aria-label="选择杯量">
        {cupChoices(ctx.cup).map((n) => (
          <button
            key={n}
            type="button"
            className={!state.markOnly && state.amount === n ? 'scene-pill is-active' : 'scene-pill'}
            aria-pressed={!state.markOnly && state.amount === n}
            disabled={ctx.busy}
            onClick={() => setState(pickCupPill(state, n))}
          >
            {n} ml
          </button>
        ))}
      </div>
      <div className="scene-cup-options">
        <button
          type="button"
          className={state.markOnly ? 'scene-link is-active' : 'scene-link'}
          aria-pressed={state.markOnly}
          disabled={ctx.busy}
          onClick={() => setState({ ...state, markOnly: !state.markOnly, customOpen: false })}
        >
          只记喝过，不算毫升
        </button>
        <button
          type="button"
          className="scene-link"
          disabled={ctx.busy}
          onClick={() => setState(toggleCupCustom(state))}
        >
          {state.customOpen ? '收起输入' : '自定义毫升'}
        </button>
      </div>
      {state.customOpen && (
        <label className="scene-cup-custom">
          <span>本次水量（毫升）</span>
          <input
            type="number"
            min={50}
            max={2000}
            step={50}
            value={state.customText}
            disabled={state.markOnly}
            onChange={(e) => setState(typeCupAmount(state, e.target.value))}
          />
        </label>
      )}
      {left > 0 && <p className="scene-cooldown">{cooldownNote('water', left)}</p>}
      <div className="scene-card-actions">
        <button type="button" className="btn btn-primary" data-autofocus disabled={ctx.busy} onClick={onDrink}>
          {ctx.busy ? '记下中…' : '咕咚，我喝了'}
        </button>
        <button type="button" className="btn btn-ghost" onClick={ctx.close}>
          等会儿再喝
        </button>
      </div>
    </>
  );
}

function GuideDial({ guide, kind }: { guide: GuideSession; kind: 'eyes' | 'movement' }) {
  const t = guideTiming(guide, useGuideClock());
  const done = t.ready;
  const fill = (t.total - t.left) / t.total;
  const r = 45;
  const c = 2 * Math.PI * r;
  const label = kind === 'eyes' ? (done ? '远眺时间到' : `远眺倒计时 ${mss(t.left)}`) : undefined;
  return (
    <div className="scene-dial" role="timer" aria-label={label}>
      {kind === 'eyes' && (
        <svg viewBox="0 0 100 100" aria-hidden="true">
          <circle className="scene-dial-track" cx="50" cy="50" r={r} strokeDasharray="4 4" />
          <circle className="scene-dial-ring" cx="50" cy="50" r={r} strokeDasharray={`${c * fill} ${c}`} transform="rotate(-90 50 50)" />
        </svg>
      )}
      <span className="scene-dial-text">{done ? '时间到啦' : mss(t.left)}</span>
    </div>
  );
}

export function EyesDialog({
  ctx,
  guide,
  onStart,
  onDone,
  onComplete,
  onCancel,
}: {
  ctx: CareDialogCtx;
  guide: GuideSession | null;
  onStart(): void;
  onDone(): void;
  onComplete(): void;
  onCancel(): void;
}) {
  const left = cooldownLeft(ctx.snap, 'eyes', ctx.clock);
  return (
    <>
      <Head art="gaze.png" title={ctx.home ? '往远处望一会儿' : '给眼睛的小歇息'} />
      <div className="scene-window" aria-hidden={guide ? undefined : true}>
        <i className="scene-window-sky" />
        <i className="scene-window-cloud" />
        <i className="scene-window-cloud is-b" />
        <i className="scene-window-hill" />
        <i className="scene-window-hill is-b" />
        <img className="scene-window-art" src={assetUrl('gaze.png') || undefined} alt="" />
        {guide ? <GuideDial guide={guide} kind="eyes" /> : <span className="scene-window-caption">望向 6 米外的树梢或窗外天际</span>}
      </div>
      <p className="scene-card-line">
        {guide ? '“不用盯着倒计时，安心看窗外的树梢，到点我会轻轻叫你。”' : '“把视线投向窗外或房间最远处，让眼睛松一口气吧。”'}
      </p>
      {guide ? (
        <div className="scene-card-actions">
          <button type="button" className="btn btn-primary" data-autofocus disabled={ctx.busy} onClick={onComplete}>
            望过远处啦
          </button>
          <button type="button" className="btn btn-secondary" disabled={ctx.busy} onClick={onCancel}>
            打断了
          </button>
          <button type="button" className="btn btn-ghost" onClick={ctx.close}>
            退回草地
          </button>
        </div>
      ) : (
        <>
          {left > 0 && <p className="scene-cooldown">{cooldownNote('eyes', left)}</p>}
          <div className="scene-card-actions">
            <button type="button" className="btn btn-primary" data-autofocus disabled={ctx.busy} onClick={onStart}>
              远眺 {ctx.guideSeconds} 秒
            </button>
            <button type="button" className="btn btn-secondary" disabled={ctx.busy} onClick={onDone}>
              刚望过
            </button>
            <button type="button" className="btn btn-ghost" onClick={ctx.close}>
              稍后
            </button>
          </div>
        </>
      )}
    </>
  );
}

export function ActivityDialog({
  ctx,
  guide,
  postureIndex,
  onNext,
  onStart,
  onDone,
  onComplete,
  onCancel,
}: {
  ctx: CareDialogCtx;
  guide: GuideSession | null;
  postureIndex: number;
  onNext(): void;
  onStart(): void;
  onDone(): void;
  onComplete(): void;
  onCancel(): void;
}) {
  const left = cooldownLeft(ctx.snap, 'movement', ctx.clock);
  const text = guide ? guide.suggestion || POSTURES[postureIndex].text : POSTURES[postureIndex].text;
  return (
    <>
      <Head art="movement.png" title={ctx.home ? '松松肩颈' : '垫子边的活动签'} />
      <div className="scene-posture">
        <div className="scene-posture-head">
          <span className="scene-posture-kicker">今日舒展签</span>
          {!guide && (
            <button type="button" className="scene-link" disabled={ctx.busy} onClick={onNext}>
              换一个动作
            </button>
          )}
        </div>
        <div className="scene-posture-body">
          <img className="scene-posture-art" src={assetUrl('otter-stretch.png') || undefined} alt="" />
          <p className="scene-posture-text">“{text}”</p>
          {guide && <GuideDial guide={guide} kind="movement" />}
        </div>
      </div>
      {guide ? (
        <div className="scene-card-actions">
          <button type="button" className="btn btn-primary" data-autofocus disabled={ctx.busy} onClick={onComplete}>
            动完啦
          </button>
          <button type="button" className="btn btn-secondary" disabled={ctx.busy} onClick={onCancel}>
            打断了
          </button>
          <button type="button" className="btn btn-ghost" onClick={ctx.close}>
            退回草地
          </button>
        </div>
      ) : (
        <>
          {left > 0 && <p className="scene-cooldown">{cooldownNote('movement', left)}</p>}
          <div className="scene-card-actions">
            <button type="button" className="btn btn-primary" data-autofocus disabled={ctx.busy} onClick={onStart}>
              陪我动 {ctx.guideSeconds} 秒
            </button>
            <button type="button" className="btn btn-secondary" disabled={ctx.busy} onClick={onDone}>
              刚动完
            </button>
            <button type="button" className="btn btn-ghost" onClick={ctx.close}>
              稍后
            </button>
          </div>
        </>
      )}
    </>
  );
}
