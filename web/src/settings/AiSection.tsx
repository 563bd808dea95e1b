// The AI companion: on/off, how to reach a model, tone, time-out, features, the
// connection test, the redacted preview and the memory cards. The AI record lives in the
// draft; tests, detections, installs and memories act at once.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import type { CommandArgs, CommandName } from '../bridge/commands';
import type { AiTestResult } from '../types';
import { assetUrl } from '../assets';
import { errorText } from '../lib/errors';
import { Dialog, Switch } from '../ui/controls';
import { IssueLine, NumberField } from './parts';
import type { SectionProps } from './parts';
import { aiOf, ensureAi, typedSecret } from './rules';
import type { AiFeatureKey, AiRecord } from './rules';
import { LocalAgentPanel } from './LocalAgentPanel';
import type { LocalEnv } from './LocalAgentPanel';

type Rec = Record<string, unknown>;

const PROVIDERS = [
  { value: 'localAgent', label: '本地 AI Agent' },
  { value: 'ollama', label: '本地 Ollama' },
  { value: 'openaiCompatible', label: '大模型 API' },
];
export const MODEL_PRESETS = [
  { label: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat' },
  { label: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o-mini' },
  { label: '通义千问', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1', model: 'qwen-plus' },
];
const TONES = [
  { value: 'gentle', label: '温柔伙伴', hint: '像duz在旁边轻声说话' },
  { value: 'concise', label: '简洁直白', hint: '只说必要的话，不绕弯' },
  { value: 'poetic', label: '诗意留白', hint: '留一点画面感，不堆砌辞藻' },
];
const FEATURES: readonly { key: AiFeatureKey; label: string; helper: string }[] = [
  { key: 'travelStories', label: '旅行专属见闻', helper: '出门带回的小票与见闻更贴合目的地与天气' },
  { key: 'receiptInsights', label: '小票深度洞察', helper: '收工与周报小票多一句理解，不改变本地统计' },
  { key: 'restOffloadReply', label: '暖屋便签轻回应', helper: '在「脑子很乱」时接住那半句话，不展开对话' },
  { key: 'memoryProfile', label: '透明记忆与节奏建议', helper: '从近期记录里提炼可查看、可删除的记忆卡' },
  { key: 'ambientCopy', label: '桌面duz语境台词', helper: '今日提醒与愿望换成更贴合当下的说法' },
  { key: 'quickCapture', label: '随手说一句归置', helper: '把自然语言整理成待确认的今日记录' },
];
export const MEMORY_CATEGORIES: Record<string, string> = { rhythm: '作息节奏', preference: '表达偏好', context: '近期状态', care: '关怀习惯' };

export type TestResult = AiTestResult;

/** A rejected test becomes a failed result carrying the text. */
export function failedTest(err: unknown): TestResult {
  return { ok: false, latencyMs: 0, preview: '', models: [], error: errorText(err, '') };
}

export function AiSection({ snap, draft, patch, issue }: SectionProps) {
  const { invoke, toast, openOnboarding } = useApp();
  const ai = aiOf(draft);
  const [showKey, setShowKey] = useState(false);
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<TestResult | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [previewText, setPreviewText] = useState<string | null>(null);
  const [env, setEnv] = useState<LocalEnv | null>(null);
  const [detecting, setDetecting] = useState(false);
  const detectingRef = useRef(false);
  const baseUrlRef = useRef<HTMLInputElement>(null);

  const setAi = (change: (a: AiRecord) => void) => patch((d) => change(ensureAi(d)));

  const detect = async (silent: boolean) => {
    if (detectingRef.current) return;
    detectingRef.current = true;
    setDetecting(true);
    try {
      const reply = await invoke('ai_detect_local_env', { ollamaUrl: ai.ollamaUrl });
      setEnv(reply);
      if (!silent) {
        const agents = (reply?.agents ?? []).filter((a) => a.available).length;
        toast(`找到 ${(reply?.models ?? []).length} 个本机模型与 ${agents} 个可用 Agent`, 'success');
      }
    } catch (err) {
      if (!silent) toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      detectingRef.current = false;
      setDetecting(false);
    }
  };

  // The silent detection runs once per change of "enabled" or the provider, while none is known.
  const envKnown = env !== null;
  const silentKey = ai.enabled && (ai.provider === 'localAgent' || ai.provider === 'ollama') ? `${ai.provider}` : null;
  useEffect(() => {
    if (silentKey && !envKnown) void detect(true);
  }, [silentKey]);

  const test = async () => {
    if (testing) return;
    setTesting(true);
    try {
      const r = await invoke('ai_test_connection', { settings: { ...ai, enabled: true } });
      setResult(r);
    } catch (err) {
      setResult(failedTest(err));
    } finally {
      setTesting(false);
    }
  };

  const openPreview = async () => {
    setPreviewOpen(true);
    setPreviewText(null);
    try {
      const reply = await invoke('ai_preview_context');
      setPreviewText(JSON.stringify(reply, null, 2));
    } catch (err) {
      setPreviewOpen(false);
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const openLogin = async () => {
    try {
      const r = await invoke('ai_open_agent_login', { agentId: ai.agentPreset });
      toast(`已在终端打开 ${r}，完成登录后回来点「测试连接」即可`, 'success');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const tone = TONES.find((t) => t.value === ai.tone) ?? TONES[0];
  const presetOn = (p: (typeof MODEL_PRESETS)[number]) => ai.baseUrl === p.baseUrl && ai.model === p.model;
  const otter = assetUrl('otter-read.png');

  return (
    <div className="st-section">
      <section className="card st-ai-intro">
        {otter && <img className="st-hero-otter" src={otter} alt="" />}
        <div>
          <h3 className="card-title">智能陪伴</h3>
          <p className="caption">duz本来就会按本地规则照顾你：喝水、远眺、活动、暖屋与小票都不依赖网络。打开这里，只是让它多懂一点你的节奏与语气。</p>
          <div className="st-chips-static">
            {['不开也能完整使用', '不读屏幕与窗口', '不发送精确坐标', '密钥只留在本机'].map((t) => (
              <span key={t} className="st-tag">{t}</span>
            ))}
          </div>
          <p className="caption">导出的备份会自动移除 API Key 与 Agent Token；任何时候关掉，所有功能都会安静地回到本地规则。</p>
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">开启与接入</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">开启智能陪伴</div>
            <div className="caption">{ai.enabled ? '已开启；参数完整时才会真正把脱敏内容发给所选通道' : '关闭时全部功能仍按本地规则运行，AI 不会接收任何内容'}</div>
          </div>
          <div className="setting-row-control">
            <Switch
              label="开启智能陪伴"
              checked={ai.enabled}
              onChange={(v) =>
                setAi((a) => {
                  a.enabled = v;
                  if (v && (!a.provider || a.provider === 'disabled')) a.provider = 'localAgent';
                })
              }
            />
          </div>
        </div>

        {!ai.enabled && (
          <div className="st-ai-recommend" role="region" aria-label="推荐通过本地 AI Agent 开启">
            <div className="setting-row-label">推荐方式：用本地 AI Agent 零配置直连</div>
            <p className="caption">自动识别本机已登录的 Claude Code、Qoder CLI、DeepSeek Harness、Kimi Code、WorkBuddy 等，免填 API Key。</p>
            <div className="st-actions">
              <button
                type="button"
                className="btn btn-primary btn-sm"
                onClick={() =>
                  setAi((a) => {
                    a.enabled = true;
                    a.provider = 'localAgent';
                    a.agentTransport = 'auto';
                  })
                }
              >
                用本地 AI Agent 开启
              </button>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => openOnboarding(2)}>
                在引导页一步步配置
              </button>
            </div>
          </div>
        )}

        {ai.enabled && (
          <>
            <div className="st-field-block">
              <div className="setting-row-label">接入方式</div>
              <div className="caption">推荐优先使用本地 AI Agent，直接复用本机已登录的 AI 助手，免填 API Key；本地规则始终是兜底。</div>
              <div className="st-chips" role="radiogroup" aria-label="接入方式">
                {PROVIDERS.map((p) => (
                  <label key={p.value} className={ai.provider === p.value ? 'st-chip is-on' : 'st-chip'}>
                    <input type="radio" name="ai-provider" checked={ai.provider === p.value} onChange={() => setAi((a) => void (a.provider = p.value))} />
                    {p.label}
                  </label>
                ))}
              </div>
            </div>

            {ai.provider === 'openaiCompatible' && (
              <div className="st-panel">
                <div className="st-chips" role="group" aria-label="常用大模型预设">
                  {MODEL_PRESETS.map((p) => (
                    <button
                      key={p.label}
                      type="button"
                      className={presetOn(p) ? 'st-chip is-on' : 'st-chip'}
                      aria-pressed={presetOn(p)}
                      onClick={() =>
                        setAi((a) => {
                          a.baseUrl = p.baseUrl;
                          a.model = p.model;
                        })
                      }
                    >
                      {p.label}
                    </button>
                  ))}
                  <button
                    type="button"
                    className={MODEL_PRESETS.some(presetOn) ? 'st-chip' : 'st-chip is-on'}
                    aria-pressed={!MODEL_PRESETS.some(presetOn)}
                    onClick={() => {
                      baseUrlRef.current?.focus();
                      baseUrlRef.current?.select();
                    }}
                  >
                    自定义
                  </button>
                </div>
                <p className="caption">点一下填入常用地址与模型，再补上自己的密钥即可。</p>
                <label className="field">
                  <span className="field-label">接口地址</span>
                  <input ref={baseUrlRef} type="text" value={ai.baseUrl} onChange={(e) => setAi((a) => void (a.baseUrl = e.target.value))} />
                  <span className="field-helper">兼容 OpenAI 协议的 /v1 地址，请求只带脱敏上下文。</span>
                </label>
                <label className="field">
                  <span className="field-label">API Key</span>
                  <span className="st-secret">
                    <input
                      type={showKey ? 'text' : 'password'}
                      autoComplete="off"
                      spellCheck={false}
                      value={ai.apiKey}
                      onChange={(e) => {
                        const v = typedSecret(ai.apiKey, e.target.value);
                        setAi((a) => void (a.apiKey = v));
                      }}
                    />
                    <button type="button" className="btn btn-ghost btn-sm" onClick={() => setShowKey((s) => !s)}>
                      {showKey ? '隐藏' : '显示'}
                    </button>
                  </span>
                  <span className="field-helper">密钥只写入本机数据文件；导出备份时会自动清空。</span>
                </label>
                <label className="field">
                  <span className="field-label">模型名称</span>
                  <input type="text" placeholder="deepseek-chat" value={ai.model} onChange={(e) => setAi((a) => void (a.model = e.target.value))} />
                </label>
              </div>
            )}

            {ai.provider === 'ollama' && (
              <div className="st-panel">
                <label className="field">
                  <span className="field-label">Ollama 地址</span>
                  <input type="text" value={ai.ollamaUrl} onChange={(e) => setAi((a) => void (a.ollamaUrl = e.target.value))} />
                  <span className="field-helper">默认监听本机的 11434 端口，不经过公网。</span>
                </label>
                <button type="button" className="btn btn-secondary btn-sm" disabled={detecting} onClick={() => void detect(false)}>
                  {detecting ? '正在扫描…' : '扫描本机模型'}
                </button>
                <p className="caption">扫描只读取本机 Ollama 的模型列表。</p>
                {(env?.models ?? []).length > 0 && (
                  <div className="st-chips" role="group" aria-label="本机模型">
                    {(env?.models ?? []).map((m) => (
                      <button key={m} type="button" className={ai.ollamaModel === m ? 'st-chip is-on' : 'st-chip'} aria-pressed={ai.ollamaModel === m} onClick={() => setAi((a) => void (a.ollamaModel = m))}>
                        {m}
                      </button>
                    ))}
                  </div>
                )}
                <label className="field">
                  <span className="field-label">Ollama 模型名称</span>
                  <input type="text" placeholder="qwen2.5:7b" value={ai.ollamaModel} onChange={(e) => setAi((a) => void (a.ollamaModel = e.target.value))} />
                  <span className="field-helper">也可以手动填写本机已拉取的模型名。</span>
                </label>
              </div>
            )}

            {ai.provider === 'localAgent' && (
              <LocalAgentPanel ai={ai} setAi={setAi} env={env} setEnv={setEnv} detecting={detecting} onDetect={() => void detect(false)} onChosen={() => setResult(null)} />
            )}

            <div className="st-field-block">
              <div className="setting-row-label">说话语气</div>
              <div className="caption">{tone.hint}</div>
              <div className="st-chips" role="radiogroup" aria-label="说话语气">
                {TONES.map((t) => (
                  <label key={t.value} className={ai.tone === t.value ? 'st-chip is-on' : 'st-chip'}>
                    <input type="radio" name="ai-tone" checked={ai.tone === t.value} onChange={() => setAi((a) => void (a.tone = t.value))} />
                    {t.label}
                  </label>
                ))}
              </div>
            </div>
            <div className="setting-row">
              <div className="setting-row-text">
                <div className="setting-row-label">请求超时</div>
                <div className="caption">超过这个时间就安静回退到本地文案。</div>
                <IssueLine message={issue('ai.timeoutSec')} />
              </div>
              <div className="setting-row-control">
                <NumberField
                  label="请求超时"
                  value={Number.isFinite(ai.timeoutSec) ? ai.timeoutSec : 20}
                  min={5}
                  max={60}
                  step={1}
                  suffix="秒（5—60）"
                  onChange={(v) => setAi((a) => void (a.timeoutSec = v))}
                />
              </div>
            </div>
            <div className="st-actions">
              <button type="button" className="btn btn-primary btn-sm" disabled={testing} onClick={() => void test()}>
                {testing ? '正在连接…' : '测试连接'}
              </button>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => void openPreview()}>
                查看发给 AI 的脱敏内容
              </button>
            </div>
            {result && (
              <div className={result.ok ? 'st-test is-ok' : 'st-test is-failed'} role="status">
                {result.ok ? (
                  <>
                    <div className="setting-row-label">已连通 · {result.latencyMs} ms</div>
                    {result.preview && <p className="caption">{result.preview}</p>}
                    {(result.models ?? []).length > 0 && <p className="caption">本机模型：{result.models.join('、')}</p>}
                  </>
                ) : (
                  <>
                    <div className="setting-row-label">这次没连上</div>
                    <p className="caption">{result.error || '检查一下参数，或先继续用本地文案。'}</p>
                    {ai.provider === 'localAgent' && ai.agentPreset && (result.error ?? '').includes('登录') && (
                      <button type="button" className="btn btn-secondary btn-sm" onClick={() => void openLogin()}>
                        打开终端去登录
                      </button>
                    )}
                  </>
                )}
              </div>
            )}
          </>
        )}
      </section>

      <section className="card">
        <h3 className="card-title">让它参与哪些时刻</h3>
        <p className="caption">每一项都可以单独关掉；关掉后对应场景会完整回退到本地规则，不会出现空白或报错。</p>
        {FEATURES.map((f) => (
          <div key={f.key} className="setting-row">
            <div className="setting-row-text">
              <div className="setting-row-label">{f.label}</div>
              <div className="caption">{f.helper}</div>
            </div>
            <div className="setting-row-control">
              <Switch label={f.label} checked={ai.features[f.key] !== false} onChange={(v) => setAi((a) => void (a.features[f.key] = v))} />
            </div>
          </div>
        ))}
      </section>

      <MemoryCard snap={snap} />

      {previewOpen && (
        <Dialog title="发给 AI 的脱敏内容" onClose={() => setPreviewOpen(false)} secondary={{ label: '知道了', onClick: () => setPreviewOpen(false) }}>
          <p className="caption">只有下面这些内容会随请求发送。不含 API Key、Agent Token、精确经纬度、窗口画面或文件路径。</p>
          <pre className="st-json">{previewText ?? '正在整理…'}</pre>
        </Dialog>
      )}
    </div>
  );
}

interface Memory {
  id: string;
  category: string;
  text: string;
  source?: string;
}

function MemoryCard({ snap }: { snap: SectionProps['snap'] }) {
  const { invoke, toast } = useApp();
  const aiBlock = (snap.ai ?? {}) as Rec;
  const memories = (Array.isArray(aiBlock.memories) ? aiBlock.memories : []) as Memory[];
  const suggestions = (Array.isArray(aiBlock.suggestions) ? aiBlock.suggestions : []) as { title?: string; applied?: boolean; dismissed?: boolean }[];
  const profile = (aiBlock.behaviorProfile ?? null) as Rec | null;
  const ready = aiBlock.ready === true;
  const [category, setCategory] = useState('rhythm');
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<Memory | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [refreshingLines, setRefreshingLines] = useState(false);

  const run = async <C extends CommandName>(cmd: C, args: CommandArgs<C>, done: string) => {
    setBusy(true);
    try {
      await invoke(cmd, args);
      toast(done, 'success');
      return true;
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
      return false;
    } finally {
      setBusy(false);
    }
  };

  const add = async () => {
    const t = text.trim();
    if (!t) {
      toast('先写一句想让它记住的事', 'info');
      return;
    }
    if (await run('ai_memory_upsert', { category, text: t }, '记下了，这张卡只留在本机')) setText('');
  };

  const refresh = async (kind: 'memories' | 'lines') => {
    if (!ready) {
      toast(kind === 'memories' ? '先开启并保存一种可用的 AI 连接，再来整理记忆' : '先开启并保存一种可用的 AI 连接，再来刷新台词', 'info');
      return;
    }
    const set = kind === 'memories' ? setRefreshing : setRefreshingLines;
    set(true);
    try {
      if (kind === 'memories') {
        await invoke('ai_memory_refresh');
        toast('整理好了，可以看看新增的记忆卡与节奏建议', 'success');
      } else {
        await invoke('ai_refresh_ambient', { weather: null });
        toast('今天的语境台词已刷新', 'success');
      }
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      set(false);
    }
  };

  const sampleDays = Number(profile?.sampleDays ?? 0);
  const suggestion = suggestions.find((s) => !s.applied && !s.dismissed);

  return (
    <section className="card">
      <h3 className="card-title">duz对你的了解</h3>
      <p className="caption">这些是它能参考的全部长期记忆，随时可以改或删；你可以点「根据近期记录整理一下」让它重新提炼。</p>
      <div className="st-chips-static">
        {sampleDays > 0 ? (
          <>
            <span className="st-tag">近 14 天有 {sampleDays} 天留下记录</span>
            {Number(profile?.avgActiveMin ?? 0) > 0 && <span className="st-tag">日均专注约 {String(profile?.avgActiveMin)} 分钟</span>}
            {typeof profile?.avgOffworkHour === 'number' && <span className="st-tag">常在 {String(profile.avgOffworkHour).padStart(2, '0')} 点收尾</span>}
            {typeof profile?.recentMoodSummary === 'string' && profile.recentMoodSummary && <span className="st-tag">{profile.recentMoodSummary}</span>}
          </>
        ) : (
          <span className="caption">还没有足够的近期记录，等日常慢慢积累就好。</span>
        )}
      </div>
      {suggestion && <p className="caption">有一条节奏建议在日记本的「七日小记」里等你：{suggestion.title}</p>}
      <div className="st-memories">
        {memories.length === 0 && <p className="caption">还没有记忆卡。你可以亲手写下一条，或先从近期记录里整理一次。</p>}
        {memories.map((m) =>
          editing?.id === m.id ? (
            <div key={m.id} className="st-memory is-editing">
              <select aria-label="记忆类别" value={editing.category} onChange={(e) => setEditing({ ...editing, category: e.target.value })}>
                {Object.entries(MEMORY_CATEGORIES).map(([k, v]) => (
                  <option key={k} value={k}>
                    {v}
                  </option>
                ))}
              </select>
              <input type="text" aria-label="记忆内容" maxLength={40} value={editing.text} onChange={(e) => setEditing({ ...editing, text: e.target.value })} />
              <button
                type="button"
                className="btn btn-primary btn-sm"
                disabled={busy || editing.text.trim() === ''}
                onClick={() =>
                  void run('ai_memory_upsert', { id: editing.id, category: editing.category, text: editing.text.trim() }, '这张记忆卡改好了').then((ok) => ok && setEditing(null))
                }
              >
                保存
              </button>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => setEditing(null)}>
                取消
              </button>
            </div>
          ) : (
            <div key={m.id} className="st-memory">
              <span className="st-tag">{MEMORY_CATEGORIES[m.category] ?? m.category}</span>
              <span className="caption">{m.source === 'ai' ? 'duz整理' : '你亲手记下'}</span>
              <p>{m.text}</p>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => setEditing({ ...m })}>
                修改
              </button>
              <button
                type="button"
                className="btn btn-ghost btn-sm"
                aria-label={`删除记忆 ${m.text}`}
                disabled={busy}
                onClick={() =>
                  void run('ai_memory_delete', { id: m.id }, '这张记忆卡已删除').then((ok) => {
                    if (ok) setEditing((e) => (e?.id === m.id ? null : e));
                  })
                }
              >
                删掉
              </button>
            </div>
          ),
        )}
      </div>
      <div className="st-memory-new">
        <select aria-label="新记忆类别" value={category} onChange={(e) => setCategory(e.target.value)}>
          {Object.entries(MEMORY_CATEGORIES).map(([k, v]) => (
            <option key={k} value={k}>
              {v}
            </option>
          ))}
        </select>
        <input
          type="text"
          aria-label="新记忆"
          maxLength={40}
          placeholder="比如：喜欢靠窗的位置、午后容易犯困…"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void add();
            }
          }}
        />
        <button type="button" className="btn btn-secondary btn-sm" disabled={busy} onClick={() => void add()}>
          记下这点
        </button>
      </div>
      <div className="st-actions">
        <button type="button" className="btn btn-ghost btn-sm" disabled={refreshing} onClick={() => void refresh('memories')}>
          {refreshing ? '正在整理…' : '根据近期记录整理一下'}
        </button>
        <button type="button" className="btn btn-ghost btn-sm" disabled={refreshingLines} onClick={() => void refresh('lines')}>
          {refreshingLines ? '正在刷新…' : '刷新今日语境台词'}
        </button>
      </div>
      <p className="caption">记忆与偏好只保存在这台电脑；整理失败时会保留原有卡片。</p>
    </section>
  );
}
