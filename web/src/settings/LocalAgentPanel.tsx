// The local agent panel of the AI section: agents already logged in on this computer,
// and the advanced ACP / HTTP gateway connection.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import {
  agentBadge,
  appendInstallLog,
  canInstallAgent,
  failInstallProgress,
  groupAgents,
  installEnvLine,
  installRunning,
  installStartProgress,
  installTitle,
  agentInstallHint,
  readInstallProgress,
} from '../ai/localAgents';
import type { InstallProgress, LocalAgent, LocalAgentEnv } from '../ai/localAgents';
import type { AiRecord } from './rules';
import { typedSecret } from './rules';

export type LocalEnv = LocalAgentEnv;

interface Props {
  ai: AiRecord;
  setAi: (change: (a: AiRecord) => void) => void;
  env: LocalEnv | null;
  setEnv: (env: LocalEnv) => void;
  detecting: boolean;
  onDetect: () => void;
  onChosen: () => void;
}

/** The selected agent: none outside the one-click mode; else the preset, else the agent at the command. */
export function selectedAgentId(ai: Pick<AiRecord, 'agentTransport' | 'agentPreset' | 'agentCommand'>, agents: readonly LocalAgent[]): string | null {
  if (ai.agentTransport !== 'auto') return null;
  if (ai.agentPreset) return ai.agentPreset;
  const hit = agents.find((a) => a.available && ai.agentCommand !== '' && (a.path === ai.agentCommand || a.command === ai.agentCommand));
  return hit?.id ?? null;
}

/** Choosing a ready agent: the one-click local agent mode with its command. */
export function chooseAgent(a: AiRecord, agent: LocalAgent) {
  a.provider = 'localAgent';
  a.agentTransport = 'auto';
  a.agentPreset = agent.id;
  a.agentCommand = agent.path || agent.command || '';
  a.agentArgs = '';
}

export function LocalAgentPanel({ ai, setAi, env, setEnv, detecting, onDetect, onChosen }: Props) {
  const { bridge, invoke, toast } = useApp();
  const [showToken, setShowToken] = useState(false);
  const [installing, setInstalling] = useState<string | null>(null);
  const installingRef = useRef<string | null>(null);
  const [mirror, setMirror] = useState(true);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [log, setLog] = useState<string[]>([]);
  const [logOpen, setLogOpen] = useState(false);
  const [note, setNote] = useState<{ text: string; command: string | null } | null>(null);
  const groups = groupAgents(env);
  const agents = env?.agents ?? [];
  const selected = selectedAgentId(ai, agents);

  // Progress events may arrive before the install command replies.
  useEffect(() => {
    if (!bridge) return;
    return bridge.subscribeInstallProgress((payload) => {
      const p = readInstallProgress(payload);
      if (!p) return;
      setProgress(p);
      setLog((lines) => appendInstallLog(lines, p.logLine));
    });
  }, [bridge]);

  const choose = (agent: LocalAgent) => {
    setAi((r) => chooseAgent(r, agent));
    onChosen();
  };

  const copy = async (command: string) => {
    try {
      await navigator.clipboard.writeText(command);
      toast('命令已复制，可在终端里手动安装', 'success');
    } catch {
      toast('复制失败，请手动选中命令文本', 'error');
    }
  };

  const install = async (agent: LocalAgent) => {
    if (installingRef.current) return;
    installingRef.current = agent.id;
    setInstalling(agent.id);
    setNote(null);
    setLog([]);
    setProgress(installStartProgress(agent));
    const fail = (text: string, command: string | null) => {
      setNote({ text, command });
      setProgress((p) => failInstallProgress(p, text));
    };
    try {
      const reply = await invoke('ai_install_agent', { agentId: agent.id, useCnMirror: mirror });
      if (reply?.env) setEnv(reply.env);
      if (reply?.ok) {
        const now = reply.env?.agents?.find((a) => a.id === agent.id && a.available);
        if (now) choose(now);
        setNote({ text: `${agent.name} 已就绪，已替你选中，可以直接测试连接。`, command: null });
        toast(`${agent.name} 已就绪`, 'success');
      } else {
        fail(reply?.error || '安装没有完成，可以复制命令到终端里再试一次。', reply?.command || agent.installCommand || null);
      }
    } catch (err) {
      fail(errorText(err, '操作失败，请重试'), agent.installCommand || null);
    } finally {
      installingRef.current = null;
      setInstalling(null);
    }
  };

  const cancelInstall = async () => {
    try {
      const r = await invoke('ai_install_agent_cancel', {});
      if (r === false) toast('这次安装已经结束，不用再取消。', 'info');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const installButtons = (a: LocalAgent) => (
    <>
      <button type="button" className="btn btn-secondary btn-sm" disabled={installing !== null || !canInstallAgent(a)} onClick={() => void install(a)}>
        {installing === a.id ? '正在安装…' : '一键安装'}
      </button>
      {a.installCommand && (
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void copy(a.installCommand as string)}>
          复制命令
        </button>
      )}
    </>
  );
  const running = progress ? installRunning(progress.stage) : false;

  return (
    <div className="st-panel">
      <p className="caption">复用你电脑上已经登录好的 AI 助手，不用填 API Key，也不用写任何命令或提示词。</p>
      <button type="button" className="btn btn-secondary btn-sm" disabled={detecting} onClick={onDetect}>
        {detecting ? '正在识别…' : '重新扫描'}
      </button>
      <div className="setting-row-label">已就绪的本机 Agent</div>
      <div className="st-agents">
        {groups.ready.map((a) => (
          <button key={a.id} type="button" className={selected === a.id ? 'st-agent is-on' : 'st-agent'} aria-pressed={selected === a.id} onClick={() => choose(a)}>
            <span className="st-agent-name">{a.name}</span>
            <span className="st-tag">{agentBadge(a)}</span>
            {selected === a.id && <span aria-hidden="true">✓</span>}
            {a.summary && <span className="caption">{a.summary}</span>}
          </button>
        ))}
      </div>
      {groups.ready.length === 0 && (
        <p className="caption">{detecting || env === null ? '正在识别本机已登录的 AI 助手…' : '暂时没找到已登录的 AI 助手；安装或补装下方任意一个即可。'}</p>
      )}
      {groups.ready.length > 0 && !selected && <p className="caption">点选上方任意一个即可直接测试连接。</p>}

      {groups.desktop.length > 0 && (
        <div className="st-field-block">
          <div className="setting-row-label">已发现你的桌面端</div>
          <p className="caption">补装官方伴生 CLI 后，就能共用桌面端的登录态，不用再填 API Key。</p>
          {groups.desktop.map((a) => (
            <div key={a.id} className="st-agent-row">
              <span className="st-agent-name">已发现 {a.desktopAppName}</span>
              <span className="caption">
                补装 {a.name} 后即可{a.id === 'qoder' ? '共用登录态一键' : '一键'}直连
              </span>
              {installButtons(a)}
            </div>
          ))}
          <label className="st-check">
            <input type="checkbox" checked={mirror} onChange={(e) => setMirror(e.target.checked)} />
            使用国内镜像加速（npmmirror）
          </label>
        </div>
      )}

      {progress && (
        <div className="st-install" role="status">
          <div className="setting-row-label">{installTitle(progress)}</div>
          <p className="caption">
            {Math.round(progress.percent)}% · 已用 {Math.round(progress.elapsedSec)} 秒
          </p>
          {running ? (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => void cancelInstall()}>
              取消安装
            </button>
          ) : (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setProgress(null)}>
              关闭
            </button>
          )}
          <div className="st-progress-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(progress.percent)}>
            <span style={{ width: `${Math.min(100, Math.max(0, progress.percent))}%` }} />
          </div>
          <p className="caption">{progress.statusText}</p>
          {running && <p className="caption">一般需要 15–60 秒，可随时取消</p>}
          {log.length > 0 && (
            <>
              <pre className="st-json">{(logOpen ? log : log.slice(-3)).join('\n')}</pre>
              {log.length > 3 && (
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => setLogOpen((o) => !o)}>
                  {logOpen ? '只看最新 3 行' : `展开全部 ${log.length} 行日志`}
                </button>
              )}
            </>
          )}
        </div>
      )}

      {env && <p className="caption">{installEnvLine(env)}</p>}

      {groups.others.length > 0 && (
        <details className="st-advanced">
          <summary>其他可安装 Agent（{groups.others.length}）</summary>
          {groups.others.map((a) => (
            <div key={a.id} className="st-agent-row">
              <span className="st-agent-name">{a.name}</span>
              <span className="caption">{agentInstallHint(a, env)}</span>
              {a.installPackage && installButtons(a)}
            </div>
          ))}
        </details>
      )}

      {note && (
        <div className="st-install-note">
          <p className="caption">{note.text}</p>
          {note.command && (
            <>
              <code>{note.command}</code>
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => void copy(note.command as string)}>
                复制命令
              </button>
            </>
          )}
        </div>
      )}

      <details className="st-advanced">
        <summary>高级：接入其他 ACP Agent 或本机 HTTP 网关</summary>
        {ai.agentTransport !== 'auto' && (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => setAi((a) => void (a.agentTransport = 'auto'))}>
            回到一键直连
          </button>
        )}
        <div className="st-chips" role="radiogroup" aria-label="连接方式">
          {[
            { value: 'acp', label: '标准 ACP 协议' },
            { value: 'http', label: '本机 HTTP 网关' },
          ].map((t) => {
            const on = t.value === 'http' ? ai.agentTransport === 'http' : ai.agentTransport !== 'http';
            return (
              <label key={t.value} className={on ? 'st-chip is-on' : 'st-chip'}>
                <input type="radio" name="agent-transport" checked={on} onChange={() => undefined} onClick={() => setAi((a) => void (a.agentTransport = t.value))} />
                {t.label}
              </label>
            );
          })}
        </div>
        {ai.agentTransport === 'http' ? (
          <>
            <label className="field">
              <span className="field-label">网关地址</span>
              <input type="text" value={ai.agentEndpoint} onChange={(e) => setAi((a) => void (a.agentEndpoint = e.target.value))} />
            </label>
            <label className="field">
              <span className="field-label">网关令牌</span>
              <span className="st-secret">
                <input
                  type={showToken ? 'text' : 'password'}
                  autoComplete="off"
                  spellCheck={false}
                  placeholder="可选"
                  value={ai.agentToken}
                  onChange={(e) => {
                    const v = typedSecret(ai.agentToken, e.target.value);
                    setAi((a) => void (a.agentToken = v));
                  }}
                />
                <button type="button" className="btn btn-ghost btn-sm" onClick={() => setShowToken((s) => !s)}>
                  {showToken ? '隐藏' : '显示'}
                </button>
              </span>
              <span className="field-helper">可留空；只在本机请求头里使用，不会出现在脱敏预览中。</span>
            </label>
            <p className="caption">网关会收到一个 POST 请求，正文为 {'{ task, systemPrompt, userPrompt, context }'}，其中 context 就是脱敏预览里的内容。</p>
          </>
        ) : (
          <>
            <label className="field">
              <span className="field-label">可执行命令</span>
              <input type="text" placeholder="my-agent" value={ai.agentCommand} onChange={(e) => setAi((a) => void (a.agentCommand = e.target.value))} />
              <span className="field-helper">能按标准 ACP 启动的任意本机命令；只在本机运行。</span>
            </label>
            <label className="field">
              <span className="field-label">启动参数</span>
              <input type="text" placeholder="acp" value={ai.agentArgs} onChange={(e) => setAi((a) => void (a.agentArgs = e.target.value))} />
              <span className="field-helper">可留空；按标准 ACP 协议只读对话，权限请求会自动拒绝。</span>
            </label>
          </>
        )}
      </details>
    </div>
  );
}
