// Leave the desk: one small real task away from the screen, a light kept while the user
// is away, and on return the matching meters reset on the native side.
import { useEffect, useRef } from 'react';
import { useApp } from '../state/AppProvider';
import { approxLeft } from './restRules';
import type { LeaveAction } from './restRules';

export interface LeaveState {
  index: number;
  end: number | null;
  remaining: number;
  timedUp: boolean;
  done: boolean;
}

const ICONS: Record<string, string> = { cup: '🥤', window: '🪟', walk: '🚶', play: '🎵', eye: '👀' };

interface Props {
  actions: LeaveAction[];
  state: LeaveState;
  setState: React.Dispatch<React.SetStateAction<LeaveState>>;
  onHub: () => void;
  onHome: () => void;
  stopSound: () => void;
  restartSound: () => void;
}

export function LeaveSeatMode({ actions, state, setState, onHub, onHome, stopSound, restartSound }: Props) {
  const { invoke } = useApp();
  const action = actions[state.index % actions.length];
  const started = state.end !== null;
  const running = started && !state.timedUp && !state.done;
  const end = state.end ?? 0;
  const homeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!running) return;
    const tick = () => {
      const remaining = Math.max(0, end - Date.now());
      // The room is drawn again only when the words of the time left change.
      setState((s) =>
        s.end === null || s.done || (remaining > 0 && approxLeft(remaining) === approxLeft(s.remaining))
          ? s
          : { ...s, remaining, timedUp: remaining === 0 },
      );
    };
    tick();
    const t = setInterval(tick, 500);
    return () => clearInterval(t);
  }, [running, end, setState]);

  useEffect(() => {
    if (!state.done) return;
    const t = setTimeout(() => homeRef.current?.focus(), 40);
    return () => clearTimeout(t);
  }, [state.done]);

  const start = () => {
    stopSound();
    const ms = action.minutes * 60_000;
    setState((s) => ({ ...s, done: false, timedUp: false, end: Date.now() + ms, remaining: ms }));
  };
  const cancel = () => {
    setState((s) => ({ ...s, end: null, remaining: 0, timedUp: false }));
    restartSound();
  };
  const back = () => {
    setState((s) => ({ ...s, end: null, remaining: 0, timedUp: false, done: true }));
    void invoke('rest_complete_real', { types: action.resets }).catch(() => undefined);
  };

  return (
    <div className="rest-sub-layer" aria-label="起身离座微恢复">
      <div className="rest-topbar">
        <button type="button" className="rest-pill" data-rest-focus onClick={onHub}>
          回暖屋
        </button>
      </div>
      <section className="rest-card rest-leave" aria-label="起身离座微恢复">
        {state.done ? (
          <>
            <span className="rest-seal">离座归来</span>
            <h2 className="rest-title">回来啦。</h2>
            <p className="rest-greeting">{action.endLine}</p>
            <p className="rest-reset">已为你重置久坐与用眼计时。</p>
            <button type="button" className="rest-primary-sm" ref={homeRef} onClick={onHome}>
              回到小家
            </button>
            <button type="button" className="rest-pill" onClick={onHub}>
              留在暖屋再静一会儿
            </button>
          </>
        ) : started ? (
          <>
            <span className="rest-seal">暖屋留灯守候中</span>
            <h2 className="rest-title">{state.timedUp ? '时间差不多啦，随时慢慢回来。' : '去吧，桌前的事我替你守着。'}</h2>
            <p className="rest-greeting">{action.title}</p>
            <span className="rest-badge" role="status">
              {state.timedUp ? '已满约定时间 · 随时回来' : `留灯守候中 · ${approxLeft(state.remaining)}`}
            </span>
            <p className="rest-hint">切到别的窗口或锁屏也没关系，灯会一直给你留着。不用带手机，也不用赶时间。</p>
            <button type="button" className="rest-primary-sm" onClick={back}>
              我回来了
            </button>
            <button type="button" className="rest-pill" onClick={cancel}>
              先取消这次
            </button>
          </>
        ) : (
          <>
            <span className="rest-badge">
              <span aria-hidden="true">{ICONS[action.icon] ?? '·'}</span> 离座微恢复 · 约 {action.minutes} 分钟
            </span>
            <button type="button" className="rest-pill" onClick={() => setState((s) => ({ ...s, index: s.index + 1 }))}>
              换一件小事
            </button>
            <h2 className="rest-title">{action.title}</h2>
            <p className="rest-greeting">{action.why}</p>
            <p className="rest-hint">{action.lead}</p>
            <button type="button" className="rest-primary-sm" onClick={start}>
              好，休息会儿
            </button>
            <button type="button" className="rest-pill" onClick={onHub}>
              不，继续奋斗
            </button>
          </>
        )}
      </section>
    </div>
  );
}
