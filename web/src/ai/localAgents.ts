// The AI record of the settings and the local agent environment, shared by the onboarding's
// agent step and the AI settings section. Pure: no commands are invoked here.

export type AiProvider = 'localAgent' | 'ollama' | 'openaiCompatible' | 'disabled';
export type AgentTransport = 'auto' | 'acp' | 'http';

export interface AiFeatures {
  travelStories?: boolean;
  receiptInsights?: boolean;
  restOffloadReply?: boolean;
  memoryProfile?: boolean;
  ambientCopy?: boolean;
  quickCapture?: boolean;
  [k: string]: boolean | undefined;
}

export interface AiSettings {
  enabled?: boolean;
  provider?: AiProvider | string;
  tone?: string;
  baseUrl?: string;
  apiKey?: string;
  model?: string;
  ollamaUrl?: string;
  ollamaModel?: string;
  agentTransport?: AgentTransport | string;
  agentPreset?: string;
  agentCommand?: string;
  agentArgs?: string;
  agentEndpoint?: string;
  agentToken?: string;
  timeoutSec?: number;
  features?: AiFeatures;
  [k: string]: unknown;
}

export const DEFAULT_OLLAMA_URL = 'http://127.0.0.1:11434';

export const AI_DEFAULTS: Readonly<Required<Omit<AiSettings, 'features'>> & { features: Required<AiFeatures> }> = {
  enabled: false,
  provider: 'localAgent',
  tone: 'gentle',
  baseUrl: 'https://api.deepseek.com/v1',
  apiKey: '',
  model: 'deepseek-chat',
  ollamaUrl: DEFAULT_OLLAMA_URL,
  ollamaModel: '',
  agentTransport: 'auto',
  agentPreset: '',
  agentCommand: '',
  agentArgs: '',
  agentEndpoint: 'http://127.0.0.1:8787/tide-well',
  agentToken: '',
  timeoutSec: 20,
  features: {
    travelStories: true,
    receiptInsights: true,
    restOffloadReply: true,
    memoryProfile: true,
    ambientCopy: true,
    quickCapture: true,
  },
};

/** The stored record over the defaults (a missing record, or missing fields, read as the defaults). */
export function aiWithDefaults(ai: AiSettings | null | undefined): AiSettings {
  const base = structuredClone(AI_DEFAULTS) as AiSettings;
  if (!ai || typeof ai !== 'object') return base;
  const copy = structuredClone(ai);
  return { ...base, ...copy, features: { ...base.features, ...(copy.features ?? {}) } };
}

/** Provider kept, or the local agent when it is empty or "disabled". */
export function mendAiProvider(ai: AiSettings | null | undefined): AiSettings {
  const rec = aiWithDefaults(ai);
  if (!rec.provider || rec.provider === 'disabled') rec.provider = 'localAgent';
  return rec;
}

/** The stored record switched off, its provider mended. */
export function aiOffRecord(ai: AiSettings | null | undefined): AiSettings {
  return { ...mendAiProvider(ai), enabled: false };
}

/** A feature counts as on unless it is false. */
export function aiFeatureOn(ai: AiSettings | null | undefined, key: keyof AiFeatures): boolean {
  return ai?.features?.[key] !== false;
}

// ---------------------------------------------------------------------------------------
// Local agents

export interface LocalAgent {
  id: string;
  name: string;
  available: boolean;
  desktopAppFound?: boolean;
  desktopAppName?: string | null;
  path?: string | null;
  command?: string | null;
  protocol?: string | null;
  summary?: string | null;
  canAutoInstall?: boolean;
  installCommand?: string | null;
  installPackage?: string | null;
}

export interface LocalAgentEnv {
  models: string[];
  agents: LocalAgent[];
  installEnv?: { nodeOk?: boolean; npmOk?: boolean; nodeVersion?: string | null } | null;
}

/** Reply of ai_install_agent: the environment found afterwards, or why it failed. */
export interface AgentInstallReply {
  ok?: boolean;
  error?: string | null;
  command?: string | null;
  env?: LocalAgentEnv | null;
}

export interface AgentGroups {
  ready: LocalAgent[];
  desktop: LocalAgent[];
  others: LocalAgent[];
}

export function groupAgents(env: LocalAgentEnv | null | undefined): AgentGroups {
  const groups: AgentGroups = { ready: [], desktop: [], others: [] };
  for (const a of env?.agents ?? []) {
    if (a.available) groups.ready.push(a);
    else if (a.desktopAppFound) groups.desktop.push(a);
    else groups.others.push(a);
  }
  return groups;
}

/** The settings' AI record for talking to this agent. */
export function agentAiRecord(stored: AiSettings | null | undefined, agent: LocalAgent): AiSettings {
  return {
    ...aiWithDefaults(stored),
    enabled: true,
    provider: 'localAgent',
    agentTransport: 'auto',
    agentPreset: agent.id,
    agentCommand: agent.path || agent.command || '',
    agentArgs: '',
  };
}

/**
 * After a detection: keep the current agent while it is still available, else the stored
 * preset when available, else the first available one, else none.
 */
export function pickAgentAfterDetect(env: LocalAgentEnv, currentId: string | null, storedPreset: string | null | undefined): string | null {
  const ready = groupAgents(env).ready;
  const has = (id: string | null | undefined) => !!id && ready.some((a) => a.id === id);
  if (has(currentId)) return currentId;
  if (has(storedPreset)) return storedPreset as string;
  return ready[0]?.id ?? null;
}

export function agentBadge(agent: LocalAgent): string {
  return agent.protocol === 'acp' ? 'ACP 标准协议' : '原生只读直连';
}

export function canInstallAgent(agent: LocalAgent): boolean {
  return !!agent.canAutoInstall && !!agent.installPackage;
}

/** The hint of an agent that is neither ready nor found as a desktop app. */
export function agentInstallHint(agent: LocalAgent, env: LocalAgentEnv | null | undefined): string {
  if (!agent.installPackage) return '请按官方文档手动安装';
  return env?.installEnv?.npmOk ? '可一键补装' : '装好 Node.js 后即可补装';
}

export function installEnvLine(env: LocalAgentEnv | null | undefined): string {
  const ie = env?.installEnv;
  if (ie?.nodeOk && ie?.npmOk) return `本机环境：Node ${ie.nodeVersion || '已就绪'} · npm 就绪`;
  return '本机尚未检测到 Node.js / npm，安装 Node.js 后即可一键补装，也可复制命令手动安装。';
}

// ---------------------------------------------------------------------------------------
// Install progress ("tide://ai-install-progress")

export interface InstallProgress {
  agentId: string;
  agentName: string;
  stage: string;
  percent: number;
  statusText: string;
  elapsedSec: number;
  logLine?: string | null;
}

export const INSTALL_LOG_LIMIT = 40;
const RUNNING_STAGES = ['prepare', 'downloading', 'installing', 'verifying'];

export function installRunning(stage: string | null | undefined): boolean {
  return !!stage && RUNNING_STAGES.includes(stage);
}

export function installStartProgress(agent: LocalAgent): InstallProgress {
  return { agentId: agent.id, agentName: agent.name, stage: 'prepare', percent: 8, statusText: '正在准备 npm 安装环境…', elapsedSec: 0 };
}

export function installTitle(p: InstallProgress): string {
  if (installRunning(p.stage)) return `正在安装 ${p.agentName}`;
  const end = p.stage === 'done' ? '已完成' : p.stage === 'cancelled' ? '已取消' : '未完成';
  return `${p.agentName} · ${end}`;
}

/** The log with the event's line appended, keeping the last 40. */
export function appendInstallLog(lines: readonly string[], line: string | null | undefined): string[] {
  if (!line) return [...lines];
  return [...lines, line].slice(-INSTALL_LOG_LIMIT);
}

/** A failed install turns a still-running progress into cancelled or error, with the text as status. */
export function failInstallProgress(p: InstallProgress | null, text: string): InstallProgress | null {
  if (!p || !installRunning(p.stage)) return p;
  return { ...p, stage: text.includes('已取消') ? 'cancelled' : 'error', statusText: text };
}

/** Reads an event payload; anything without an agent id or stage is dropped. */
export function readInstallProgress(payload: unknown): InstallProgress | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.agentId !== 'string' || typeof p.stage !== 'string') return null;
  return {
    agentId: p.agentId,
    agentName: typeof p.agentName === 'string' ? p.agentName : p.agentId,
    stage: p.stage,
    percent: Number.isFinite(p.percent) ? Number(p.percent) : 0,
    statusText: typeof p.statusText === 'string' ? p.statusText : '',
    elapsedSec: Number.isFinite(p.elapsedSec) ? Number(p.elapsedSec) : 0,
    logLine: typeof p.logLine === 'string' ? p.logLine : null,
  };
}
