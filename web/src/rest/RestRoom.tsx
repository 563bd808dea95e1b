// The rest room ("暖屋"): a painted, moving scene with its sound and the seated otter; a
// hub with three ways to rest, the eye rest with its breathing guide, the scene drawer.
// While it is open the native side keeps reminders quiet.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { AmbiencePlayer } from '../audio/ambience';
import { STORAGE_KEYS, writeStorage } from '../lib/storage';
import type { Snapshot } from '../types';
import { trapTab } from '../ui/controls';
import { Backdrop, SceneThumb, SeatedOtterLayer, useSystemReducedMotion } from './Backdrop';
import { LeaveSeatMode } from './LeaveSeatMode';
import type { LeaveState } from './LeaveSeatMode';
import { NoteMode } from './NoteMode';
import {
  approxLeft,
  breathAt,
  eyeFace,
  clockLeft,
  DURATIONS,
  GUIDE_MS,
  BREATHS,
  LEVEL_END,
  LEVEL_EYE,
  LEVEL_HUB,
  leaveActions,
  RING,
  ringFill,
  loadRestPrefs,
  recommend,
  sceneOf,
  SCENES,
  stageName,
  storeRestPrefs,
} from './restRules';
import type { SceneId } from './restRules';
import { seatOf } from './seat';
import './rest.css';

type Mode = 'hub' | 'eyeRest' | 'offload' | 'leaveSeat';

export interface EyeRest {
  total: number;
  end: number;
  remaining: number;
  ended: boolean;
  extended: boolean;
  landingSkipped: boolean;
  fromNote: boolean;
  timerReset: boolean;
}

const EMPTY_LEAVE: LeaveState = { index: 0, end: null, remaining: 0, timedUp: false, done: false };

export function RestRoom() {
  const { snap } = useApp();
  if (!snap) return null;
  return <Room snap={snap} />;
}

function Room({ snap }: { snap: Snapshot }) {
  const { invoke, go } = useApp();
  const [prefs] = useState(loadRestPrefs);
  const [rec] = useState(() => recommend(snap, prefs.lastScene));
  const [mode, setMode] = useState<Mode>('hub');
  const [scene, setScene] = useState<SceneId>(rec.scene);
  const [byHand, setByHand] = useState(false);
  const [duration, setDuration] = useState<number>(prefs.durationMin);
  const [dim, setDim] = useState(prefs.dimEyeCare);
  const [soundOn, setSoundOn] = useState(prefs.soundOn);
  const [unavailable, setUnavailable] = useState(false);
  const [drawer, setDrawer] = useState(false);
  const [panelHidden, setPanelHidden] = useState(false);
  const [quietHint, setQuietHint] = useState(false);
  const [eye, setEye] = useState<EyeRest | null>(null);
  const [noteBanner, setNoteBanner] = useState(false);
  const [leave, setLeave] = useState<LeaveState>(EMPTY_LEAVE);
  const [override, setOverride] = useState<'nap' | 'read' | null>(null);
  const [whisper, setWhisper] = useState<string | null>(null);
  const [progressHover, setProgressHover] = useState(false);
  const playerRef = useRef<AmbiencePlayer | null>(null);
  if (!playerRef.current) playerRef.current = new AmbiencePlayer();
  const player = playerRef.current;
  const viewRef = useRef<HTMLDivElement>(null);
  const completionSent = useRef(false);
  const systemReduced = useSystemReducedMotion();
  const reducedSetting = snap.settings?.access?.reducedMotion === true;
  const reduced = reducedSetting || systemReduced;
  const current = sceneOf(scene);
  const nowKey = snap.now;
  // The leave-the-desk order follows the snapshot's clock; the chosen index is kept.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const actions = useMemo(() => leaveActions(snap), [nowKey]);

  // Mutable mirrors for the callbacks that timers and listeners run.
  const live = useRef({ soundOn, unavailable, scene, mode, eye, leave, progressHover });
  live.current = { soundOn, unavailable, scene, mode, eye, leave, progressHover };

  const startSound = useCallback(
    (id: SceneId, volume: number) => {
      player.start(id, {
        volume,
        muted: !live.current.soundOn,
        onUnavailable: () => {
          if (live.current.soundOn) setUnavailable(true);
        },
      });
    },
    [player],
  );

  // Opening: seen, rest mode on, the scene's sound; leaving: sound off, rest mode off.
  useEffect(() => {
    if (!prefs.seen) storeRestPrefs({ seen: true });
    void invoke('set_rest_active', { active: true }).catch(() => undefined);
    startSound(rec.scene, LEVEL_HUB);
    // A reload skips the unmount: the page going away switches rest mode off too.
    const onHide = () => void invoke('set_rest_active', { active: false }).catch(() => undefined);
    window.addEventListener('pagehide', onHide);
    return () => {
      window.removeEventListener('pagehide', onHide);
      player.stop(180);
      void invoke('set_rest_active', { active: false }).catch(() => undefined);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const backHome = useCallback(() => {
    player.stop(160);
    void invoke('set_rest_active', { active: false }).catch(() => undefined);
    writeStorage(STORAGE_KEYS.restReturn, '1', 'session');
    go('life');
  }, [player, invoke, go]);

  const toHub = useCallback(() => {
    setEye(null);
    setLeave(EMPTY_LEAVE);
    setNoteBanner(false);
    setDrawer(false);
    setPanelHidden(false);
    setMode('hub');
    if (!live.current.unavailable) startSound(live.current.scene, LEVEL_HUB);
  }, [startSound]);

  const startEyeRest = useCallback(
    (minutes: number, fromNote: boolean) => {
      const total = minutes * 60_000;
      completionSent.current = false;
      setEye({ total, end: Date.now() + total, remaining: total, ended: false, extended: false, landingSkipped: false, fromNote, timerReset: false });
      setDrawer(false);
      setPanelHidden(false);
      setMode('eyeRest');
      setNoteBanner(fromNote);
      storeRestPrefs({ lastScene: live.current.scene });
      if (!live.current.unavailable) startSound(live.current.scene, LEVEL_EYE);
    },
    [startSound],
  );

  // The eye rest's clock: every 250 ms from the page clock. A tick that changes nothing
  // shown keeps the state, so the room renders only when a text, the stage, the ring's
  // filled pixels or (while shown) the exact clock change.
  const eyeRunning = mode === 'eyeRest' && !!eye && !eye.ended;
  const eyeEnd = eye?.end ?? 0;
  useEffect(() => {
    if (!eyeRunning) return;
    const tick = () => {
      const remaining = Math.max(0, eyeEnd - Date.now());
      const kind = sceneOf(live.current.scene).breath;
      const clock = live.current.progressHover;
      setEye((e) => {
        if (!e || e.ended) return e;
        if (remaining > 0 && eyeFace(remaining, e.total, kind, clock) === eyeFace(e.remaining, e.total, kind, clock)) return e;
        return { ...e, remaining, ended: remaining === 0 };
      });
    };
    tick();
    const t = setInterval(tick, 250);
    return () => clearInterval(t);
    // Showing the exact clock ticks at once: it never starts from a stale second.
  }, [eyeRunning, eyeEnd, progressHover]);

  // The end of an eye rest: quieter sound, the wake chime, at most one completion.
  const eyeEnded = mode === 'eyeRest' && !!eye?.ended;
  useEffect(() => {
    if (!eyeEnded || !eye) return;
    player.setVolume(LEVEL_END, 2.2);
    if (live.current.soundOn && !live.current.unavailable) player.playWakeChime();
    if (!completionSent.current && eye.total >= 120_000) {
      completionSent.current = true;
      invoke('rest_complete_real', { types: ['eyes'] }).then(
        () => setEye((e) => (e ? { ...e, timerReset: true } : e)),
        () => undefined,
      );
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eyeEnded]);

  useEffect(() => {
    if (!noteBanner) return;
    const t = setTimeout(() => setNoteBanner(false), 3200);
    return () => clearTimeout(t);
  }, [noteBanner]);

  useEffect(() => {
    if (!quietHint) return;
    const t = setTimeout(() => setQuietHint(false), 4000);
    return () => clearTimeout(t);
  }, [quietHint]);

  useEffect(() => {
    if (!whisper) return;
    const t = setTimeout(() => setWhisper(null), 3200);
    return () => clearTimeout(t);
  }, [whisper]);

  // Focus follows the view: 30 ms after the mode or the panel changes.
  useEffect(() => {
    const t = setTimeout(() => {
      const view = viewRef.current;
      if (!view) return;
      const target = view.querySelector<HTMLElement>('[data-rest-focus]') ?? view;
      target.focus();
    }, 30);
    return () => clearTimeout(t);
  }, [mode, panelHidden]);

  // Escape: the drawer first, then the panel, then the mode, then home.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      e.preventDefault();
      if (drawer) setDrawer(false);
      else if (mode === 'hub' && panelHidden) backHome();
      else if (mode !== 'hub') toHub();
      else backHome();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [drawer, mode, panelHidden, backHome, toHub]);

  const chooseScene = (id: SceneId) => {
    setScene(id);
    setByHand(true);
    setDrawer(false);
    setOverride(null);
    setWhisper(null);
    storeRestPrefs({ lastScene: id });
    setUnavailable(false);
    live.current.unavailable = false;
    live.current.scene = id;
    const leaveRunning = mode === 'leaveSeat' && leave.end !== null && !leave.done;
    if (!leaveRunning) startSound(id, mode === 'eyeRest' && eye && !eye.ended ? LEVEL_EYE : LEVEL_HUB);
  };

  const toggleSound = () => {
    if (unavailable) return;
    const next = !soundOn;
    setSoundOn(next);
    live.current.soundOn = next;
    storeRestPrefs({ soundOn: next });
    if (mode === 'leaveSeat' && leave.end !== null && !leave.done && !leave.timedUp) return;
    if (!next) player.setMuted(true);
    else if (player.isPlaying) player.setMuted(false);
    else startSound(scene, mode === 'eyeRest' && eye && !eye.ended ? LEVEL_EYE : LEVEL_HUB);
  };

  // Stable handlers and elements for the views, which skip the once-a-second snapshot renders.
  const soundRef = useRef(toggleSound);
  soundRef.current = toggleSound;
  const onSoundPill = useCallback(() => soundRef.current(), []);

  const toggleDim = useCallback(() => {
    setDim((d) => {
      storeRestPrefs({ dimEyeCare: !d });
      return !d;
    });
  }, []);

  const extend = useCallback(() => {
    setEye((e) => (e ? { ...e, ended: false, extended: true, landingSkipped: true, total: 120_000, remaining: 120_000, end: Date.now() + 120_000 } : e));
    if (!live.current.unavailable) startSound(live.current.scene, LEVEL_EYE);
  }, [startSound]);

  const onPicture = () => {
    if (mode === 'hub' && panelHidden) setPanelHidden(false);
    else if (drawer) setDrawer(false);
  };

  // The view lies over the picture (it takes the pointer so that the wheel scrolls it): a
  // click on its bare part goes on to what lies below, the otter's touch or the picture.
  const onViewClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const view = e.currentTarget;
    if (e.target !== view) return;
    const below = document.elementsFromPoint(e.clientX, e.clientY).find((el) => !view.contains(el));
    if (!below?.closest('.rest-picture')) return;
    below.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: e.clientX, clientY: e.clientY }));
  };

  const pose: 'nap' | 'read' = override ?? seatOf(scene).pose;
  const onTouch = useCallback(() => {
    const next = pose === 'nap' ? 'read' : 'nap';
    setOverride(next);
    setWhisper(next === 'nap' ? '“蜷在软垫上打个盹，你慢慢歇着～”' : '“窝在沙发里翻两页书，静静陪着你～”');
  }, [pose]);
  const touch = mode === 'eyeRest' && eye?.ended ? undefined : onTouch;

  const fontScale = Number(snap.settings?.access?.fontScale ?? 100);
  const dimOn = mode === 'eyeRest' && dim && !!eye && !eye.ended;
  const rootClass = ['rest-space', reducedSetting && 'is-reduced', fontScale >= 150 && 'is-big-text', fontScale >= 175 && 'is-large-text', dimOn && 'is-eye-dim'].filter(Boolean).join(' ');

  const soundPill = useMemo(
    () => (
      <button type="button" className="rest-pill" aria-pressed={!unavailable && soundOn} disabled={unavailable} onClick={onSoundPill}>
        {unavailable ? '声音暂时用不了' : soundOn ? '声音开' : '声音关'}
      </button>
    ),
    [unavailable, soundOn, onSoundPill],
  );

  let view: React.ReactNode = null;
  if (mode === 'hub') {
    view = (
      <div className={drawer && !panelHidden ? 'rest-hub has-drawer' : 'rest-hub'}>
        <div className="rest-topbar">
          <button type="button" className="rest-pill" data-rest-focus onClick={backHome}>
            回到小家
          </button>
          {soundPill}
          {panelHidden ? (
            <button type="button" className="rest-pill" onClick={() => setPanelHidden(false)}>
              唤出面板
            </button>
          ) : (
            <button
              type="button"
              className="rest-pill"
              onClick={() => {
                setPanelHidden(true);
                setQuietHint(true);
              }}
            >
              收起面板
            </button>
          )}
        </div>
        {quietHint && panelHidden && <p className="rest-quiet-hint">只管静静待着 · 轻点画面可唤回面板，按 Esc 回到小家</p>}
        {!panelHidden && (
          <>
            {/* The open drawer takes the card's place, so that every scene fits the window. */}
            <section className="rest-card" aria-label="休息状态选择" hidden={drawer}>
              {!byHand && rec.reason && <span className="rest-badge">{rec.reason}</span>}
              <h2 className="rest-title">先停下来喘口气。</h2>
              <p className="rest-greeting">{byHand ? current.whenTitle : rec.greeting}</p>
              <div className="rest-durations" role="group" aria-label="微休息时长">
                {DURATIONS.map((d) => (
                  <button
                    key={d.minutes}
                    type="button"
                    className={duration === d.minutes ? 'rest-chip is-on' : 'rest-chip'}
                    aria-pressed={duration === d.minutes}
                    onClick={() => {
                      setDuration(d.minutes);
                      storeRestPrefs({ durationMin: d.minutes });
                    }}
                  >
                    <span>{d.label}</span>
                    <span className="rest-chip-sub">{d.text}</span>
                  </button>
                ))}
              </div>
              <button
                type="button"
                className="rest-primary"
                aria-label={`闭上眼，养会儿神，${current.title}，${duration} 分钟`}
                onClick={() => startEyeRest(duration, false)}
              >
                <span className="rest-primary-title">闭上眼，养会儿神</span>
                <span className="rest-primary-min">{duration} 分钟</span>
                <span className="rest-primary-sub">压暗屏幕不刺眼 · 跟做 3 次长呼气，到点轻声叫你</span>
              </button>
              <div className="rest-secondary">
                <button type="button" className="rest-option" onClick={() => setMode('offload')}>
                  <span className="rest-option-title">脑子很乱，先把事搁下</span>
                  <span className="rest-option-sub">卡壳或心事停不下来时 · 写半句压在杯垫下，再去平复</span>
                </button>
                <button
                  type="button"
                  className="rest-option"
                  onClick={() => {
                    setLeave(EMPTY_LEAVE);
                    setMode('leaveSeat');
                  }}
                >
                  <span className="rest-option-title">起身离开座位透口气</span>
                  {rec.recommend === 'leave' && <span className="rest-badge">此刻推荐</span>}
                  <span className="rest-option-sub">久坐发僵或眼酸时 · 给你一件几分钟的真小事，回来重置久坐</span>
                </button>
              </div>
            </section>
            <SceneDock scene={scene} drawer={drawer} setDrawer={setDrawer} onChoose={chooseScene} />
          </>
        )}
      </div>
    );
  } else if (mode === 'eyeRest' && eye) {
    view = <EyeRestView eye={eye} setEye={setEye} scene={scene} dim={dim} toggleDim={toggleDim} soundPill={soundPill} reduced={reduced} noteBanner={noteBanner}
      hover={progressHover} setHover={setProgressHover} toHub={toHub} backHome={backHome} extend={extend} />;
  } else if (mode === 'offload') {
    view = <NoteMode snap={snap} onHub={toHub} onRest={() => startEyeRest(2, true)} />;
  } else if (mode === 'leaveSeat') {
    view = (
      <LeaveSeatMode
        actions={actions}
        state={leave}
        setState={setLeave}
        onHub={toHub}
        onHome={backHome}
        stopSound={() => player.stop(450)}
        restartSound={() => {
          if (!live.current.unavailable) startSound(live.current.scene, LEVEL_HUB);
        }}
      />
    );
  }

  return (
    <div className={rootClass} data-mode={mode} data-scene={scene}>
      <div className="rest-picture" onClick={onPicture}>
        <Backdrop scene={scene} animate={!reducedSetting} />
        <SeatedOtterLayer scene={scene} pose={pose} reduced={reduced} onTouch={touch} />
      </div>
      <div className="rest-scrim" aria-hidden="true" />
      <div className="rest-dim" aria-hidden="true" />
      {whisper && (
        <p className="rest-whisper" role="status">
          {whisper}
        </p>
      )}
      <div className="rest-grain" aria-hidden="true" />
      <div className="rest-view" ref={viewRef} tabIndex={-1} onClick={onViewClick}>
        {view}
      </div>
    </div>
  );
}

function SceneDock({ scene, drawer, setDrawer, onChoose }: { scene: SceneId; drawer: boolean; setDrawer: (v: boolean) => void; onChoose: (id: SceneId) => void }) {
  const current = sceneOf(scene);
  return (
    <div className="rest-dock">
      <button type="button" className="rest-dock-capsule" aria-expanded={drawer} aria-label="切换暖屋声景" onClick={() => setDrawer(!drawer)}>
        <SceneThumb scene={scene} />
        <span className="rest-dock-title">
          {current.title} · {current.sound}
        </span>
        <span className="rest-dock-sub">{current.whenTitle}</span>
      </button>
      {drawer && (
        <div className="rest-drawer" role="region" aria-label="换一处声景">
          <div className="rest-drawer-head">
            <span>换一处声景 · 每个地方照顾不同的疲惫</span>
            <button type="button" className="rest-pill" aria-label="收起声景抽屉" onClick={() => setDrawer(false)}>
              ×
            </button>
          </div>
          <div className="rest-drawer-list">
            {SCENES.map((s) => (
              <button key={s.id} type="button" className={s.id === scene ? 'rest-scene is-on' : 'rest-scene'} aria-pressed={s.id === scene} onClick={() => onChoose(s.id)}>
                <SceneThumb scene={s.id} />
                <span className="rest-scene-title">{s.title}</span>
                <span className="rest-badge">{s.tag}</span>
                <span className="rest-scene-sub">{s.whenSub}</span>
              </button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

interface EyeProps {
  eye: EyeRest;
  setEye: React.Dispatch<React.SetStateAction<EyeRest | null>>;
  scene: SceneId;
  dim: boolean;
  toggleDim: () => void;
  soundPill: React.ReactNode;
  reduced: boolean;
  noteBanner: boolean;
  hover: boolean;
  setHover: (v: boolean) => void;
  toHub: () => void;
  backHome: () => void;
  extend: () => void;
}

const EyeRestView = memo(function EyeRestView({ eye, setEye, scene, dim, toggleDim, soundPill, reduced, noteBanner, hover, setHover, toHub, backHome, extend }: EyeProps) {
  const s = sceneOf(scene);
  const elapsed = eye.total - eye.remaining;
  const fraction = eye.total > 0 ? Math.min(1, elapsed / eye.total) : 1;
  const guide = !eye.ended && !eye.extended && !eye.landingSkipped && elapsed < GUIDE_MS;
  const breath = breathAt(elapsed, s.breath);
  const stage = stageName(fraction, s.stages);
  const approx = approxLeft(eye.remaining);
  return (
    <div className={guide ? 'rest-eye' : 'rest-eye is-quiet-stage'}>
      <div className="rest-topbar" inert={eye.ended}>
        <button type="button" className="rest-pill" data-rest-focus={eye.ended ? undefined : true} onClick={toHub}>
          结束休息
        </button>
        <span className="rest-badge">
          {s.title} · {s.tag}
        </span>
        <button type="button" className="rest-pill" aria-pressed={dim} onClick={toggleDim}>
          <span aria-hidden="true">{dim ? '🌙' : '☀️'}</span>
          {dim ? '微暗护眼：开' : '微暗护眼：关'}
        </button>
        {soundPill}
      </div>
      {noteBanner && !eye.ended && <p className="rest-note-banner">已替你压在杯垫下了，现在只管呼吸。</p>}
      {guide && (
        <section className="rest-breath" aria-label="放松呼吸引导">
          <div className={reduced ? `rest-orb is-${breath.phase} is-static` : `rest-orb is-${breath.phase}`} aria-hidden="true" />
          <p className="rest-breath-count">
            着陆平复 · 第 {breath.n} / {BREATHS} 次深呼气
          </p>
          <p className="rest-breath-cue">{breath.cue}</p>
          <p className="rest-landing">{s.landing}</p>
          <p className="rest-landing-sub">做完这几次就可以彻底闭上眼了，到点会有轻柔风铃叫你</p>
          <button type="button" className="rest-pill" onClick={() => setEye((e) => (e ? { ...e, landingSkipped: true } : e))}>
            跳过引导，直接静听
          </button>
        </section>
      )}
      {!eye.ended && (
        <div
          className="rest-progress"
          tabIndex={0}
          aria-label={`当前休息阶段：${stage}，${approx}`}
          onMouseEnter={() => setHover(true)}
          onMouseLeave={() => setHover(false)}
          onFocus={() => setHover(true)}
          onBlur={() => setHover(false)}
        >
          <svg viewBox="0 0 44 44" className="rest-ring" aria-hidden="true">
            <circle cx="22" cy="22" r="19" className="rest-ring-track" />
            <circle cx="22" cy="22" r="19" className="rest-ring-fill" strokeDasharray={`${ringFill(eye.remaining, eye.total)} ${RING}`} transform="rotate(-90 22 22)" />
          </svg>
          <span className="rest-progress-stage">{stage} · 可以放心闭着眼</span>
          <span className="rest-progress-left">{hover ? `剩余 ${clockLeft(eye.remaining)}` : `${approx} · 到点轻声唤你`}</span>
        </div>
      )}
      {eye.ended && <EndSheet eye={eye} title={s.endTitle} body={s.endBody} backHome={backHome} extend={extend} toHub={toHub} />}
    </div>
  );
});

function EndSheet({ eye, title, body, backHome, extend, toHub }: { eye: EyeRest; title: string; body: string; backHome: () => void; extend: () => void; toHub: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const homeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const t = setTimeout(() => homeRef.current?.focus(), 40);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Tab' && ref.current) trapTab(e, ref.current);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearTimeout(t);
      window.removeEventListener('keydown', onKey);
    };
  }, []);
  return (
    <div className="rest-end" role="dialog" aria-modal="true" aria-label="这一次坐到这里" ref={ref}>
      <h2 className="rest-title">{title}</h2>
      <p>{body}</p>
      {eye.timerReset && <p className="rest-reset">已为你重置本轮用眼计时。</p>}
      <div className="rest-end-actions">
        <button type="button" className="rest-primary-sm" ref={homeRef} onClick={backHome}>
          回到小家
        </button>
        {!eye.extended && (
          <button type="button" className="rest-pill" onClick={extend}>
            再待两分钟
          </button>
        )}
        <button type="button" className="rest-pill" onClick={toHub}>
          换个休息方式
        </button>
      </div>
    </div>
  );
}
