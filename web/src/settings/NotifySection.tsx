// Notifications: menu-bar display, the user's city, the cloud's corner with a live
// preview, notification channels and sound.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { Slider, Switch } from '../ui/controls';
import { IssueLine } from './parts';
import type { SectionProps } from './parts';
import { cityPebble, CORNERS, cornerAfterKey, trayStatus } from './rules';
import type { Corner } from './rules';

type Rec = Record<string, unknown>;

const CORNER_INFO: Record<Corner, { label: string; hint: string }> = {
  topLeft: { label: '左上', hint: '上半区左侧' },
  topRight: { label: '右上', hint: '上半区右侧' },
  bottomLeft: { label: '左下', hint: '下半区左侧' },
  bottomRight: { label: '右下', hint: '默认，下半区右侧' },
};
const CITIES = ['北京', '上海', '杭州', '深圳', '成都', '广州'];
const PERMISSION: Record<string, string> = { granted: '已允许', denied: '已拒绝', prompt: '未请求', unsupported: '不支持' };
const PREVIEWS = [
  { action: 'water', label: '预览喝水' },
  { action: 'gaze', label: '预览远眺' },
  { action: 'movement', label: '预览活动' },
] as const;

export function NotifySection({ snap, draft, patch, issue }: SectionProps) {
  const { invoke, act, toast } = useApp();
  const [starting, setStarting] = useState<string | null>(null);
  const previewOpened = useRef(false);
  const boardRef = useRef<HTMLDivElement>(null);
  const notify = (draft.notify ?? {}) as Rec;
  const desktop = (draft.desktop ?? {}) as Rec;
  const showStatus = desktop.trayShowStatus !== false;
  const corner = (CORNERS as readonly string[]).includes(String(notify.cloudPosition)) ? (notify.cloudPosition as Corner) : 'bottomRight';
  const city = typeof draft.userCity === 'string' ? draft.userCity : '';
  const homeCity = ((snap.travel as Rec | undefined)?.home as Rec | null | undefined)?.city;
  // The host says whether the saved city is one it knows; while the field shows that name, say so.
  const savedCity = typeof snap.settings?.userCity === 'string' ? snap.settings.userCity.trim() : '';
  const cityUnknown = savedCity !== '' && city.trim() === savedCity && snap.userCityMatch === null;
  const permission = String((snap.capabilities as Rec | undefined)?.notifications ?? '');
  const volume = typeof notify.volume === 'number' ? notify.volume : 0;

  // A preview opened during this visit is closed when the section goes away.
  useEffect(
    () => () => {
      if (previewOpened.current) void invoke('cloud_preview_close').catch(() => undefined);
    },
    [invoke],
  );

  const setNotify = (key: string, v: unknown) => patch((d) => void (d.notify = { ...((d.notify ?? {}) as Rec), [key]: v }));
  const setDesktop = (key: string, v: unknown) => patch((d) => void (d.desktop = { ...((d.desktop ?? {}) as Rec), [key]: v }));
  const setCity = (v: string | null) => patch((d) => void (d.userCity = v));

  const moveCorner = (e: React.KeyboardEvent, from: Corner) => {
    const next = cornerAfterKey(from, e.key);
    if (!next) return;
    e.preventDefault();
    setNotify('cloudPosition', next);
    requestAnimationFrame(() => boardRef.current?.querySelector<HTMLInputElement>(`input[value="${next}"]`)?.focus());
  };

  const preview = async (action: string) => {
    if (starting) return;
    setStarting(action);
    try {
      await invoke('cloud_preview', { action, position: corner });
      previewOpened.current = true;
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'info');
    } finally {
      setStarting(null);
    }
  };

  const requestPermission = async () => {
    try {
      const r = await invoke('request_notifications');
      if (r === 'granted') toast('已允许系统通知', 'success');
      else if (r === 'denied') toast('系统拒绝了通知，仍可用桌面提醒', 'info');
      else if (r === 'unsupported') toast('此系统不支持系统通知', 'info');
      else toast('系统弹窗尚未做出选择', 'info');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const pebble = cityPebble(city);
  const switchRow = (label: string, helper: string, checked: boolean, onChange: (v: boolean) => void) => (
    <div className="setting-row">
      <div className="setting-row-text">
        <div className="setting-row-label">{label}</div>
        <div className="caption">{helper}</div>
      </div>
      <div className="setting-row-control">
        <Switch label={label} checked={checked} onChange={onChange} />
      </div>
    </div>
  );

  return (
    <div className="st-section">
      <section className="card">
        <h3 className="card-title">托盘duz</h3>
        <p className="caption">点一下系统托盘（或顶栏）里的duz就能快速记喝水、发起远眺或进暖屋歇会儿，不必每次拉起大窗口。</p>
        <div className="st-radio-cards" role="radiogroup" aria-label="托盘显示方式">
          {[
            { on: true, title: '在托盘显示duz状态', text: '显示它此刻在看书、出门还是打盹；真的很久没喝水时轻声提醒（默认开启）', bar: trayStatus(snap) },
            { on: false, title: '仅显示图标', text: '只留一只安静的duz图标，为托盘腾出更多空间', bar: '🦦' },
          ].map((o) => (
            <label key={String(o.on)} className={showStatus === o.on ? 'st-radio-card is-on' : 'st-radio-card'}>
              <input type="radio" name="tray-show" checked={showStatus === o.on} aria-label={o.title} onChange={() => setDesktop('trayShowStatus', o.on)} />
              <span className="st-menubar" aria-hidden="true">
                <span>{o.bar}</span>
                <span>14:20</span>
              </span>
              <span className="st-radio-title">{o.title}</span>
              <span className="caption">{o.text}</span>
            </label>
          ))}
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">我所在的城市</h3>
        <div className="setting-row-label">草地上的天气小纸条</div>
        <p className="caption">填写城市后，下雨或降温时duz会在草地上提醒你倒杯热水。留空则默认沿用出发地，离线或未填时安静跳过。</p>
        <span className="st-stamp-mark" aria-hidden="true">WEATHER</span>
        <div className="st-city">
          <input
            type="text"
            aria-label="我所在的城市"
            placeholder="例如：杭州、上海、北京（留空关闭）"
            value={city}
            onChange={(e) => setCity(e.target.value.trim() === '' ? null : e.target.value)}
          />
          {city.trim() !== '' && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => setCity(null)}>
              清空
            </button>
          )}
        </div>
        {cityUnknown && <p className="caption">没找到「{savedCity}」这座城市，天气小纸条会安静跳过。试试填写所在的城市，例如：上海。</p>}
        <div className="st-chips" role="group" aria-label="常用城市">
          {CITIES.map((c) => (
            <button key={c} type="button" className={pebble === c ? 'st-chip is-on' : 'st-chip'} aria-pressed={pebble === c} onClick={() => setCity(pebble === c ? null : c)}>
              {c}
            </button>
          ))}
        </div>
        {city.trim() === '' && typeof homeCity === 'string' && homeCity && <p className="caption">当前留空，会沿用你的出发地「{homeCity}」。</p>}
      </section>

      <section className="card">
        <h3 className="card-title">duz出现位置</h3>
        <p className="caption">duz从所选的一侧向内探。上、下是等权选项，只改变出现的高度；对白始终在内侧。</p>
        <div className="st-corners" role="radiogroup" aria-label="duz出现位置" ref={boardRef}>
          {CORNERS.map((c) => (
            <label key={c} className={corner === c ? `st-corner is-${c} is-on` : `st-corner is-${c}`} title={CORNER_INFO[c].hint}>
              <input
                type="radio"
                name="cloud-corner"
                value={c}
                checked={corner === c}
                aria-label={CORNER_INFO[c].label}
                onChange={() => setNotify('cloudPosition', c)}
                onKeyDown={(e) => moveCorner(e, c)}
              />
              {CORNER_INFO[c].label}
            </label>
          ))}
        </div>
        <div className="st-actions">
          {PREVIEWS.map((p) => (
            <button key={p.action} type="button" className="btn btn-secondary btn-sm" disabled={starting !== null} onClick={() => void preview(p.action)}>
              {starting === p.action ? '正在打开…' : p.label}
            </button>
          ))}
        </div>
        <p className="caption">预览按当前草稿位置播放，不写记录、不排期、不触发引导。</p>
        <p className="caption">保存后下一次真实提醒才使用新位置。</p>
      </section>

      <section className="card">
        <h3 className="card-title">通知</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">系统通知</div>
            {permission === 'denied' && <div className="caption">系统拒绝后仍可用桌面提醒</div>}
            {permission === 'prompt' && <div className="caption">首次发送前需要请求系统权限</div>}
          </div>
          <div className="setting-row-control">
            <span className="st-tag">{PERMISSION[permission] ?? permission}</span>
            {(permission === 'denied' || permission === 'prompt') && (
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => void requestPermission()}>
                请求权限
              </button>
            )}
            <Switch label="系统通知" checked={notify.system === true} onChange={(v) => setNotify('system', v)} />
          </div>
        </div>
        {permission === 'denied' && <p className="caption">系统拒绝后仍可用桌面提醒。如需重新允许，请在桌面的通知设置（如 设置 → 通知）里找到 TideMark，允许通知后再回来开启。</p>}
        {switchRow('桌面提醒', '在伙伴与主窗口内温和提醒，不依赖系统权限', notify.inApp === true, (v) => setNotify('inApp', v))}
        {switchRow(
          '会议时静音',
          '本机检测麦克风开启或会议软件窗口时自动静默（不读取屏幕画面或标题）；也可在托盘与顶栏一键开启 1h / 2h 勿扰',
          notify.meetingMute === true,
          (v) => setNotify('meetingMute', v),
        )}
        {switchRow('全屏时暂不出现', '看视频、演示或全屏办公时不弹出duz；关闭后仍会提醒', desktop.hideOnFullscreen === true, (v) => setDesktop('hideOnFullscreen', v))}
        {switchRow(
          '快速确认反馈',
          '点确认后 1.8 秒轻收弹窗，不等待完整庆祝动画（也可随时轻点弹窗提前关闭）',
          notify.quickConfirmFeedback === true,
          (v) => setNotify('quickConfirmFeedback', v),
        )}
      </section>

      <section className="card">
        <h3 className="card-title">声音</h3>
        {switchRow('提醒声音', '默认关闭，由你主动启用', notify.sound === true, (v) => setNotify('sound', v))}
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">音量</div>
            <IssueLine message={issue('notify.volume')} />
          </div>
          <div className="setting-row-control">
            <Slider label="音量" value={volume} min={0} max={100} step={5} format={(v) => `${v}%`} onChange={(v) => setNotify('volume', v)} />
          </div>
        </div>
      </section>

      <div className="st-actions">
        <button
          type="button"
          className="btn btn-secondary btn-sm"
          onClick={() =>
            void act('preview_notification').then((ok) => {
              if (ok) toast('已发送预览提醒', 'success');
            })
          }
        >
          预览提醒
        </button>
        <span className="caption">预览不会生成关怀记录</span>
      </div>
    </div>
  );
}
