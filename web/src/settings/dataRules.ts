// Pure rules of the local data section: import choices, refusals and the delete scopes.
import type { ImportConflict } from '../types';

export type ConflictChoice = 'keepLocal' | 'useImport' | 'skip';
export type DeleteScope = 'activity' | 'history' | 'all';

export const DELETE_SCOPES: readonly { value: DeleteScope; title: string; description: string; note?: string; done: string }[] = [
  {
    value: 'activity',
    title: '仅清电脑活动记录',
    description: '将删除：活动分段与节奏统计、未处理的离开会话。保留：关怀记录、目标、日结、成长内容与设置。',
    done: '已清除电脑活动记录',
  },
  {
    value: 'history',
    title: '仅清关怀与电脑活动历史',
    description: '将删除：关怀记录与修订、奖励流水、电脑活动与节奏、关怀计时和今日小事。保留：目标、日结、已解锁故事/收藏、设置与昵称。',
    done: '已删除关怀历史',
  },
  {
    value: 'all',
    title: '重置全部本地数据',
    description: '将删除：关怀记录、活动、目标、日结、成长（累计活力、阶段）、故事进度、收藏与全部偏好设置（含昵称）；删除后回到首次引导。',
    // What the reset leaves behind, so that nobody believes every copy is gone.
    note: '导入前自动保存的安全副本会留在数据文件夹的 backups 文件夹中，无法读取而被另存一旁的数据文件（数据文件夹中的 tide-well.corrupt-* 文件）也会留着，它们都可以在那里手动删除。',
    done: '已重置全部本地数据',
  },
];

/** The typed confirmation, trimmed, must read exactly 删除. */
export function deleteConfirmed(typed: string): boolean {
  return typed.trim() === '删除';
}

/** Texts of an import refusal: each text of a list, or the one error text. */
/**
 * The native answers of a backup dialog the user closed: the user changed their mind,
 * so nothing is shown and nothing changes.
 */
export function isDialogCancel(err: unknown): boolean {
  const only = Array.isArray(err) && err.length === 1 ? err[0] : err;
  return only === '已取消导出' || only === '已取消导入';
}

export function importRefusalTexts(err: unknown): string[] {
  if (Array.isArray(err)) {
    const texts = err.map((t) => (typeof t === 'string' ? t : JSON.stringify(t))).filter((t) => t !== '');
    if (texts.length > 0) return texts;
  }
  if (typeof err === 'string' && err) return [err];
  if (err instanceof Error && err.message) return [err.message];
  return ['操作失败，请重试'];
}

/** In merge mode every conflict needs a choice before the commit. */
export function missingChoice(mode: 'merge' | 'replace', conflicts: readonly ImportConflict[], choices: Record<string, ConflictChoice>): boolean {
  return mode === 'merge' && conflicts.some((c) => !choices[c.id]);
}

export function commitArgs(mode: 'merge' | 'replace', conflicts: readonly ImportConflict[], choices: Record<string, ConflictChoice>) {
  return {
    mode,
    conflictChoices: mode === 'merge' ? conflicts.map((c) => ({ id: c.id, mode: choices[c.id] })) : [],
  };
}

/** Download sizes as MB with one decimal. */
export function megabytes(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** What the storage caption says: what went wrong (no space, a folder that takes no file), not always permissions. */
export function storageCaption(backup: Record<string, unknown>): string {
  if (backup.storage === 'full') return '磁盘空间已满，更改暂时无法保存，请腾出一些空间';
  if (backup.storage === 'unwritable' || backup.writable === false)
    return '数据文件夹无法写入，更改暂时无法保存，请检查这个文件夹';
  return '当前存储状态正常';
}
