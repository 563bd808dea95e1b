// About: version, manual update check, download with progress, help, privacy, feedback.
import { useEffect, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { errorText } from '../lib/errors';
import { megabytes } from './dataRules';

export const SUPPORT_EMAIL = 'support@tidemark.app';

interface UpdateProgress {
  stage?: string;
  downloadedBytes?: number;
  totalBytes?: number | null;
  percent?: number;
  message?: string;
  filename?: string | null;
}

const HELP: readonly [string, string][] = [
  ['如何打开伙伴', '点一下系统托盘（或顶栏）里的duz即可快速记喝水、开始远眺、进暖屋、打印每周小票或选择「打开小家」。提醒到点时，duz会从屏幕角落出来；点进提醒后再操作。'],
  ['首页与日记本里的数字是什么意思', '喝水按「今天累计 / 每日目标」算；远眺和活动按「距离上次多久」算。它们不是电脑电量，也不是身体检测结果或考核打分。'],
  ['如何确认关怀', '完成喝水、远眺或活动后，在草地或气泡里点对应确认按钮。记录随时可确认（冷却期内不会重复累加活力，但真实记录和计时重置都会照常生效）。'],
  [
    '如何开启会议勿扰或暂停提醒',
    '开启「会议时静音」后，本机会在麦克风启用或会议软件运行时自动静默（不读取屏幕画面或标题）；也可以在首页顶栏「勿扰」胶囊或托盘一键开启 1h/2h 勿扰、今天不再提醒或暂停关怀。',
  ],
  ['熬夜跨零点会不会清零？', '可以在「工作时间」里设置逻辑日切点（如凌晨 02:00—05:00），日切前的喝水、今日活力和收工小票都会安心算作前一天。'],
  ['七日小记与小票在哪里', '翻开日记本切到「七日小记」书签即可查看 7 天趋势、管理轻量目标清单，或随时打印并保存「每周小票」。'],
  ['数据在哪里', '所有数据由应用统一保存在这台电脑，不会上传；如需迁移或留存副本，可在「本地数据」中导出备份或导入恢复。'],
];

/** The progress line: sizes when the total is known, else only the percentage. */
export function progressText(p: UpdateProgress): string {
  const pct = Math.round(Number(p.percent ?? 0));
  if (typeof p.totalBytes === 'number' && p.totalBytes > 0) return `${megabytes(Number(p.downloadedBytes ?? 0))} / ${megabytes(p.totalBytes)} (${pct}%)`;
  return `${pct}%`;
}

export function AboutSection() {
  const { snap, bridge, invoke, toast, openOnboarding, updateInfo, updateChecking, hasAvailableUpdate, checkUpdate, dismissUpdate } = useApp();
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [checked, setChecked] = useState(false);
  // An ignored version stays out of sight until the user checks again by hand.
  const [checkedSinceIgnore, setCheckedSinceIgnore] = useState(false);
  const version = String((snap as Record<string, unknown> | null)?.appVersion ?? '');

  useEffect(() => {
    if (!bridge) return;
    return bridge.subscribeUpdateProgress((p) => setProgress(p as UpdateProgress));
  }, [bridge]);

  const check = async () => {
    setChecked(true);
    setCheckedSinceIgnore(true);
    const info = await checkUpdate({ force: true, silent: false });
    if (!info) return;
    if (info.status === 'upToDate') toast(`当前已是最新版本（v${info.currentVersion ?? ''}）`, 'success');
    else if (info.status === 'unconfigured') toast('暂未配置 OSS 更新地址', 'info');
    else if (info.status === 'unsupportedPlatform') toast(`发现 v${info.latestVersion ?? ''}，暂未提供当前系统安装包`, 'info');
  };

  const info = updateInfo;
  const url = typeof info?.downloadUrl === 'string' ? info.downloadUrl : '';
  const download = async () => {
    if (!url || !info?.latestVersion || downloading) return;
    setDownloading(true);
    setProgress({ stage: 'downloading', downloadedBytes: 0, totalBytes: null, percent: 0, message: '正在连接下载服务器…' });
    try {
      const file = await invoke('update_download_and_install', { url, version: info.latestVersion, sha256: info.sha256 ?? null });
      // Where it is and how to install it stay in the progress line ("ready").
      toast(`安装包 ${file} 已下载并校验`, 'success');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      setDownloading(false);
    }
  };
  const cancelDownload = () => void invoke('update_cancel_download').catch((err) => toast(errorText(err, '操作失败，请重试'), 'error'));
  const openPage = () => void invoke('update_open_download_page', { url }).catch((err) => toast(errorText(err, '操作失败，请重试'), 'error'));
  const copyEmail = async () => {
    try {
      await navigator.clipboard.writeText(SUPPORT_EMAIL);
      toast('邮箱已复制', 'success');
    } catch {
      toast('复制失败，请手动记录邮箱', 'error');
    }
  };

  const offered = info?.status === 'available' && (hasAvailableUpdate || checkedSinceIgnore || downloading || progress !== null);
  const showPanel = !!info && (offered || progress !== null || (checked && info.status !== 'available'));
  const otter = assetUrl('otter-read.png');

  return (
    <div className="st-section">
      <section className="card st-about">
        {otter && <img className="st-hero-otter" src={otter} alt="" />}
        <div>
          <h3 className="card-title">关于</h3>
          <div className="st-about-name">
            TideMark <span className="st-tag">v{version}</span>
          </div>
          <p className="caption">一个在桌面角落提醒你照顾自己的伙伴：喝水、远眺、活动，在忙碌里留一点时间。</p>
          <div className="st-actions">
            <button type="button" className="btn btn-primary btn-sm" disabled={updateChecking || downloading} onClick={() => void check()}>
              {updateChecking ? '检查中…' : '检查更新'}
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => openOnboarding(0)}>
              重看新手引导
            </button>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => openOnboarding(2)}>
              引导配置本地 AI Agent
            </button>
          </div>
        </div>
      </section>

      {showPanel && info && (
        <section className="card st-update" role="region" aria-label="版本更新">
          {info.status === 'unconfigured' && <p className="caption">暂未配置 OSS 更新地址，接入后即可在线检测并下载新版本。</p>}
          {info.status === 'upToDate' && <p className="caption">当前已是最新版本（v{info.currentVersion}）。</p>}
          {info.status === 'unsupportedPlatform' && (
            <p className="caption">
              发现新版本 v{info.latestVersion}，暂未提供当前系统（{String(info.platform ?? '')}）的安装包。
            </p>
          )}
          {offered && (
            <>
              <div className="setting-row-label">发现新版本 v{info.latestVersion}</div>
              {typeof info.pubDate === 'string' && <p className="caption">{info.pubDate}</p>}
              {typeof info.notes === 'string' && <p className="caption st-notes">{info.notes}</p>}
              <div className="st-actions">
                <button type="button" className="btn btn-primary btn-sm" disabled={downloading} onClick={() => void download()}>
                  {downloading ? '正在下载…' : '下载更新'}
                </button>
                {url && (
                  <button type="button" className="btn btn-secondary btn-sm" onClick={openPage}>
                    浏览器下载
                  </button>
                )}
                {!info.force && !downloading && (
                  <button
                    type="button"
                    className="btn btn-ghost btn-sm"
                    onClick={() => {
                      setCheckedSinceIgnore(false);
                      dismissUpdate(String(info.latestVersion));
                    }}
                  >
                    忽略此版本
                  </button>
                )}
              </div>
            </>
          )}
          {progress && (
            <div className="st-progress">
              <p className="caption">{progress.message}</p>
              <p className="caption">{progressText(progress)}</p>
              <div className="st-progress-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(Number(progress.percent ?? 0))}>
                <span style={{ width: `${Math.min(100, Math.max(0, Number(progress.percent ?? 0)))}%` }} />
              </div>
              {(progress.stage === 'downloading' || progress.stage === 'verifying') && (
                <button type="button" className="btn btn-ghost btn-sm" onClick={cancelDownload}>
                  取消下载
                </button>
              )}
            </div>
          )}
        </section>
      )}

      <section className="card">
        <h3 className="card-title">使用帮助</h3>
        {HELP.map(([q, a]) => (
          <details key={q} className="st-help">
            <summary>{q}</summary>
            <p className="caption">{a}</p>
          </details>
        ))}
      </section>

      <section className="card">
        <h3 className="card-title">隐私说明</h3>
        <p className="caption">活动检测只在本机判断你是否在电脑前，不读取窗口内容、不上传。没有云同步，数据只保存在这台电脑。</p>
      </section>

      <section className="card">
        <h3 className="card-title">反馈</h3>
        <p className="caption">问题反馈或建议可发送至 {SUPPORT_EMAIL}，不会自动附带你的数据。</p>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => void copyEmail()}>
          复制邮箱
        </button>
      </section>
    </div>
  );
}
