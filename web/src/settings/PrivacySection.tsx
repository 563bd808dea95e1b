// Privacy: presence detection, context signals, anonymous statistics, manual use.
import { useState } from 'react';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { Switch } from '../ui/controls';
import type { SectionProps } from './parts';
import { cloneSettings, readIssues } from './rules';

type Rec = Record<string, unknown>;

export function PrivacySection({ snap, draft, patch }: SectionProps) {
  const { invoke, toast, go } = useApp();
  const [switching, setSwitching] = useState(false);
  const privacy = (draft.privacy ?? {}) as Rec;
  const detection = privacy.detectionEnabled !== false;
  const signals = detection && privacy.contextSignalsEnabled !== false;
  const telemetry = privacy.telemetryEnabled !== false;
  const capability = (snap.capabilities as Rec | undefined)?.detection;
  const view = (snap.ai as Rec | undefined)?.contextView as Rec | null | undefined;
  const baseline = (view?.baseline ?? {}) as Rec;

  const setPrivacy = (key: string, v: boolean) =>
    patch((d) => {
      d.privacy = { ...((d.privacy ?? {}) as Rec), [key]: v };
    });

  const toManual = async () => {
    const next = cloneSettings(draft);
    next.privacy = { ...((next.privacy ?? {}) as Rec), detectionEnabled: false };
    next.work = { ...(next.work ?? {}), mode: 'manual' };
    setSwitching(true);
    try {
      const reply = await invoke('save_settings', { settings: next });
      const issues = readIssues(reply) ?? [];
      if (issues.length > 0) {
        toast(issues[0].message || '操作失败，请重试', 'error');
        return;
      }
      patch((d) => {
        d.privacy = { ...((d.privacy ?? {}) as Rec), detectionEnabled: false };
        d.work = { ...(d.work ?? {}), mode: 'manual' };
      });
      toast('已切换为手动使用：停止自动检测与计时，历史保留', 'success');
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      setSwitching(false);
    }
  };

  return (
    <div className="st-section">
      <section className="card">
        <h3 className="card-title">本地处理边界</h3>
        <p className="caption">活动检测只在本机判断你是否在电脑前，不读取窗口内容、不上传。记录与偏好都只保存在这台电脑。</p>
        <div className="st-chips-static">
          <span className="st-tag">不读屏幕与窗口</span>
          <span className="st-tag">100% 留在本机硬盘</span>
          <span className="st-tag">随时可切纯手动</span>
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">电脑活动检测</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">活动检测</div>
            <div className="caption">{detection ? '用于判断工作时段与离开推断；关闭后不再读取系统空闲/锁屏状态' : '已停止后续检测，历史记录、手动记录与目标都保留'}</div>
          </div>
          <div className="setting-row-control">
            <span className="st-tag">{!detection ? '手动使用（不需要授权）' : capability === 'available' ? '可用' : '平台不支持'}</span>
            <Switch label="活动检测" checked={detection} onChange={(v) => setPrivacy('detectionEnabled', v)} />
          </div>
        </div>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">多信号环境节奏感知</div>
            <div className="caption">
              {signals
                ? '仅在本机融合零弹窗状态（前台粗分类桶、电源/屏幕形态、音视频占用、CPU 空档）来找自然提醒时机与贴合处境的休息方案；绝不读窗口标题、不存软件名'
                : '关闭后仅使用基础空闲/锁屏检测，不向 AI 附带多维时段特征矩阵'}
            </div>
            {signals && view && (
              <div className="caption st-baseline">
                已融合个人基线（{String(baseline.sampleDays ?? 0)} 天样本，{String(view.feedbackSamples ?? 0)} 次反馈自适应）
                {view.policyReason ? ` · AI 节奏微调：${String(view.policyReason)}` : ''}
              </div>
            )}
          </div>
          <div className="setting-row-control">
            <Switch label="多信号环境节奏感知" checked={signals} disabled={!detection} onChange={(v) => setPrivacy('contextSignalsEnabled', v)} />
          </div>
        </div>
        <p className="caption">通知权限与检测互相独立：拒绝通知不影响手动记录，关闭检测也不会清空历史。</p>
      </section>

      <section className="card">
        <h3 className="card-title">匿名使用统计</h3>
        <div className="setting-row">
          <div className="setting-row-text">
            <div className="setting-row-label">匿名使用统计</div>
            <div className="caption">
              {telemetry
                ? '仅上报匿名启动活跃与功能使用次数（不含日记、位置、AI 内容或窗口信息），用于改进产品体验'
                : '已关闭匿名统计，这台电脑之后不会再发送任何使用事件。'}
            </div>
          </div>
          <div className="setting-row-control">
            <Switch label="匿名使用统计" checked={telemetry} onChange={(v) => setPrivacy('telemetryEnabled', v)} />
          </div>
        </div>
      </section>

      <section className="card">
        <h3 className="card-title">手动模式</h3>
        <p className="caption">检测不可用或关闭时，可以把工作时间设为「手动」，自己开始与结束工作时段；关怀也随时可以手动记录。</p>
        <div className="st-actions">
          <button type="button" className="btn btn-secondary btn-sm" disabled={!detection || switching} onClick={() => void toManual()}>
            改用手动使用（关闭检测与计时）
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => go('settings', 'work')}>
            去工作时间设置
          </button>
        </div>
      </section>
    </div>
  );
}
