// The speech bubble over the scene: the flash just made (with its undo), the running
// guide's timer, the first visit's welcome, or the otter's own line with the weather.
import type { ReactNode } from 'react';
import { formatClock } from '../lib/dates';
import type { Presence } from '../pet/presence';
import type { GuideSession, LocalWeather, Snapshot } from '../types';
import { guideTiming, mss } from './rules';
import type { Flash } from './useFlashes';
import { useGuideClock } from './useSceneClock';

interface Props {
  snap: Snapshot;
  nickname: string;
  presence: Presence;
  home: boolean;
  flash: Flash | null;
  guide: GuideSession | null;
  hint: boolean;
  weather: LocalWeather | null;
  weatherText: string | null;
  sceneText: string;
  onUndo(eventId: string): void;
  onOpenGuide(opener: HTMLElement): void;
  onTour(): void;
  onDismissHint(): void;
  onConnectAgent(): void;
  onTravel(): void;
}

export function SceneBubble({
  snap, nickname, presence, home, flash, guide, hint, weather, weatherText, sceneText,
  onUndo, onOpenGuide, onTour, onDismissHint, onConnectAgent, onTravel,
}: Props) {
  // The content, first match.
  let bubble: ReactNode = null;
  const title = `${nickname} · ${presence.title}`;
  let bubbleMods = '';
  if (flash) {
    bubbleMods = 'is-flash';
    bubble = (
      <>
        <div className="scene-bubble-head">
          <strong>{nickname}</strong>
          <span className="scene-bubble-badge">已记下</span>
        </div>
        <p className="scene-bubble-body">“{flash.text}”</p>
        {flash.undo && (
          <button type="button" className="scene-link scene-undo" onClick={() => onUndo(flash.undo!)}>
            记错了？撤回
          </button>
        )}
      </>
    );
  } else if (guide) {
    bubbleMods = 'is-timer';
    bubble = <GuideNote guide={guide} nickname={nickname} onOpenGuide={onOpenGuide} />;
  } else if (hint && snap.onboardingDone === true) {
    bubbleMods = 'is-welcome';
    bubble = (
      <>
        <div className="scene-bubble-head">
          <strong>{title}</strong>
          <button type="button" className="scene-bubble-close" aria-label="关闭开始提示" onClick={onDismissHint}>
            ×
          </button>
        </div>
        <p className="scene-bubble-body">“刚坐下开忙吗？渴了就碰碰右边木桩上的水杯，垫子边的日记本随时能翻开，累了就去左边提灯下歇会儿～”</p>
        <div className="scene-bubble-actions">
          <button type="button" className="scene-link" onClick={onTour}>
            4 步认识小家 →
          </button>
          {snap.ai?.ready !== true && (
            <button type="button" className="scene-link" onClick={onConnectAgent}>
              连本地 Agent →
            </button>
          )}
        </div>
      </>
    );
  } else {
    const weatherPill = !!weatherText && !!weather;
    if (weatherPill) bubbleMods = 'has-weather';
    const trip = !home && snap.travel?.active;
    bubble = (
      <>
        <div className="scene-bubble-head">
          <strong>{title}</strong>
          {weatherPill && weather && (
            <span className="scene-weather-pill" aria-label={`${weather.city ?? ''} ${weather.label ?? ''} ${Math.round(weather.tempC ?? 0)}度`}>
              {`${(weather.city ?? '').replace(/市$/, '')} · ${weather.label ?? ''} ${Math.round(weather.tempC ?? 0)}°C`}
            </span>
          )}
        </div>
        {trip ? (
          <>
            <p className="scene-bubble-body">{`“${presence.line}（预计 ${formatClock(trip.endsAt ?? snap.now)} 回来）”`}</p>
            <button type="button" className="scene-link" onClick={onTravel}>
              去看看旅途 →
            </button>
          </>
        ) : (
          <p className="scene-bubble-body">“{sceneText}”</p>
        )}
      </>
    );
  }
  if (!home) bubbleMods = `${bubbleMods} is-away-note`.trim();
  return (
    <div className={`scene-status scene-comic-murmur ${bubbleMods}`.trim()} aria-live="polite">
      {bubble}
    </div>
  );
}

/** A running guide's line with its countdown, which ticks here alone. */
function GuideNote({ guide, nickname, onOpenGuide }: { guide: GuideSession; nickname: string; onOpenGuide(opener: HTMLElement): void }) {
  const t = guideTiming(guide, useGuideClock());
  const word = guide.type === 'eyes' ? '远眺' : '活动';
  return (
    <>
      <div className="scene-bubble-head">
        <strong>{`${nickname} · 陪你${word}中`}</strong>
      </div>
      <p className="scene-bubble-body">
        {t.ready ? `“呼——${word}时间到啦！刚才有好好让身体放松一下吗？”` : `“正在陪你${word}（${mss(t.left)}）…先别看屏幕里的我，安心放松～”`}
      </p>
      <button
        type="button"
        className="scene-link"
        aria-label={t.ready ? undefined : `${word}计时中，展开`}
        onClick={(e) => onOpenGuide(e.currentTarget)}
      >
        {t.ready ? '来确认一下 →' : '展开计时 →'}
      </button>
    </>
  );
}
