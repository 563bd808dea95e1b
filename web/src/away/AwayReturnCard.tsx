// The "you're back" question after an away session: one-click answers or postponing.
// Shown as a card in the home scene and as a modal on the away page.
import { useEffect, useRef, useState } from 'react';
import { useApp, useSnapshot } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { errorText } from '../lib/errors';
import type { CareType } from '../types';
import { AWAY_ANSWERS, awayResolveArgs, awayTexts, cupOf, isTravelling } from './awayTexts';
import type { AwayAnswer } from './awayTexts';

export interface AwayResult {
  choice: AwayAnswer;
  confirmed: boolean;
  types: CareType[];
  amountMl: number | null;
  undoEventId: string | null;
}

function successToast(answer: AwayAnswer, cup: number): { text: string; kind: 'success' | 'info' } {
  switch (answer) {
    case 'water':
      return { text: cup > 0 ? `咕咚咕咚…帮你记下这杯 ${cup} ml 的水啦，我也跟着喝了一口！` : '记下这次喝水啦，润润嗓子真舒服～', kind: 'success' };
    case 'movement':
      return { text: '已记下刚才走动了一下', kind: 'success' };
    case 'both':
      return { text: `已记下喝水 ${cup} mL 和走动一下`, kind: 'success' };
    default:
      return { text: '已记录离开电脑', kind: 'info' };
  }
}

export function AwayReturnCard({
  variant = 'scene',
  live = true,
  onResult,
}: {
  variant?: 'scene' | 'modal';
  /** Only the live card answers Escape (the scene's copy sits inert behind the sheet). */
  live?: boolean;
  onResult?: (r: AwayResult) => void;
}) {
  const snap = useSnapshot();
  const { invoke, toast } = useApp();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const pending = !!snap.away && snap.away.asked === true && !!snap.away.inferredEventId;
  const eventId = pending ? snap.away!.inferredEventId! : null;

  const postpone = useRef<() => void>(() => undefined);
  postpone.current = () => {
    if (busyRef.current) return;
    invoke('dismiss_away').catch(() => undefined);
  };

  useEffect(() => {
    if (!pending || !live) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      // Not marked handled: on the away page the sheet closes as well.
      postpone.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pending, live]);

  if (!pending) return null;
  const texts = awayTexts(snap);
  const cup = cupOf(snap);

  const answer = async (choice: AwayAnswer) => {
    if (busyRef.current || !eventId) return;
    busyRef.current = true;
    setBusy(true);
    const args = awayResolveArgs(choice, cup);
    try {
      const reply = await invoke('resolve_away', { eventId, ...args });
      if (onResult) onResult({ choice, ...args, undoEventId: reply?.undo?.eventId ?? null });
      else {
        const t = successToast(choice, cup);
        toast(t.text, t.kind);
      }
    } catch (err) {
      toast(errorText(err, '记录失败，请重试'), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const cls = ['away-return-card', isTravelling(snap) && 'is-note', variant === 'scene' && 'away-return-scene'].filter(Boolean).join(' ');
  const card = (
    <div className={cls} role="dialog" aria-modal={variant === 'modal' ? true : undefined} aria-label={texts.dialogLabel}>
      <div className="away-return-head">
        <img className="away-return-avatar" src={assetUrl(texts.avatar) || undefined} alt="" />
        <div>
          <div className="away-return-speaker">{texts.speaker}</div>
          <div className="away-return-sub">{texts.sub}</div>
        </div>
        <button type="button" className="away-return-close" aria-label="稍后补充" onClick={() => postpone.current()}>
          ×
        </button>
      </div>
      <p className="away-return-line">{texts.line}</p>
      <div className="away-return-capsules" role="group" aria-label="一键记录刚才离开时做的事">
        {AWAY_ANSWERS.map((a) => (
          <button key={a.answer} type="button" className="away-capsule" disabled={busy} onClick={() => void answer(a.answer)}>
            <img className="away-capsule-art" src={assetUrl(a.art) || undefined} alt="" />
            <span className="away-capsule-label">{a.label}</span>
            {a.answer === 'water' && <span className="away-capsule-hint">{cup} mL</span>}
          </button>
        ))}
      </div>
      <div className="away-return-foot">
        <button type="button" className="away-link" disabled={busy} onClick={() => void answer('both')}>
          喝水与走动都做了
        </button>
        <button type="button" className="away-link" onClick={() => postpone.current()}>
          先放着，稍后再说
        </button>
      </div>
    </div>
  );
  if (variant === 'scene') return card;
  return (
    <div className="away-return-backdrop" onMouseDown={(e) => e.target === e.currentTarget && postpone.current()}>
      {card}
    </div>
  );
}
