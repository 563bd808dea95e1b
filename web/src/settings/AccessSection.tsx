// Appearance and accessibility: sky theme, receipt paper theme, font size, motion,
// text labels, launch at login (through the draft here).
import { Segmented, Switch } from '../ui/controls';
import { IssueLine, RadioCard } from './parts';
import type { SectionProps } from './parts';
import { RECEIPT_THEMES } from '../receipts/themes';

type Rec = Record<string, unknown>;

const SKIES = [
  { value: 'auto', label: '随天色变化', text: '白天明亮、傍晚暖黄、夜晚护眼', icon: '🌤️' },
  { value: 'day', label: '晴朗白天', text: '始终保持清爽明亮的草地色', icon: '☀️' },
  { value: 'night', label: '静谧夜晚', text: '深松林夜色与暖羊皮纸字色', icon: '🌙' },
];
const SCALES = [100, 125, 150, 200];

export function AccessSection({ draft, patch, issue }: SectionProps) {
  const desktop = (draft.desktop ?? {}) as Rec;
  const access = (draft.access ?? {}) as Rec;
  const sky = ['auto', 'day', 'night'].includes(String(desktop.theme)) ? String(desktop.theme) : 'auto';
  const paper = typeof desktop.receiptTheme === 'string' && desktop.receiptTheme ? desktop.receiptTheme : 'auto';
  const setDesktop = (key: string, v: unknown) => patch((d) => void (d.desktop = { ...((d.desktop ?? {}) as Rec), [key]: v }));
  const setAccess = (key: string, v: unknown) => patch((d) => void (d.access = { ...((d.access ?? {}) as Rec), [key]: v }));

  const row = (label: string, helper: string, checked: boolean, onChange: (v: boolean) => void, path?: string) => (
    <div className="setting-row">
      <div className="setting-row-text">
        <div className="setting-row-label">{label}</div>
        <div className="caption">{helper}</div>
        {path && <IssueLine message={issue(path)} />}
      </div>
      <div className="setting-row-control">
        <Switch label={label} checked={checked} onChange={onChange} />
      </div>
    </div>
  );

  return (
    <div className="st-section">
      <section className="card">
        <h3 className="card-title">小家天色</h3>
        <p className="caption">选择草地与手账的明暗氛围，随时可以切回自动跟随时间。</p>
        <div className="st-radio-cards" role="radiogroup" aria-label="小家天色">
          {SKIES.map((s) => (
            <RadioCard key={s.value} name="sky" checked={sky === s.value} title={s.label} text={s.text} onPick={() => setDesktop('theme', s.value)}>
              <span className="st-radio-icon" aria-hidden="true">{s.icon}</span>
            </RadioCard>
          ))}
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">小票纸面主题</h3>
        <p className="caption">
          每次吐出旅行、昨日、收工或周报小票时，会根据地点、天气、喝水与作息自动匹配专属纸面、版画插图、印章与签语；也可以固定成你最偏爱的一款。
        </p>
        <div className="st-radio-cards st-paper-cards" role="radiogroup" aria-label="小票纸面主题">
          <RadioCard
            name="paper"
            checked={paper === 'auto' || !RECEIPT_THEMES.some((t) => t.id === paper)}
            title="随内容惊喜触发"
            text="按目的地、天气、饮水/休息节奏、晚霞/深夜与纪念里程碑自动切换 10 套主题，偶尔还能遇见限量鎏金彩蛋"
            onPick={() => setDesktop('receiptTheme', 'auto')}
          >
            <span className="st-tag">推荐</span>
          </RadioCard>
          {RECEIPT_THEMES.map((t) => (
            <RadioCard key={t.id} name="paper" checked={paper === t.id} title={t.name} text={t.triggerHint} onPick={() => setDesktop('receiptTheme', t.id)}>
              <span className="st-swatch" style={{ background: `linear-gradient(135deg, ${t.palette.paperTop}, ${t.palette.accent})` }} aria-hidden="true" />
            </RadioCard>
          ))}
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">辅助功能</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">字体大小</div>
            <IssueLine message={issue('access.fontScale')} />
          </div>
          <div className="setting-row-control">
            <Segmented
              label="字体大小"
              value={String(access.fontScale ?? 100)}
              options={SCALES.map((n) => ({ value: String(n), label: `${n}%` }))}
              onChange={(v) => setAccess('fontScale', Number(v))}
            />
          </div>
        </div>
        {row('减少动态效果', '关闭庆祝与进度动画，改为直接更新与文字说明', access.reducedMotion === true, (v) => setAccess('reducedMotion', v))}
        {row('文字状态标签', '用文字标签补充颜色状态', access.textLabels === true, (v) => setAccess('textLabels', v))}
        {row('开机启动', '登录后在托盘待命，不打开主窗口', desktop.launchAtLogin === true, (v) => setDesktop('launchAtLogin', v), 'desktop.launchAtLogin')}
      </section>
    </div>
  );
}
