// One free sentence turned by the AI into a proposal of records; confirmed records are
// made strictly in order by the native commands. The operation and goal ids are made
// once per proposal, so a retry after a failed step repeats nothing already done.
import { useRef, useState } from 'react';
import { useApp, useSnapshot } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { dayKey } from '../lib/dates';
import type { CaptureProposal } from '../types';
import { dayCutoff } from '../home/rules';
import { captureCareLabel, captureDefaults, captureIds, capturePlan, MOOD_LABELS } from './rules';
import type { CaptureChoice, CaptureIds } from './rules';
import { TODAY_NOTE_REPLACED } from '../rest/restRules';

interface Draft {
  proposal: CaptureProposal;
  choice: CaptureChoice;
  ids: CaptureIds;
  done: Set<string>;
}

/** What quick capture asks of the scene. */
export interface CaptureHost {
  flash(text: string): void;
  /** Stops the home sound and goes to the rest room. */
  goRest(): void;
}

export function QuickCapture({ scene }: { scene: CaptureHost }) {
  const snap = useSnapshot();
  const { invoke } = useApp();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [draft, setDraft] = useState<Draft | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [parsing, setParsing] = useState(false);
  const [applying, setApplying] = useState(false);
  const [restMin, setRestMin] = useState<number | null>(null);
  const flags = useRef({ parsing: false, applying: false });

  const enabled = snap.ai?.ready === true && snap.settings?.ai?.features?.quickCapture === true;
  if (!enabled) return null;

  const parse = async () => {
    const t = text.trim();
    if (!t || flags.current.parsing) return;
    flags.current.parsing = true;
    setParsing(true);
    setError(null);
    try {
      const p = await invoke('ai_quick_capture_parse', { text: t });
      setDraft({ proposal: p, choice: captureDefaults(p), ids: captureIds(p), done: new Set() });
    } catch (err) {
      setError(errorText(err, '操作失败，请重试'));
    } finally {
      flags.current.parsing = false;
      setParsing(false);
    }
  };

  const apply = async () => {
    if (!draft || flags.current.applying) return;
    const steps = capturePlan(draft.proposal, draft.choice, draft.ids, dayKey(snap.now, dayCutoff(snap)));
    if (steps.length === 0) {
      setError('先勾选至少一样要记下的内容吧');
      return;
    }
    flags.current.applying = true;
    setApplying(true);
    setError(null);
    try {
      for (const step of steps) {
        if (draft.done.has(step.key)) continue;
        await invoke(step.command, step.args);
        draft.done.add(step.key);
      }
      const rest = draft.proposal.suggestRestMin;
      setDraft(null);
      setText('');
      setOpen(false);
      if (typeof rest === 'number' && rest > 0) setRestMin(rest);
      scene.flash('都收好啦，今天的日记页更完整了一点～');
    } catch (err) {
      setError(errorText(err, '操作失败，请重试'));
    } finally {
      flags.current.applying = false;
      setApplying(false);
    }
  };

  const tick = (key: keyof CaptureChoice) => (e: React.ChangeEvent<HTMLInputElement>) => {
    const checked = e.target.checked;
    setDraft((d) => (d ? { ...d, choice: { ...d.choice, [key]: checked } } : d));
  };

  const p = draft?.proposal;
  // Only what a proposal has something for is offered (the defaults tick exactly those).
  const offer = p ? captureDefaults(p) : null;
  const today = dayKey(snap.now, dayCutoff(snap));
  const noteWritten = !!p && (snap.reflections ?? []).some((r) => r.date === today);
  return (
    <div className="diary-capture">
      {restMin !== null && (
        <div className="diary-rest-hint">
          <span>记好了。听起来有点累，要不要去暖屋歇 {restMin} 分钟？</span>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => { setRestMin(null); scene.goRest(); }}>
            去暖屋
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setRestMin(null)}>
            先不用
          </button>
        </div>
      )}
      {!open ? (
        <button type="button" className="diary-capture-toggle" onClick={() => { setOpen(true); setError(null); }}>
          <span aria-hidden="true">✎</span> 随手说一句
          <span className="diary-capture-hint">“刚喝了杯水，眼睛有点酸，明天记得早点睡”</span>
        </button>
      ) : (
        <div className="diary-capture-box">
          <label className="diary-capture-label">
            随手说一句
            <textarea
              rows={2}
              maxLength={200}
              autoFocus
              value={text}
              placeholder="像平常说话一样写下来，duz帮你归置成可确认的记录…"
              onChange={(e) => {
                setText(e.target.value);
                setDraft(null);
              }}
            />
          </label>
          <div className="diary-capture-tools">
            <button type="button" className="btn btn-primary btn-sm" disabled={!text.trim() || parsing} onClick={() => void parse()}>
              {parsing ? '正在归置…' : '帮我归置一下'}
            </button>
            <span className="caption">会先整理成草稿，确认后再记入。</span>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => { setOpen(false); setDraft(null); setError(null); }}>
              收起
            </button>
          </div>
          {draft && p && offer && (
            <div className="diary-capture-proposal">
              {p.otterReply && <p className="diary-capture-reply">“{p.otterReply}”</p>}
              {offer.care && (
                <label className="diary-capture-choice">
                  <input type="checkbox" checked={draft.choice.care} onChange={tick('care')} />
                  {captureCareLabel(p)}
                </label>
              )}
              {offer.reflection && (
                <label className="diary-capture-choice">
                  <input type="checkbox" checked={draft.choice.reflection} onChange={tick('reflection')} />
                  写成今日随笔：“{p.reflectionText}”{p.mood && MOOD_LABELS[p.mood] ? ` · 心情章 ${MOOD_LABELS[p.mood]}` : ''}
                </label>
              )}
              {offer.reflection && draft.choice.reflection && noteWritten && <p className="diary-capture-note">{TODAY_NOTE_REPLACED}</p>}
              {offer.goals && (
                <label className="diary-capture-choice">
                  <input type="checkbox" checked={draft.choice.goals} onChange={tick('goals')} />
                  记下小事：{(p.goals ?? []).join('、')}
                </label>
              )}
              <div className="diary-capture-actions">
                {/* A proposal with only a suggested rest has nothing to record. */}
                {(offer.care || offer.reflection || offer.goals) && (
                  <button type="button" className="btn btn-primary btn-sm" disabled={applying} onClick={() => void apply()}>
                    {applying ? '正在记入…' : '确认记入今日'}
                  </button>
                )}
                {typeof p.suggestRestMin === 'number' && p.suggestRestMin > 0 && (
                  <button type="button" className="btn btn-secondary btn-sm" onClick={() => { setDraft(null); scene.goRest(); }}>
                    去暖屋歇 {p.suggestRestMin} 分钟
                  </button>
                )}
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => setDraft(null)}>
                  先不记
                </button>
              </div>
            </div>
          )}
        </div>
      )}
      {error && (
        <p className="scene-error diary-capture-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
