// Local data: export, import with its preview, and deleting behind a typed confirmation.
import { useState } from 'react';
import { useApp } from '../state/AppProvider';
import { errorText } from '../lib/errors';
import { formatMonthDayClock } from '../lib/dates';
import { Dialog } from '../ui/controls';
import {
  commitArgs,
  DELETE_SCOPES,
  deleteConfirmed,
  importRefusalTexts,
  isDialogCancel,
  missingChoice,
  storageCaption,
} from './dataRules';
import type { ConflictChoice, DeleteScope } from './dataRules';
import type { ImportPreview } from '../types';

type Rec = Record<string, unknown>;

export function DataSection() {
  const { snap, invoke, toast } = useApp();
  const [exporting, setExporting] = useState(false);
  const [reading, setReading] = useState(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [refusal, setRefusal] = useState<string[] | null>(null);
  const [deleting, setDeleting] = useState(false);
  const backup = ((snap as Rec | null)?.backup ?? {}) as Rec;

  const exportData = async () => {
    if (exporting) return;
    setExporting(true);
    try {
      const path = await invoke('export_data');
      toast(path ? `备份已导出：${path}` : '备份已导出', 'success');
    } catch (err) {
      if (!isDialogCancel(err)) toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      setExporting(false);
    }
  };

  const importData = async () => {
    if (reading) return;
    setReading(true);
    try {
      const reply = await invoke('import_preview');
      // A cancelled dialog answers nothing to preview.
      if (reply && typeof reply === 'object') setPreview(reply);
    } catch (err) {
      if (!isDialogCancel(err)) setRefusal(importRefusalTexts(err));
    } finally {
      setReading(false);
    }
  };

  const last = typeof backup.lastBackupAt === 'number' ? formatMonthDayClock(backup.lastBackupAt) : null;

  return (
    <div className="st-section">
      <section className="card">
        <h3 className="card-title">本地存储</h3>
        <span className="st-tag">本机私有存储</span>
        <p className="caption">数据由应用统一保存在这台电脑，不会自动上传。为防止误改影响运行，不直接开放内部文件目录。</p>
        <p className="caption">{storageCaption(backup)}</p>
      </section>

      <section className="card">
        <h3 className="card-title">备份</h3>
        <div className="setting-row-label">备份与恢复</div>
        <p className="caption">导出一份完整备份，换电脑或重置前把和duz的共同记忆妥妥收好。</p>
        <div className="st-actions">
          <button type="button" className="btn btn-primary btn-sm" disabled={exporting} onClick={() => void exportData()}>
            {exporting ? '导出中…' : '导出备份'}
          </button>
          <button type="button" className="btn btn-secondary btn-sm" disabled={reading} onClick={() => void importData()}>
            {reading ? '读取中…' : '导入备份'}
          </button>
        </div>
        <p className="caption">{last ? `最近的安全快照：${last}` : '最近的安全快照：暂无（首次导入前会自动创建）'}</p>
        <p className="caption">导入替换前会自动创建内部安全快照；如需换机或自行保存副本，请使用上方「导出备份」。</p>
      </section>

      <section className="card">
        <h3 className="card-title">删除本地数据</h3>
        <p className="caption">可以只清电脑活动、只清关怀历史，或重置全部数据；每一步都会明确列出受影响的数据类型。</p>
        <button type="button" className="btn btn-danger btn-sm" onClick={() => setDeleting(true)}>
          删除本地数据
        </button>
      </section>

      {preview && <ImportDialog preview={preview} onClose={() => setPreview(null)} />}
      {refusal && (
        <Dialog title="无法导入该备份" onClose={() => setRefusal(null)} secondary={{ label: '关闭', onClick: () => setRefusal(null) }}>
          <ul className="st-refusal">
            {refusal.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
          <p className="caption">当前数据未被修改，可以检查文件后重试。</p>
        </Dialog>
      )}
      {deleting && <DeleteDialog exporting={exporting} onExport={() => void exportData()} onClose={() => setDeleting(false)} />}
    </div>
  );
}

function ImportDialog({ preview, onClose }: { preview: ImportPreview; onClose: () => void }) {
  const { invoke, toast } = useApp();
  const [mode, setMode] = useState<'merge' | 'replace'>('merge');
  const [choices, setChoices] = useState<Record<string, ConflictChoice>>({});
  const [committing, setCommitting] = useState(false);
  const conflicts = preview.conflicts ?? [];
  const lacking = missingChoice(mode, conflicts, choices);

  const commit = async () => {
    if (committing) return;
    if (lacking) {
      toast('请先逐条处理导入冲突。', 'error');
      return;
    }
    setCommitting(true);
    try {
      await invoke('import_commit', commitArgs(mode, conflicts, choices));
      toast('导入完成，已建立可恢复快照', 'success');
      onClose();
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      setCommitting(false);
    }
  };

  return (
    <Dialog
      title="导入备份预览"
      onClose={onClose}
      primary={{ label: committing ? '导入中…' : '确认导入', disabled: committing || lacking, onClick: () => void commit() }}
      secondary={{ label: '取消，保留当前', onClick: onClose }}
      gate={lacking && <p className="field-error">还有记录未选择，暂时不能提交。</p>}
    >
      <dl className="st-preview-rows">
        <dt>导出时间</dt>
        <dd>{formatMonthDayClock(Number(preview.exportedAt))}</dd>
        <dt>关怀记录</dt>
        <dd>{preview.eventCount} 条</dd>
        <dt>新增 / 重复 / 冲突</dt>
        <dd>
          {preview.newEventCount} · {preview.duplicateEventCount} · {preview.conflictEventCount}
        </dd>
        <dt>备份中的昵称</dt>
        <dd>{preview.nickname}（合并时保留本机偏好）</dd>
      </dl>
      <div className="setting-row-label">导入方式</div>
      <div className="st-chips" role="radiogroup" aria-label="导入方式">
        {(['merge', 'replace'] as const).map((m) => (
          <label key={m} className={mode === m ? 'st-chip is-on' : 'st-chip'}>
            <input type="radio" name="import-mode" checked={mode === m} onChange={() => setMode(m)} />
            {m === 'merge' ? '合并' : '替换'}
          </label>
        ))}
      </div>
      <p className="caption">
        {mode === 'merge'
          ? '合并：同一时间、同一件事只保留一份；内容不一致时，逐条选择保留哪份。重复导入不会叠加奖励。'
          : '替换：记录、目标、收藏与成长进度会被备份替换，设置保留；替换前会先建立并校验可恢复快照。'}
      </p>
      {mode === 'merge' && conflicts.length > 0 && (
        <div className="st-conflicts">
          <p className="caption">发现 {conflicts.length} 条同一时间但内容不同的记录，请逐条选择</p>
          {conflicts.map((c, i) => (
            <div key={c.id} className="st-conflict">
              <p className="caption">这台电脑：{c.localSummary}</p>
              <p className="caption">备份文件：{c.incomingSummary}</p>
              <div className="st-chips" role="radiogroup" aria-label={`第 ${i + 1} 条记录保留哪份`}>
                {(
                  [
                    ['keepLocal', '保留这台电脑的'],
                    ['useImport', '改用备份的'],
                    ['skip', '先跳过'],
                  ] as const
                ).map(([v, label]) => (
                  <label key={v} className={choices[c.id] === v ? 'st-chip is-on' : 'st-chip'}>
                    <input type="radio" name={`conflict-${c.id}`} checked={choices[c.id] === v} onChange={() => setChoices((o) => ({ ...o, [c.id]: v }))} />
                    {label}
                  </label>
                ))}
              </div>
            </div>
          ))}
        </div>
      )}
      <p className="caption">导入失败时原有数据保持不变；提交前会自动保存并校验可恢复快照。选择跳过不会改动这台电脑上的记录。</p>
    </Dialog>
  );
}

function DeleteDialog({ exporting, onExport, onClose }: { exporting: boolean; onExport: () => void; onClose: () => void }) {
  const { invoke, toast } = useApp();
  const [scope, setScope] = useState<DeleteScope>('history');
  const [typed, setTyped] = useState('');
  const [running, setRunning] = useState(false);

  const run = async () => {
    if (running || !deleteConfirmed(typed)) return;
    setRunning(true);
    try {
      await invoke('delete_data', { scope });
      toast(DELETE_SCOPES.find((s) => s.value === scope)!.done, 'success');
      onClose();
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    } finally {
      setRunning(false);
    }
  };

  return (
    <Dialog
      title="删除本地数据"
      onClose={onClose}
      focusSecondary
      primary={{ label: running ? '删除中…' : '确认删除', dangerous: true, disabled: running || !deleteConfirmed(typed), onClick: () => void run() }}
      secondary={{ label: '保留记录', onClick: onClose }}
      gate={
        <label className="field">
          <span className="field-label">确认操作</span>
          <input type="text" placeholder="输入删除" value={typed} onChange={(e) => setTyped(e.target.value)} />
          <span className="field-helper">此操作不可撤销，输入「删除」后才能提交。</span>
        </label>
      }
    >
      <div className="st-scopes" role="radiogroup" aria-label="删除范围">
        {DELETE_SCOPES.map((s) => (
          <label key={s.value} className={scope === s.value ? 'st-radio-card is-on' : 'st-radio-card'}>
            <input type="radio" name="delete-scope" checked={scope === s.value} aria-label={s.title} onChange={() => setScope(s.value)} />
            <span className="st-radio-title">{s.title}</span>
            <span className="caption">{s.description}</span>
            {s.note && <span className="caption">{s.note}</span>}
          </label>
        ))}
      </div>
      <button type="button" className="btn btn-ghost btn-sm" disabled={exporting} onClick={onExport}>
        {exporting ? '导出中…' : '删除前可以先导出'}
      </button>
    </Dialog>
  );
}
