// The overview: presets and launch at login save at once from the snapshot's settings
// (never from the draft), then one tile per section.
import { useState } from 'react';
import { useApp } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { errorText } from '../lib/errors';
import { applyProfilePreset, PROFILE_PRESETS, profilePreset } from '../profiles/profiles';
import type { Settings, Snapshot } from '../types';
import { Switch } from '../ui/controls';
import { fixedTheme } from '../receipts/decor';
import { cloneSettings, readIssues, SECTIONS, TILE_TITLES, tileSummary, trayStatus } from './rules';

export function OverviewSection({ snap }: { snap: Snapshot }) {
  const { invoke, toast, go, openOnboarding } = useApp();
  const [busy, setBusy] = useState(false);
  const settings = snap.settings ?? {};
  const desktop = (settings.desktop ?? {}) as Record<string, unknown>;
  const modeLabel = String((snap.care as { modeLabel?: string } | undefined)?.modeLabel ?? '');
  const nickname = settings.nickname || '我的伙伴';

  /** Saves at once; answers the issue list, or null after a failure that was shown. */
  const saveNow = async (next: Settings, fallback: string): Promise<{ ok: boolean; message: string }> => {
    setBusy(true);
    try {
      const list = readIssues(await invoke('save_settings', { settings: next })) ?? [];
      return list.length === 0 ? { ok: true, message: '' } : { ok: false, message: list[0].message || fallback };
    } catch (err) {
      const list = readIssues(err);
      if (list && list.length > 0) return { ok: false, message: list[0].message || fallback };
      return { ok: false, message: errorText(err, fallback) };
    } finally {
      setBusy(false);
    }
  };

  const pickPreset = async (id: string) => {
    const preset = profilePreset(id);
    const r = await saveNow(applyProfilePreset(settings, id), '预设应用失败');
    if (r.ok) toast(`已切换为「${preset.name}」场景预设`, 'success');
    else toast(r.message, 'error');
  };

  const setLaunch = async (on: boolean) => {
    const next = cloneSettings(settings);
    next.desktop = { ...(next.desktop ?? {}), launchAtLogin: on };
    const r = await saveNow(next, '保存失败');
    if (r.ok) toast(on ? '已开启开机启动（在托盘静默待命）' : '已关闭开机启动', 'success');
    else toast(r.message, 'error');
  };

  const tray = desktop.trayShowStatus !== false ? `「${trayStatus(snap)}」` : '仅显示图标';
  const otter = assetUrl('otter-idle.png');

  return (
    <div className="st-section st-overview">
      <section className="st-hero card">
        {otter && <img className="st-hero-otter" src={otter} alt="" />}
        <div className="st-hero-text">
          <h3 className="card-title">{nickname}的小家收纳</h3>
          <p className="caption">
            当前预设：{profilePreset(settings.profile).name} · 桌面模式：{modeLabel} · 托盘{tray}
          </p>
          <div className="st-hero-actions">
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => openOnboarding(0)}>
              重看新手引导
            </button>
            {modeLabel && <span className="st-tag">{modeLabel}</span>}
          </div>
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">一键场景预设</h3>
        <p className="caption">一键匹配作息、日切时间、声音与文案语气，切换后仍可到各分页继续微调。</p>
        <div className="st-presets">
          {PROFILE_PRESETS.map((p) => (
            <button
              key={p.id}
              type="button"
              className={settings.profile === p.id ? 'st-preset is-on' : 'st-preset'}
              aria-pressed={settings.profile === p.id}
              disabled={busy}
              onClick={() => void pickPreset(p.id)}
            >
              <span className="st-preset-name">{p.name}</span>
              <span className="st-tag">{p.tag}</span>
              <span className="caption">{p.description}</span>
            </button>
          ))}
        </div>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">开机启动</div>
            <div className="caption">登录后在托盘静默待命，不自动弹出主窗口</div>
          </div>
          <div className="setting-row-control">
            <Switch label="开机启动" checked={desktop.launchAtLogin === true} disabled={busy} onChange={(v) => void setLaunch(v)} />
          </div>
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">更多设置</h3>
        <div className="st-tiles">
          {SECTIONS.filter((s) => s.key !== 'overview').map((s) => (
            <button key={s.key} type="button" className="st-tile" data-icon={s.icon} onClick={() => go('settings', s.key)}>
              <span className="st-tile-title">{TILE_TITLES[s.key]}</span>
              <span className="caption">{tileSummary(s.key, snap, (id) => fixedTheme(id)?.name ?? null)}</span>
            </button>
          ))}
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">本地保存</h3>
        <p className="caption">所有记录、小票与偏好都由应用安全保存在这台电脑，不会自动上传。</p>
        <p className="caption">如需迁移或留存副本，可前往「本地数据」导出备份。</p>
      </section>
    </div>
  );
}
