// The AI's rhythm suggestion, placed by the diary's week page: the first one neither
// applied nor dismissed, with its two answers and the way to the AI settings.
import { useRef, useState } from 'react';
import { useApp, useSnapshot } from '../state/AppProvider';
import { errorText } from '../lib/errors';

export function SuggestionCard({ flash, onManage }: { flash(text: string): void; onManage(): void }) {
  const snap = useSnapshot();
  const { invoke, toast } = useApp();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const item = (snap.ai?.suggestions ?? []).find((s) => !s.applied && !s.dismissed);
  if (!item) return null;

  const run = async (command: 'ai_suggestion_apply' | 'ai_suggestion_dismiss', after?: () => void) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await invoke(command, { id: item.id });
      after?.();
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <section className="ai-suggestion">
      <span className="ai-suggestion-star" aria-hidden="true">★</span>
      <div className="ai-suggestion-text">
        <span className="ai-suggestion-kicker">duz从最近两周里看见：</span>
        <strong>{item.title}</strong>
        <p className="caption">{item.reason}</p>
      </div>
      <div className="ai-suggestion-actions">
        <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void run('ai_suggestion_apply', () => flash('照这个节奏调整好啦，原来的提醒量都还在，随时能改回去～'))}>
          照这个调整
        </button>
        <button type="button" className="btn btn-ghost btn-sm" disabled={busy} onClick={() => void run('ai_suggestion_dismiss')}>
          先不用
        </button>
        <button type="button" className="scene-link" onClick={onManage}>
          管理它对你的了解
        </button>
      </div>
    </section>
  );
}
