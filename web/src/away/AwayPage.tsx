// The wooden sign by the mat: start an away break, come back, answer what was done.
import { useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import type { CommandArgs, CommandName } from '../bridge/commands';
import { assetUrl } from '../assets';
import { formatSeconds } from '../lib/dates';
import { PageState } from '../ui/PageState';
import { AwayReturnCard } from './AwayReturnCard';

export const AWAY_KINDS = [
  { kind: 'walk', label: '走动', min: 5, icon: '🚶', description: '伸伸腿走两步' },
  { kind: 'water', label: '接水', min: 3, icon: '🥤', description: '去添杯温水' },
  { kind: 'window', label: '窗边', min: 5, icon: '🪟', description: '去窗边吹吹风' },
  { kind: 'stroll', label: '散步', min: 15, icon: '🍃', description: '出门溜达一圈' },
  { kind: 'noon', label: '午间', min: 30, icon: '☀️', description: '午饭或小憩' },
] as const;

export function awayKindTag(kind: string | null | undefined): string {
  const k = AWAY_KINDS.find((a) => a.kind === kind);
  return k ? `${k.label}中` : '离开中';
}

export function AwayPage() {
  // The sheet's bar carries the one way back ("返回小家"); the page adds none of its own.
  const { snap, act } = useApp();
  const [kind, setKind] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  if (!snap) return <PageState kind="loading" title="正在加载" />;
  const away = snap.away;
  const running = !!away && (away.end === null || away.end === undefined);

  const run = async <C extends CommandName>(command: C, args: CommandArgs<C>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await act(command, args);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="away-page">
      <header className="away-head">
        <div>
          <div className="away-kicker">挂在草地垫子边的木牌</div>
          <h2 className="away-title">离开电脑休息</h2>
          <p className="caption">把小木牌翻过来，离开一会儿，回来再和duz确认实际做了什么</p>
        </div>
      </header>
      {running ? (
        <section className="away-sign is-running">
          <img className="away-otter" src={assetUrl('otter-nap.png') || undefined} alt="" />
          <span className="away-tag">{awayKindTag(away?.kind)}</span>
          <p className="away-note">“小木牌已经挂好啦，不用盯着屏幕，安心去放松吧～”</p>
          <div className="away-watch">
            <span className="away-watch-label">垫边怀表已走过</span>
            <span className="away-watch-time" role="timer" aria-label="离开时长">
              {formatSeconds(Math.max(0, snap.now - (away?.start ?? snap.now)))}
            </span>
          </div>
          <button type="button" className="btn btn-primary" onClick={() => void run('finish_away', {})}>
            {busy ? '正在记录…' : '我回来了'}
          </button>
        </section>
      ) : (
        <section className="away-sign">
          <img className="away-otter" src={assetUrl('otter-nap.png') || undefined} alt="" />
          <p className="away-note">“去走走吧！不管是去接杯温水还是到窗边吹吹风，垫子我替你守着，不选直接走也可以～”</p>
          <div className="away-kinds-head">
            <h3 className="away-kinds-title">顺手翻一块随身小木签（可选）</h3>
            <p className="caption">不选也能直接出发，回来再确认</p>
          </div>
          <div className="away-kinds" role="group" aria-label="选择离开类型">
            {AWAY_KINDS.map((k) => (
              <button
                key={k.kind}
                type="button"
                className={kind === k.kind ? 'away-kind is-active' : 'away-kind'}
                aria-pressed={kind === k.kind}
                aria-label={`${k.label}，约 ${k.min} 分钟`}
                onClick={() => setKind((cur) => (cur === k.kind ? null : k.kind))}
              >
                <span className="away-kind-icon" aria-hidden="true">{k.icon}</span>
                <span className="away-kind-label">{k.label}</span>
                <span className="away-kind-min">约 {k.min} 分钟</span>
                <span className="away-kind-desc">{k.description}</span>
              </button>
            ))}
          </div>
          <button type="button" className="btn btn-primary" onClick={() => void run('start_away', kind ? { kind } : {})}>
            {busy ? '正在记录…' : '开始离开休息'}
          </button>
          <p className="caption">挂起木牌期间关怀计时自动冻结；电脑空闲或锁屏只形成推测记录，等你回来确认。</p>
        </section>
      )}
      <AwayReturnCard variant="modal" />
    </div>
  );
}
