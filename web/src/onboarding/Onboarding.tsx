import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { graphemeCount } from '../lib/dates';
import { errorText } from '../lib/errors';
import { PROFILE_PRESETS, applyProfilePreset } from '../profiles/profiles';
import { Switch } from '../ui/controls';
import type { ProfileId } from '../profiles/profiles';
import type { CareType, Settings } from '../types';
import {
  CARE_TYPES, CUP_CHOICES, DEFAULT_NICKNAME, INTERVAL_CHOICES, NICKNAME_LIMIT, WORK_MODES, clearDraft, defaultDraft,
  enterSettings, finishWithAiSettings, judgeIssues, loadDraft, skipGreetingSettings, storeDraft,
} from './draft';
import type { EnterVariant, OnboardingDraft, SettingsIssue } from './draft';
import {
  DEFAULT_OLLAMA_URL, agentAiRecord, agentBadge, agentInstallHint, aiOffRecord, appendInstallLog, canInstallAgent,
  failInstallProgress, groupAgents, installRunning, installStartProgress, installTitle, pickAgentAfterDetect, readInstallProgress,
} from '../ai/localAgents';
import type { AiSettings, InstallProgress, LocalAgent, LocalAgentEnv } from '../ai/localAgents';

const STEPS = ['1. 草地初遇', '2. 节奏与启动', '3. 本地 AI Agent'];
const CARE_NAMES: Record<CareType, string> = { water: '喝水', eyes: '远眺', movement: '活动' };
const CARE_PICTURES: Record<CareType, string> = { water: 'glass.png', eyes: 'icon-eyes.png', movement: 'icon-walk.png' };

export interface OnboardingProps {
  replay?: boolean;
  initialStep?: number;
  onCloseReplay?: () => void;
}

interface TestResult {
  ok: boolean;
  latencyMs?: number;
  preview?: string;
  error?: string | null;
}

export function Onboarding({ replay = false, initialStep = 0, onCloseReplay }: OnboardingProps) {
  const { snap, invoke, act, toast, bridge, go } = useApp();
  const settings = snap?.settings ?? null;
  const [draft, setDraftState] = useState<OnboardingDraft | null>(null);
  const [finished, setFinished] = useState(false);
  const [saving, setSaving] = useState(false);
  const [issues, setIssues] = useState<SettingsIssue[]>([]);
  const [nameAccepted, setNameAccepted] = useState(false);

  // The draft starts once a snapshot is there: from storage on a first run, fresh in a replay.
  useEffect(() => {
    if (!settings || draft) return;
    const d = replay ? { ...defaultDraft(settings, true), step: ([0, 1, 2].includes(initialStep) ? initialStep : 0) as 0 | 1 | 2 } : loadDraft(settings);
    setDraftState(d);
    setNameAccepted(d.nickname.trim() !== '');
  }, [settings, draft, replay, initialStep]);

  const setDraft = useCallback(
    (fn: (d: OnboardingDraft) => OnboardingDraft) => {
      setDraftState((d) => {
        if (!d) return d;
        const next = fn(d);
        if (!replay) storeDraft(next);
        return next;
      });
    },
    [replay],
  );

  // A first run whose snapshot says done drops the stored draft.
  const done = snap?.onboardingDone === true;
  useEffect(() => {
    if (!replay && done) clearDraft();
  }, [replay, done]);

  useEffect(() => {
    if (!replay || !onCloseReplay) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onCloseReplay();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [replay, onCloseReplay]);

  const finish = useCallback(() => {
    if (replay) {
      onCloseReplay?.();
      return;
    }
    clearDraft();
    setFinished(true);
  }, [replay, onCloseReplay]);

  /** Saves the settings; true when the step may go on. */
  const save = useCallback(
    async (s: Settings): Promise<boolean> => {
      try {
        const reply = await invoke('save_settings', { settings: s });
        const j = judgeIssues(reply);
        setIssues(j.others);
        if (j.stop) {
          toast(j.stop, 'error');
          return false;
        }
        if (j.launchIssue) toast('开机启动暂未开启，可稍后在设置里再试', 'info');
        return true;
      } catch (err) {
        toast(errorText(err, '操作失败，请重试'), 'error');
        return false;
      }
    },
    [invoke, toast],
  );

  // The loading line stands on the onboarding's own veil: without it, it sat straight on the
  // home scene's dark green until the painting arrived, dark ink on dark ground.
  const loading = (
    <div className="onboarding-layer">
      <div className="ob-stage" aria-hidden="true" />
      <p className="ob-loading">正在加载</p>
    </div>
  );
  if (!snap || !settings) return loading;
  if (!replay && done && !finished) return null;
  if (!draft) return loading;

  const name = draft.nickname.trim();
  const count = graphemeCount(draft.nickname);
  const invalid = count > NICKNAME_LIMIT;
  const goStep = (step: 0 | 1 | 2) => setDraft((d) => ({ ...d, step, nameOpen: false }));
  const run = async (fn: () => Promise<void>) => {
    if (saving) return;
    setSaving(true);
    try {
      await fn();
    } finally {
      setSaving(false);
    }
  };

  const common = { draft, setDraft, saving, run, save, finish, replay, invalid, name };

  return (
    <div className="onboarding-layer">
      <div className="ob-stage" aria-hidden="true" />
      <div className={draft.step === 0 ? 'ob-frame' : 'ob-frame has-card'}>
        <nav className="ob-stepper" aria-label="新手引导步骤">
          {STEPS.map((label, i) => (
            <button
              key={label}
              type="button"
              className={`ob-step-pill${i === draft.step ? ' is-active' : i < draft.step ? ' is-done' : ''}`}
              aria-current={i === draft.step ? 'step' : undefined}
              onClick={() => goStep(i as 0 | 1 | 2)}
            >
              {label}
            </button>
          ))}
          {replay && onCloseReplay && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={onCloseReplay}>
              退出引导
            </button>
          )}
        </nav>
        {draft.step === 0 && (
          <GreetingStep
            {...common}
            count={count}
            nameAccepted={nameAccepted}
            onAccepted={() => setNameAccepted(true)}
            onSkip={() =>
              run(async () => {
                const trimmed = draft.nickname.trim();
                if (!replay || (trimmed || DEFAULT_NICKNAME) !== settings.nickname) {
                  if (!(await act('set_nickname', { name: trimmed }))) return;
                }
                if (replay) return finish();
                if (!(await save(skipGreetingSettings(settings, draft)))) return;
                if (await act('complete_onboarding')) finish();
              })
            }
            onNext={() => {
              if (name && name !== settings.nickname) void act('set_nickname', { name });
              goStep(1);
            }}
            onAgent={() => goStep(2)}
          />
        )}
        {draft.step === 1 && (
          <RhythmStep
            {...common}
            settings={settings}
            issues={issues}
            notification={String((snap.capabilities as { notifications?: unknown } | undefined)?.notifications ?? '')}
            detection={String((snap.capabilities as { detection?: unknown } | undefined)?.detection ?? '')}
            onEnter={(variant: EnterVariant) =>
              run(async () => {
                if (!(await act('set_nickname', { name: draft.nickname.trim() }))) return;
                if (!(await save(enterSettings(settings, draft, variant)))) return;
                if (replay) return finish();
                if (await act('complete_onboarding')) finish();
              })
            }
            onBack={() => goStep(0)}
            onNext={() => setDraft((d) => ({ ...d, tuned: true, step: 2 }))}
          />
        )}
        {draft.step === 2 && (
          <AgentStep
            {...common}
            settings={settings}
            bridge={bridge}
            onBack={() => goStep(1)}
            onFinish={(ai: AiSettings, agentName: string | null, thenSettings: boolean) =>
              run(async () => {
                const trimmed = draft.nickname.trim();
                if (!replay || (trimmed && trimmed !== settings.nickname)) {
                  if (!(await act('set_nickname', { name: trimmed }))) return;
                }
                if (!(await save(finishWithAiSettings(settings, draft, ai, replay)))) return;
                if (!replay && !(await act('complete_onboarding'))) return;
                if (ai.enabled && ai.agentPreset) toast(`已连接本地 Agent：${agentName || ai.agentPreset}`, 'success');
                finish();
                if (thenSettings) go('settings', 'ai');
              })
            }
          />
        )}
      </div>
    </div>
  );
}

interface CommonProps {
  draft: OnboardingDraft;
  setDraft: (fn: (d: OnboardingDraft) => OnboardingDraft) => void;
  saving: boolean;
  invalid: boolean;
  name: string;
  replay: boolean;
}

function GreetingStep(p: CommonProps & { count: number; nameAccepted: boolean; onAccepted: () => void; onSkip: () => void; onNext: () => void; onAgent: () => void }) {
  const { act, toast } = useApp();
  const { draft, setDraft, saving } = p;
  const shownName = p.name || DEFAULT_NICKNAME;
  const input = useRef<HTMLInputElement>(null);
  // While an input method composes (pinyin before its characters), the field holds letters
  // that are not the name yet: the counter keeps the count of what was committed.
  const [committed, setCommitted] = useState<number | null>(null);
  const count = committed ?? p.count;
  const invalid = count > NICKNAME_LIMIT;
  useEffect(() => {
    setCommitted(null);
    if (draft.nameOpen) input.current?.focus();
  }, [draft.nameOpen]);
  const accept = async () => {
    if (invalid) return;
    if (await act('set_nickname', { name: p.name })) {
      p.onAccepted();
      setDraft((d) => ({ ...d, nameOpen: false }));
      toast(`以后就叫「${shownName}」啦`, 'success');
    }
  };
  return (
    <section className="ob-hero">
      <div className="ob-bubble" role="region" aria-label="duz的问候" aria-live="polite">
        <b>你好，我会待在草地上陪你</b>
        <p>
          {p.nameAccepted
            ? `以后我就叫「${shownName}」啦。到点时我会从屏幕角落探头提醒你，点系统托盘（或顶栏）里的我也能随时记录。`
            : '点我起个名字。到点时我会从屏幕角落探头提醒你，点系统托盘（或顶栏）里的我也能随时记录喝水和远眺。'}
        </p>
      </div>
      <button type="button" className="ob-otter" onClick={() => setDraft((d) => ({ ...d, nameOpen: !d.nameOpen }))}>
        <img src={assetUrl('otter-welcome.png')} alt="草地上招手的duz" />
        <span className="ob-otter-pill">{p.nameAccepted ? `🦦 ${shownName} · 改名` : '摸摸头，起个名字'}</span>
      </button>
      {draft.nameOpen && (
        <div className="ob-popover" role="region" aria-label="给duz起名字">
          <p>给它起个名字，最多 16 字，留空默认叫「我的伙伴」</p>
          <div className="ob-name-row">
            <input
              ref={input}
              aria-label="昵称"
              placeholder="我的伙伴"
              value={draft.nickname}
              aria-invalid={invalid}
              onChange={(e) => {
                const v = e.target.value;
                setDraft((d) => ({ ...d, nickname: v }));
              }}
              onCompositionStart={() => setCommitted(p.count)}
              onCompositionEnd={() => setCommitted(null)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void accept();
                }
              }}
            />
            <span className="ob-counter">{`${count}/16`}</span>
            <button type="button" className="btn btn-primary btn-sm" disabled={invalid} onClick={() => void accept()}>
              就叫这个
            </button>
          </div>
          {invalid && <p role="alert" className="ob-error">{`昵称最多 16 个可见字符，当前 ${count} 个`}</p>}
        </div>
      )}
      <ul className="ob-features" aria-label="核心陪伴功能一览">
        <li><b>桌边轻提醒</b><span>到点探头提醒喝水、远眺和活动</span></li>
        <li><b>暖屋歇一会</b><span>听白噪音闭眼歇几分钟，期间免打扰</span></li>
        <li><b>旅行</b><span>攒够活力去逛逛，回来带一张小票</span></li>
        <li>
          <button type="button" className="ob-feature-link" onClick={p.onAgent} disabled={invalid || saving}>
            <b>本地 AI Agent →</b>
            <span>直接连本机已登录助手，免填 API Key</span>
          </button>
        </li>
      </ul>
      <div className="ob-actions">
        <button type="button" className="btn btn-primary" disabled={invalid || saving} onClick={p.onNext}>
          {saving ? '正在进入…' : '下一步：设置提醒与开机启动'}
        </button>
        <button type="button" className="btn btn-ghost" disabled={invalid || saving} onClick={p.onSkip}>
          跳过
        </button>
      </div>
      <p className="caption">默认已设为远眺 30 分钟 · 活动 60 分钟 · 每杯 250 mL · 开机自动启动</p>
    </section>
  );
}

const NOTIFY_TAGS: Record<string, string> = { granted: '已允许', denied: '已拒绝，可在桌面的通知设置开启', prompt: '未请求', unsupported: '此平台不支持' };

function RhythmStep(
  p: CommonProps & {
    settings: Settings;
    issues: SettingsIssue[];
    notification: string;
    detection: string;
    onEnter: (v: EnterVariant) => void;
    onBack: () => void;
    onNext: () => void;
  },
) {
  const { invoke, toast } = useApp();
  const { draft, setDraft, saving } = p;
  const tune = (fn: (d: OnboardingDraft) => OnboardingDraft) => setDraft((d) => ({ ...fn(d), tuned: true }));
  const choosePreset = (id: ProfileId) =>
    tune((d) => {
      const applied = applyProfilePreset(p.settings, id);
      const care = { ...d.care };
      for (const t of CARE_TYPES) {
        const c = applied.care?.[t] ?? {};
        care[t] = { ...care[t], intervalMin: c.intervalMin ?? care[t].intervalMin, cupMl: c.cupMl ?? care[t].cupMl, dailyMl: c.dailyMl ?? care[t].dailyMl };
      }
      return { ...d, profile: id, care, workMode: (applied.work?.mode as OnboardingDraft['workMode']) ?? d.workMode };
    });
  const setCare = (t: CareType, patch: Partial<OnboardingDraft['care'][CareType]>) =>
    tune((d) => ({ ...d, care: { ...d.care, [t]: { ...d.care[t], ...patch } } }));
  const chosen = PROFILE_PRESETS.find((pr) => pr.id === draft.profile);
  // At large text sizes the start-up box scrolls with the choices: fixed under them it
  // would leave them no room.
  const large = (p.settings.access?.fontScale ?? 100) >= 150;
  const detectionOff = (p.settings.privacy as { detectionEnabled?: boolean } | undefined)?.detectionEnabled === false;
  const requestNotify = async () => {
    try {
      const r = await invoke('request_notifications');
      if (r === 'granted') toast('已允许系统通知', 'success');
      else if (r === 'denied') toast('系统拒绝了通知；桌面duz提醒仍可用', 'info');
      else if (r === 'unsupported') toast('此系统不支持系统通知，桌面duz提醒仍可用', 'info');
      else toast('系统弹窗尚未做出选择，可稍后在设置里再试', 'info');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };
  const startup = (
    <div className="ob-startup" role="group" aria-label="启动与权限设置">
      <div className="ob-row">
        <span>
          <b>开机启动</b>
          <small>开机后静默驻留在托盘，到点提醒你喝水和远眺。</small>
        </span>
        <Switch label="开机启动" checked={draft.launchAtLogin} onChange={(v) => tune((d) => ({ ...d, launchAtLogin: v }))} />
      </div>
      <div className="ob-row">
        <span>
          <b>系统通知</b> <em className="ob-tag">{NOTIFY_TAGS[p.notification] ?? p.notification}</em>
          <small>仅在桌面duz提醒不可见时兜底；桌面边缘探头无需系统通知权限。</small>
        </span>
      </div>
      <div className="ob-row">
        <span>
          <b>电脑活动检测</b> <em className="ob-tag">{detectionOff ? '手动使用' : p.detection === 'available' ? '可用' : '平台不支持'}</em>
          <small>只在本机读取空闲时间，不读取窗口内容、不记录按键、不上传。</small>
        </span>
      </div>
      <div className="ob-actions">
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => void requestNotify()}>
          请求通知权限
        </button>
        <button type="button" className="btn btn-ghost btn-sm" disabled={saving} onClick={() => p.onEnter('manual')}>
          继续手动使用
        </button>
      </div>
    </div>
  );
  return (
    <section className="ob-card is-wide" role="region" aria-label="设置提醒节奏与启动方式">
      <header className="ob-card-head">
        <img src={assetUrl('portrait-welcome.png')} alt="" />
        <div>
          <h2>设置提醒节奏与启动方式</h2>
          <p>先选一个贴近你日常的预设，随时可在设置里修改。</p>
        </div>
      </header>
      <div className="ob-card-body">
      <div className="ob-presets" role="group" aria-label="场景预设">
        {PROFILE_PRESETS.map((pr) => (
          <button key={pr.id} type="button" className="ob-preset" aria-pressed={draft.profile === pr.id} onClick={() => choosePreset(pr.id)}>
            <b>{pr.name}</b>
          </button>
        ))}
      </div>
      <div className="ob-rhythm" role="group" aria-label="提醒节奏卡片">
        {CARE_TYPES.map((t) => {
          const c = draft.care[t];
          const n = CARE_NAMES[t];
          const issue = p.issues.find((i) => i.path === `care.${t}.intervalMin`);
          return (
            <div key={t} className={`ob-rhythm-card${c.enabled ? '' : ' is-off'}`}>
              <div className="ob-rhythm-head">
                <img src={assetUrl(CARE_PICTURES[t])} alt="" />
                <b>{n}</b>
                <button type="button" className="btn btn-ghost btn-sm" aria-label={`${n}提醒开关`} aria-pressed={c.enabled} onClick={() => setCare(t, { enabled: !c.enabled })}>
                  {c.enabled ? '开启' : '关闭'}
                </button>
              </div>
              <div className="ob-dial">
                <span>{`每 ${c.intervalMin} 分钟`}</span>
                {t === 'water' && <span>{` · ${c.cupMl} mL`}</span>}
              </div>
              <div role="group" aria-label={`${n}提醒间隔`} className="ob-choices">
                {INTERVAL_CHOICES[t].map((m) => (
                  <button key={m} type="button" disabled={!c.enabled} aria-pressed={c.intervalMin === m} onClick={() => setCare(t, { intervalMin: m })}>
                    {`${m}分`}
                  </button>
                ))}
              </div>
              {t === 'water' && (
                <div role="group" aria-label="默认水杯容量" className="ob-choices">
                  {CUP_CHOICES.map((ml) => (
                    <button key={ml} type="button" disabled={!c.enabled} aria-pressed={c.cupMl === ml} onClick={() => setCare(t, { cupMl: ml })}>
                      {`${ml}mL`}
                    </button>
                  ))}
                </div>
              )}
              {issue && <p className="ob-error">{issue.message}</p>}
            </div>
          );
        })}
      </div>
      {chosen && (
        <p className="ob-preset-note">
          <em className="ob-tag">{chosen.tag}</em> {chosen.description}
        </p>
      )}
      <div className="ob-modes" role="group" aria-label="工作时间模式">
        {WORK_MODES.map((m) => (
          <button key={m.id} type="button" className="ob-mode" aria-pressed={draft.workMode === m.id} onClick={() => tune((d) => ({ ...d, workMode: m.id }))}>
            <b>{m.label}</b>
            <span>{m.desc}</span>
          </button>
        ))}
      </div>
      {large && startup}
      </div>
      {/* The step's buttons stay in sight, and the start-up box with them while the text is
          small enough; the presets and the intervals they set come first above them. */}
      <div className="ob-card-foot">
      {!large && startup}
      <div className="ob-actions">
        <button type="button" className="btn btn-primary ob-next" disabled={saving} onClick={p.onNext}>
          下一步：连接本地 AI Agent
        </button>
        <button type="button" className="btn btn-ghost" disabled={saving} onClick={p.onBack}>
          上一步
        </button>
        <button type="button" className="btn btn-secondary" disabled={saving} onClick={() => p.onEnter('preset')}>
          {saving ? '进入中…' : '保存并走进草地'}
        </button>
        <button type="button" className="btn btn-ghost" disabled={saving} onClick={() => p.onEnter('skip')}>
          跳过
        </button>
      </div>
      </div>
    </section>
  );
}

function AgentStep(
  p: CommonProps & {
    settings: Settings;
    bridge: ReturnType<typeof useApp>['bridge'];
    onBack: () => void;
    onFinish: (ai: AiSettings, agentName: string | null, thenSettings: boolean) => void;
  },
) {
  const { invoke, toast } = useApp();
  const stored = p.settings.ai as AiSettings | undefined;
  const [env, setEnv] = useState<LocalAgentEnv | null>(null);
  const [answered, setAnswered] = useState(false);
  const [detecting, setDetecting] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<TestResult | null>(null);
  const [mirror, setMirror] = useState(true);
  const [installing, setInstalling] = useState<string | null>(null);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [, setLog] = useState<string[]>([]);
  const [note, setNote] = useState<{ text: string; command?: string | null } | null>(null);
  const detectingRef = useRef(false);
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selected;

  const detect = useCallback(
    async (silent: boolean) => {
      if (detectingRef.current) return;
      detectingRef.current = true;
      setDetecting(true);
      try {
        const reply = await invoke('ai_detect_local_env', { ollamaUrl: stored?.ollamaUrl || DEFAULT_OLLAMA_URL });
        const e: LocalAgentEnv = { models: reply?.models ?? [], agents: reply?.agents ?? [], installEnv: reply?.installEnv ?? null };
        setEnv(e);
        setSelected(pickAgentAfterDetect(e, selectedRef.current, stored?.agentPreset));
        if (!silent) toast(`已识别 ${groupAgents(e).ready.length} 个可用本地 Agent`, 'success');
      } catch (err) {
        if (!silent) toast(errorText(err, '操作失败，请重试'), 'error');
      } finally {
        // A failed detection counts as answered, so the empty text shows instead of waiting for ever.
        setAnswered(true);
        detectingRef.current = false;
        setDetecting(false);
      }
    },
    [invoke, toast, stored?.ollamaUrl, stored?.agentPreset],
  );
  useEffect(() => {
    void detect(true);
  }, [detect]);

  useEffect(() => {
    if (!p.bridge) return;
    return p.bridge.subscribeInstallProgress((payload) => {
      const pr = readInstallProgress(payload);
      if (!pr) return;
      setProgress(pr);
      setLog((l) => appendInstallLog(l, pr.logLine));
    });
  }, [p.bridge]);

  const groups = groupAgents(env);
  const agent = groups.ready.find((a) => a.id === selected) ?? null;

  const test = async () => {
    if (testing || !agent) return;
    setTesting(true);
    try {
      const r = await invoke('ai_test_connection', { settings: agentAiRecord(stored, agent) });
      setResult(r ?? { ok: false });
    } catch (err) {
      setResult({ ok: false, error: errorText(err, '') });
    } finally {
      setTesting(false);
    }
  };

  const install = async (a: LocalAgent) => {
    if (installing) return;
    setInstalling(a.id);
    setNote(null);
    setLog([]);
    setProgress(installStartProgress(a));
    const fail = (text: string, command?: string | null) => {
      setNote({ text, command: command || a.installCommand });
      setProgress((pr) => failInstallProgress(pr, text));
    };
    try {
      const r = await invoke('ai_install_agent', { agentId: a.id, useCnMirror: mirror });
      if (r?.env) setEnv(r.env);
      if (r?.ok) {
        if (r.env && groupAgents(r.env).ready.some((x) => x.id === a.id)) {
          setSelected(a.id);
          setResult(null);
        }
        setNote({ text: `${a.name} 已就绪，已替你自动选中，可直接测试连接。` });
        toast(`${a.name} 已就绪`, 'success');
      } else fail(r?.error || '安装没有完成，可以复制命令到终端里再试一次。', r?.command);
    } catch (err) {
      fail(errorText(err, '安装没有完成，可以复制命令到终端里再试一次。'));
    } finally {
      setInstalling(null);
    }
  };

  const cancel = async () => {
    try {
      const r = await invoke('ai_install_agent_cancel', {});
      if (r === false) toast('这次安装已经结束，不用再取消。', 'info');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const copy = async (command: string) => {
    try {
      await navigator.clipboard.writeText(command);
      toast('命令已复制，可在终端里手动安装', 'success');
    } catch {
      toast('复制失败，请手动选中命令文本', 'error');
    }
  };

  const openLogin = async () => {
    if (!agent) return;
    try {
      await invoke('ai_open_agent_login', { agentId: agent.id });
      toast(`已打开 ${agent.name} 登录终端，完成后再试一次`, 'info');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const off = aiOffRecord(stored);
  const installButtons = (a: LocalAgent) => (
    <span className="ob-agent-tools">
      <button
        type="button"
        className="btn btn-secondary btn-sm"
        aria-label={`一键安装 ${a.name}`}
        disabled={installing !== null || !canInstallAgent(a)}
        onClick={() => void install(a)}
      >
        {installing === a.id ? '正在安装…' : '一键安装'}
      </button>
      {a.installCommand && (
        <button type="button" className="btn btn-ghost btn-sm" aria-label={`复制 ${a.name} 的安装命令`} onClick={() => void copy(a.installCommand!)}>
          复制命令
        </button>
      )}
    </span>
  );

  return (
    <section className="ob-card" role="region" aria-label="连接本地 AI Agent">
      <header className="ob-card-head">
        <img src={assetUrl('portrait-read.png')} alt="" />
        <div>
          <h2>连接本地 AI Agent</h2>
          <p>直接复用你电脑上已登录的本地 AI 助手，不用填 API Key；不连也能正常使用全部基础功能。</p>
        </div>
      </header>
      <div className="ob-card-body">
      <div className="ob-chips" role="group" aria-label="本地 AI 隐私边界">
        <span>不开也能完整使用</span>
        <span>不读屏幕与窗口</span>
        <span>不发精确坐标</span>
        <span>随时可关闭</span>
      </div>
      <div className="ob-section">
        <div className="ob-section-head">
          <b>已就绪的本机 Agent</b>
          <button type="button" className="btn btn-ghost btn-sm" disabled={detecting} onClick={() => void detect(false)}>
            {detecting ? '正在识别…' : '重新扫描'}
          </button>
        </div>
        {groups.ready.length > 0 ? (
          <>
            <div className="ob-agents" role="group" aria-label="已发现的本机 Agent">
              {groups.ready.map((a) => (
                <button key={a.id} type="button" className={`ob-agent${a.id === selected ? ' is-selected' : ''}`} aria-pressed={a.id === selected} onClick={() => {
                  setSelected(a.id);
                  setResult(null);
                }}>
                  <b>{a.name}</b>
                  <em>{agentBadge(a)}</em>
                  {a.id === selected && <span aria-hidden="true">✓</span>}
                  <small>{a.summary}</small>
                </button>
              ))}
            </div>
            <div className="ob-test-row">
              <button type="button" className="btn btn-secondary btn-sm" disabled={!agent || testing || p.saving} onClick={() => void test()}>
                {testing ? '正在连接…' : '测试连接'}
              </button>
              {agent && <span>{`当前选中：${agent.name}，启用后即刻陪你聊天与整理`}</span>}
            </div>
            {result && (
              <div className="ob-result">
                {result.ok ? (
                  <>
                    <b>{`已连通 · ${result.latencyMs ?? 0} ms`}</b>
                    {result.preview && <p>{result.preview}</p>}
                  </>
                ) : (
                  <>
                    <b>这次没连上</b>
                    <p>{result.error || '请确认已在终端登录，或先直接走进草地。'}</p>
                    {agent && (result.error ?? '').includes('登录') && (
                      <button type="button" className="btn btn-ghost btn-sm" onClick={() => void openLogin()}>
                        打开登录终端
                      </button>
                    )}
                  </>
                )}
              </div>
            )}
          </>
        ) : (
          <p className="ob-empty">
            {detecting || !answered ? '正在自动识别本机已登录的 AI 助手…' : '暂未找到已安装并就绪的本地 AI Agent；可以从下方一键补装，或先跳过以后再设。'}
          </p>
        )}
      </div>
      {groups.desktop.length > 0 && (
        <div className="ob-section">
          <b>已发现你的桌面端</b>
          <div className="ob-row">
            <span>使用国内镜像加速</span>
            <Switch label="使用国内镜像加速" checked={mirror} onChange={setMirror} />
          </div>
          <p className="caption">补装伴生 CLI 后可直接复用桌面端登录态，不用填 API Key。</p>
          {groups.desktop.map((a) => (
            <div key={a.id} className="ob-agent-row">
              <span>
                <b>{`已发现 ${a.desktopAppName ?? a.name}`}</b>
                <small>{a.id === 'qoder' ? `补装 ${a.name} 后即可共用登录态一键直连` : `补装 ${a.name} 后即可一键直连`}</small>
              </span>
              {installButtons(a)}
            </div>
          ))}
        </div>
      )}
      {progress && (
        <div className="ob-progress" role="status" aria-live="polite">
          <b>{installTitle(progress)}</b>
          <span>{`${progress.percent}%`}</span>
          <progress max={100} value={progress.percent} />
          <p>{progress.statusText}</p>
          {installRunning(progress.stage) && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => void cancel()}>
              取消安装
            </button>
          )}
        </div>
      )}
      {note && (
        <div className="ob-result">
          <p>{note.text}</p>
          {note.command && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => void copy(note.command!)}>
              复制命令
            </button>
          )}
        </div>
      )}
      {env && groups.others.length > 0 && (
        <details className="ob-section" open={groups.ready.length === 0 && groups.desktop.length === 0}>
          <summary>{`其他可安装本地 Agent（${groups.others.length}）`}</summary>
          {groups.others.map((a) => (
            <div key={a.id} className="ob-agent-row">
              <span>
                <b>{a.name}</b>
                <small>{agentInstallHint(a, env)}</small>
              </span>
              {a.installPackage && installButtons(a)}
            </div>
          ))}
        </details>
      )}
      </div>
      <div className="ob-card-foot">
      <div className="ob-actions">
        {agent ? (
          <button type="button" className="btn btn-primary" disabled={p.saving} onClick={() => p.onFinish(agentAiRecord(stored, agent), agent.name, false)}>
            {p.replay ? `启用 ${agent.name} 并返回小家` : `启用 ${agent.name} 并走进草地`}
          </button>
        ) : (
          <button type="button" className="btn btn-primary" disabled={p.saving} onClick={() => p.onFinish(off, null, false)}>
            {p.saving ? '正在进入…' : p.replay ? '完成设置，返回小家' : '完成设置，走进草地'}
          </button>
        )}
        <button type="button" className="btn btn-ghost" disabled={p.saving} onClick={p.onBack}>
          上一步
        </button>
        <button type="button" className="btn btn-ghost" disabled={p.saving} onClick={() => p.onFinish(off, null, true)}>
          改用 Ollama 或大模型 API
        </button>
        {agent && (
          <button type="button" className="btn btn-ghost" disabled={p.saving} onClick={() => p.onFinish(off, null, false)}>
            跳过，暂不用 AI
          </button>
        )}
      </div>
      </div>
    </section>
  );
}
