// The scene's top bar: navigation, the home sound's charm, the quiet charm and settings.
import { useEffect, useRef } from 'react';
import type { ReactNode } from 'react';
import { assetUrl } from '../assets';
import { HOME_AMBIENCE } from './rules';
import type { HomeAmbienceKind, HomeAmbiencePref, QuietState } from './rules';

export type Fan = 'none' | 'ambience' | 'quiet';

/** Closes the open fan when the pointer goes down anywhere outside it and its charm. */
function useOutsideClose(open: boolean, refs: React.RefObject<HTMLElement | null>[], close: () => void) {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && refs.some((r) => r.current?.contains(t))) return;
      closeRef.current();
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
    // The refs are stable objects.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}

function NavItem({ art, label, active, onClick }: { art: string; label: string; active?: boolean; onClick?: (el: HTMLElement) => void }) {
  return (
    <button type="button" className={active ? 'scene-nav-item is-active' : 'scene-nav-item'} aria-current={active ? 'page' : undefined} onClick={(e) => onClick?.(e.currentTarget)}>
      <img className="scene-nav-art" src={assetUrl(art) || undefined} alt="" />
      <span className="scene-label">{label}</span>
    </button>
  );
}

export interface TopBarProps {
  fan: Fan;
  setFan(f: Fan): void;
  ambience: HomeAmbiencePref;
  ambiencePlaying: boolean;
  onAmbienceKind(kind: HomeAmbienceKind): void;
  onAmbienceOff(): void;
  onAmbienceVolume(v: number): void;
  quiet: QuietState;
  paused: boolean;
  manualMode: boolean;
  manualRunning: boolean;
  onQuiet(action: 'clear' | 'dnd60' | 'dnd120' | 'mute' | 'pause' | 'focus'): void;
  updateDot: boolean;
  settingsRinged: boolean;
  onTravel(): void;
  onDiary(el: HTMLElement): void;
  onTickets(el: HTMLElement): void;
  onSettings(): void;
}

export function TopBar(p: TopBarProps) {
  const ambBtn = useRef<HTMLButtonElement>(null);
  const ambFan = useRef<HTMLDivElement>(null);
  const quietBtn = useRef<HTMLButtonElement>(null);
  const quietFan = useRef<HTMLDivElement>(null);
  useOutsideClose(p.fan === 'ambience', [ambBtn, ambFan], () => p.setFan('none'));
  useOutsideClose(p.fan === 'quiet', [quietBtn, quietFan], () => p.setFan('none'));

  const playingLabel = HOME_AMBIENCE.find((a) => a.kind === p.ambience.kind)?.label ?? '';
  const playing = p.ambiencePlaying;
  const quietItems: { key: Parameters<TopBarProps['onQuiet']>[0]; label: string }[] = [
    ...(p.quiet.quiet ? [{ key: 'clear' as const, label: '恢复提醒' }] : []),
    { key: 'dnd60', label: '勿扰 1 小时' },
    { key: 'dnd120', label: '勿扰 2 小时' },
    { key: 'mute', label: '今天不再提醒' },
    { key: 'pause', label: p.paused ? '继续关怀' : '暂停关怀' },
    ...(p.manualMode ? [{ key: 'focus' as const, label: p.manualRunning ? '结束本次专注' : '开始本次专注' }] : []),
  ];

  let fan: ReactNode = null;
  if (p.fan === 'ambience') {
    fan = (
      <div className="scene-fan scene-fan-ambience" role="group" aria-label="选择场景白噪音" ref={ambFan}>
        {HOME_AMBIENCE.map((a) => (
          <button
            key={a.kind}
            type="button"
            className={playing && p.ambience.kind === a.kind ? 'scene-stone is-active' : 'scene-stone'}
            aria-pressed={playing && p.ambience.kind === a.kind}
            onClick={() => p.onAmbienceKind(a.kind)}
          >
            {a.label}
          </button>
        ))}
        {playing && (
          <button type="button" className="scene-stone is-off" onClick={p.onAmbienceOff}>
            静一静
          </button>
        )}
        <label className="scene-fan-volume">
          <input
            type="range"
            min={0}
            max={100}
            step={5}
            value={p.ambience.volume}
            aria-label={`音量 ${p.ambience.volume}%`}
            onChange={(e) => p.onAmbienceVolume(Number(e.target.value))}
          />
          <span>音量 {p.ambience.volume}%</span>
        </label>
      </div>
    );
  } else if (p.fan === 'quiet') {
    fan = (
      <div className="scene-fan scene-fan-quiet" role="group" aria-label="静默与勿扰控制" ref={quietFan}>
        {quietItems.map((q) => (
          <button key={q.key} type="button" className="scene-stone" onClick={() => p.onQuiet(q.key)}>
            {q.label}
          </button>
        ))}
      </div>
    );
  }

  return (
    <div className="scene-topbar">
      <nav className="scene-nav" aria-label="主导航">
        <NavItem art="portrait-idle.png" label="小家" active />
        <NavItem art="travel.png" label="旅行" onClick={() => p.onTravel()} />
        <NavItem art="prop-book.png" label="日记本" onClick={p.onDiary} />
        <NavItem art="prop-postcard.png" label="票册" onClick={p.onTickets} />
      </nav>
      <div className="scene-charms">
        <button
          type="button"
          ref={ambBtn}
          className={playing ? 'scene-pebble is-playing' : 'scene-pebble'}
          aria-label={playing ? `当前陪伴白噪音：${playingLabel}，点击切换` : '打开场景白噪音'}
          aria-expanded={p.fan === 'ambience'}
          onClick={() => p.setFan(p.fan === 'ambience' ? 'none' : 'ambience')}
        >
          <span aria-hidden="true">🔈</span>
          <span className="scene-label">{playing ? playingLabel : '自然声'}</span>
          {playing && (
            <span className="scene-waves" aria-hidden="true">
              <i />
              <i />
              <i />
            </span>
          )}
        </button>
        <button
          type="button"
          ref={quietBtn}
          className={p.quiet.quiet ? 'scene-pebble is-quiet' : 'scene-pebble'}
          aria-label={p.quiet.quiet ? `当前静默状态：${p.quiet.label}，点击管理或恢复` : '开启会议勿扰、静音或暂停'}
          aria-expanded={p.fan === 'quiet'}
          onClick={() => p.setFan(p.fan === 'quiet' ? 'none' : 'quiet')}
        >
          <span aria-hidden="true">{p.quiet.quiet ? '⏸' : '🔔'}</span>
          <span className="scene-label">{p.quiet.label}</span>
        </button>
        <button type="button" className={p.settingsRinged ? 'scene-pebble scene-settings is-tour-ring' : 'scene-pebble scene-settings'} onClick={p.onSettings}>
          <span aria-hidden="true">⚙</span>
          <span className="scene-label">设置</span>
          {p.updateDot && (
            <span className="scene-update-dot" title="有新版本可用" aria-label="有新版本可用" />
          )}
        </button>
        {fan}
      </div>
    </div>
  );
}
