// The four-step tour of the home, one card at a time; each step rings the prop it is about.
export const TOUR = [
  { title: '1/4 · 桌边喝水、远眺与活动', body: '点水杯或底部常用动作随时记录；到点时duz会从屏幕角落探头提醒你。', ring: 'cup' },
  { title: '2/4 · 日记本、七日小记与旅行', body: '翻开垫子边日记本记随笔、看七日小记；攒够今日活力就能让它去「旅行」，回来带给你真实地点小票。', ring: 'book' },
  { title: '3/4 · 暖屋 2.0：随时歇一会', body: '累了或脑子很乱时点左侧提灯进暖屋，听会儿白噪音闭眼养神 2–10 分钟，期间桌面提醒会自动静默。', ring: 'rest' },
  { title: '4/4 · 推荐：用本地 AI Agent 开启智能陪伴', body: '无需申请 API Key，点右上角「设置 → AI 与理解」直接复用本机已登录的 AI Agent，让duz更懂你的作息与旅行见闻。', ring: 'settings' },
] as const;

interface Props {
  step: number;
  onStep(step: number): void;
  /** Skipped or done: the tour and the welcome close for good. */
  onClose(): void;
  /** The last step's way to the AI settings. */
  onAgent(): void;
}

export function SceneTour({ step, onStep, onClose, onAgent }: Props) {
  return (
    <div className="scene-tour" role="dialog" aria-label="小家新手导览">
      {/* The counter shares the title's line: a line of its own would lift a low window's card into the top bar. */}
      <div className="scene-tour-head">
        <h3 className="scene-tour-title">{TOUR[step].title}</h3>
        <span className="scene-tour-step">{step + 1} / 4</span>
      </div>
      <p className="scene-tour-body">{TOUR[step].body}</p>
      <div className="scene-tour-actions">
        {step >= 1 && (
          <button type="button" className="btn btn-ghost btn-sm" onClick={() => onStep(step - 1)}>
            上一步
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-sm" onClick={onClose}>
          跳过导览
        </button>
        {step < 3 ? (
          <button type="button" className="btn btn-primary btn-sm" onClick={() => onStep(step + 1)}>
            下一步
          </button>
        ) : (
          <>
            <button type="button" className="btn btn-secondary btn-sm" onClick={onAgent}>
              去连接本地 AI Agent
            </button>
            <button type="button" className="btn btn-primary btn-sm" onClick={onClose}>
              完成导览
            </button>
          </>
        )}
      </div>
    </div>
  );
}
