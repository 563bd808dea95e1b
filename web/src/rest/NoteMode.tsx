// The window-sill note: name the state of mind, put half a sentence under the coaster,
// then close the eyes for two minutes. Nothing is stored unless asked.
import { useMemo, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { dayKey } from '../lib/dates';
import type { Snapshot } from '../types';
import { TODAY_NOTE_REPLACED } from './restRules';

const OPENERS = [
  { key: 'stuck', label: '卡在一件事上推进不动', reply: '“卡住的时候硬推只会更紧。先把它搁这儿歇两分钟，等会儿回来往往就顺了。”' },
  { key: 'crowded', label: '事太多，脑子嗡嗡转不停', reply: '“不用在脑子里同时端着十个盘子。把最吵你的那一件丢下来，剩下的先关在门外。”' },
  { key: 'vague', label: '有点烦闷，说不清为什么', reply: '“说不清就不勉强总结啦。累和烦本身就是身体在敲门，不用先证明它合情合理。”' },
] as const;

export const NOTE_MAX = 160;

interface Reflection {
  date?: string;
  text?: string;
  mood?: string | null;
}

export function NoteMode({ snap, onHub, onRest }: { snap: Snapshot; onHub: () => void; onRest: () => void }) {
  const { invoke, act } = useApp();
  const [opener, setOpener] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [keep, setKeep] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [echo, setEcho] = useState<string[] | null>(null);
  const [echoing, setEchoing] = useState(false);

  const ai = (snap.ai ?? {}) as { ready?: boolean };
  const features = (snap.settings?.ai as { features?: Record<string, unknown> } | undefined)?.features ?? {};
  const blank = text.trim() === '';
  const today = dayKey(snap.now, Number(snap.settings?.work?.dayCutoffHour ?? 0));
  // Years of notes are looked through again only when they or the day change.
  const list = (snap as Record<string, unknown>).reflections;
  const todays = useMemo(() => (Array.isArray(list) ? (list as Reflection[]) : []).find((r) => r.date === today) ?? null, [list, today]);
  const chosen = OPENERS.find((o) => o.key === opener);

  const askEcho = async () => {
    if (echoing) return;
    setEchoing(true);
    try {
      const reply = await invoke('ai_offload_reply', { text: text.trim(), opener });
      const lines = (reply?.lines ?? []).filter((l) => typeof l === 'string').slice(0, 2);
      setEcho(lines.length > 0 ? lines : null);
    } catch {
      /* nothing is shown; the button works again */
    } finally {
      setEchoing(false);
    }
  };

  const putDown = async () => {
    if (saving) return;
    if (keep && !blank) {
      setSaving(true);
      const ok = await act('reflection_save', { date: today, text, mood: todays?.mood ?? null });
      setSaving(false);
      if (!ok) {
        setFailed(true);
        setNotice(null);
        return;
      }
    }
    setText('');
    setEcho(null);
    setFailed(false);
    onRest();
  };

  const letGo = () => {
    setNotice(blank ? '“没写出来也没关系，先松口气。”' : '“放下了，先不用马上解决它。”');
    setText('');
    setEcho(null);
    setFailed(false);
    setKeep(false);
  };

  return (
    <div className="rest-sub-layer">
      <div className="rest-topbar">
        <button type="button" className="rest-pill" data-rest-focus onClick={onHub}>
          回暖屋
        </button>
        <span className="rest-badge">默认折起即忘，不留记录</span>
      </div>
      <section className="rest-card rest-note" aria-label="窗台便签">
        <span className="rest-seal">窗边便签纸 · 卸下未竟之事</span>
        <h2 className="rest-title">先把占着脑子的事，搁在这儿。</h2>
        <p className="rest-greeting">未做完的事会在脑海里一直打转。点一下此刻的感觉，或写半句堵心的话压在杯垫下，大脑就能安心歇会儿了。</p>
        <div className="rest-durations" role="group" aria-label="此刻脑海的状态">
          {OPENERS.map((o) => (
            <button
              key={o.key}
              type="button"
              className={opener === o.key ? 'rest-chip is-on' : 'rest-chip'}
              aria-pressed={opener === o.key}
              onClick={() => {
                setOpener(o.key);
                setNotice(null);
                setEcho(null);
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
        {chosen && <p className="rest-reply">{chosen.reply}</p>}
        <label className="rest-field">
          <span>想暂时丢下来的那半句话（可留空）</span>
          <textarea
            rows={3}
            maxLength={NOTE_MAX}
            placeholder="写半句也没关系，比如“脑子有点满，想先放空一会儿”……"
            value={text}
            onChange={(e) => {
              setText(e.target.value.slice(0, NOTE_MAX));
              setEcho(null);
              setNotice(null);
            }}
          />
          <span className="rest-counter">
            {text.length} / {NOTE_MAX}
          </span>
        </label>
        <label className="rest-check">
          <input
            type="checkbox"
            checked={keep}
            onChange={(e) => {
              setKeep(e.target.checked);
              setFailed(false);
            }}
          />
          顺便记进今日随笔
        </label>
        {keep && todays && <p className="rest-hint">{TODAY_NOTE_REPLACED}</p>}
        {keep && blank && <p className="rest-hint">写下一句话后才会记进今日随笔。</p>}
        {failed && <p className="rest-hint is-error">没存上，话还在这里。可以重试，也可以取消勾选直接压在杯垫下。</p>}
        {notice && <p className="rest-reply">{notice}</p>}
        {ai.ready === true && features.restOffloadReply !== false && !blank && (
          <div className="rest-echo">
            <button type="button" className="rest-pill" disabled={echoing} onClick={() => void askEcho()}>
              {echoing ? 'duz正在听…' : '请duz接住这句话'}
            </button>
            <span className="rest-hint">只回应这一次，不会保存。</span>
          </div>
        )}
        {echo && (
          <div className="rest-echo-lines">
            <span className="rest-seal">duz轻轻接住</span>
            {echo.map((l, i) => (
              <p key={i}>{l}</p>
            ))}
          </div>
        )}
        <button type="button" className="rest-primary" onClick={() => void putDown()}>
          {saving ? '正在收好…' : failed ? '重试保存并去歇 2 分钟' : '压在杯垫下，闭眼歇 2 分钟'}
        </button>
        <button type="button" className="rest-pill" disabled={saving} onClick={letGo}>
          说出来好多了，直接放下
        </button>
        <p className="rest-small">如果这件事让你很难受，找身边可信的人聊聊会比自己扛着更好。</p>
      </section>
    </div>
  );
}
