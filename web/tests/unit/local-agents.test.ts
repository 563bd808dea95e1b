import { describe, expect, it } from 'vitest';
import {
  agentAiRecord, agentInstallHint, aiOffRecord, appendInstallLog, failInstallProgress, groupAgents, installEnvLine,
  installStartProgress, installTitle, mendAiProvider, pickAgentAfterDetect, readInstallProgress,
} from '../../src/ai/localAgents';
import type { LocalAgent, LocalAgentEnv } from '../../src/ai/localAgents';

const agent = (id: string, over: Partial<LocalAgent> = {}): LocalAgent => ({ id, name: id.toUpperCase(), available: false, ...over });
const env = (agents: LocalAgent[], npmOk = true): LocalAgentEnv => ({ models: [], agents, installEnv: { nodeOk: npmOk, npmOk, nodeVersion: 'v20.1.0' } });

describe('AI record', () => {
  it.each([
    [undefined, 'localAgent'],
    [{ provider: '' }, 'localAgent'],
    [{ provider: 'disabled' }, 'localAgent'],
    [{ provider: 'ollama' }, 'ollama'],
  ])('mends the provider of %j', (ai, provider) => {
    const rec = mendAiProvider(ai);
    expect(rec.provider).toBe(provider);
    expect(rec.features?.receiptInsights).toBe(true);
    expect(rec.timeoutSec).toBe(20);
  });

  it('keeps stored fields and features, switched off', () => {
    const rec = aiOffRecord({ enabled: true, provider: 'openaiCompatible', apiKey: 'k', features: { quickCapture: false } });
    expect(rec).toMatchObject({ enabled: false, provider: 'openaiCompatible', apiKey: 'k', model: 'deepseek-chat' });
    expect(rec.features).toMatchObject({ quickCapture: false, ambientCopy: true });
  });

  it('builds the agent record from the path, else the command', () => {
    expect(agentAiRecord({ tone: 'poetic', agentArgs: 'x' }, agent('a', { path: '/usr/bin/a', command: 'a' }))).toMatchObject({
      enabled: true, provider: 'localAgent', agentTransport: 'auto', agentPreset: 'a', agentCommand: '/usr/bin/a', agentArgs: '', tone: 'poetic',
    });
    expect(agentAiRecord(null, agent('b', { path: '', command: 'b-cli' })).agentCommand).toBe('b-cli');
  });
});

describe('local agents', () => {
  const e = env([agent('r1', { available: true }), agent('d', { desktopAppFound: true }), agent('o'), agent('r2', { available: true })]);

  it('groups ready, desktop and other agents', () => {
    const g = groupAgents(e);
    expect([g.ready, g.desktop, g.others].map((l) => l.map((a) => a.id))).toEqual([['r1', 'r2'], ['d'], ['o']]);
    expect(groupAgents(null).ready).toEqual([]);
  });

  it.each([
    ['r2', 'r1', 'r2'],
    ['gone', 'r2', 'r2'],
    [null, 'd', 'r1'],
  ])('after a detection keeps %j (stored %j) as %j', (current, stored, want) => {
    expect(pickAgentAfterDetect(e, current, stored)).toBe(want);
  });

  it('selects nothing without a ready agent', () => {
    expect(pickAgentAfterDetect(env([agent('o')]), 'o', 'o')).toBeNull();
  });

  it.each([
    [agent('p', { installPackage: 'pkg' }), true, '可一键补装'],
    [agent('p', { installPackage: 'pkg' }), false, '装好 Node.js 后即可补装'],
    [agent('p'), true, '请按官方文档手动安装'],
  ])('hints the install of %j with npm %s', (a, npm, hint) => {
    expect(agentInstallHint(a, env([], npm))).toBe(hint);
  });

  it('describes the install environment', () => {
    expect(installEnvLine(env([]))).toBe('本机环境：Node v20.1.0 · npm 就绪');
    expect(installEnvLine(env([], false))).toMatch(/^本机尚未检测到 Node\.js/);
  });
});

describe('install progress', () => {
  it.each([
    ['prepare', '正在安装 Kimi'],
    ['verifying', '正在安装 Kimi'],
    ['done', 'Kimi · 已完成'],
    ['cancelled', 'Kimi · 已取消'],
    ['error', 'Kimi · 未完成'],
  ])('titles the stage %s', (stage, title) => {
    expect(installTitle({ ...installStartProgress(agent('k', { name: 'Kimi' })), stage })).toBe(title);
  });

  it('keeps the last 40 log lines', () => {
    let log: string[] = [];
    for (let i = 0; i < 45; i++) log = appendInstallLog(log, `l${i}`);
    expect(log).toHaveLength(40);
    expect(log[0]).toBe('l5');
    expect(appendInstallLog(log, null)).toEqual(log);
  });

  it('turns a running install into cancelled or error', () => {
    const p = installStartProgress(agent('k'));
    expect(failInstallProgress(p, '用户已取消安装')?.stage).toBe('cancelled');
    expect(failInstallProgress(p, 'npm 出错')).toMatchObject({ stage: 'error', statusText: 'npm 出错' });
    const done = { ...p, stage: 'done' };
    expect(failInstallProgress(done, 'x')).toBe(done);
  });

  it('reads event payloads, dropping malformed ones', () => {
    expect(readInstallProgress({ agentId: 'k', stage: 'downloading', percent: 40, logLine: 'get' })).toMatchObject({ agentName: 'k', percent: 40, logLine: 'get' });
    expect(readInstallProgress({ stage: 'done' })).toBeNull();
    expect(readInstallProgress('x')).toBeNull();
  });
});
