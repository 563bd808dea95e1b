// The scene's care and pet commands: each runs through the open card's `run` (or quietly
// on its own), then the scene answers with a flash, the otter's reaction and, for care,
// the relief celebration with the vitality it brought.
import type { MutableRefObject } from 'react';
import type { AwayResult } from '../away/AwayReturnCard';
import { customAmountOk, operationId, POSTURES, vitalityDelta } from '../care/rules';
import { cupAmount } from '../care/CareDialogs';
import type { CelebrationKind } from '../care/Celebration';
import { errorText } from '../lib/errors';
import { nameTooLong } from '../pet/PetDialogs';
import type { ScenePose } from '../pet/poses';
import { useApp } from '../state/AppProvider';
import type { CommandArgs, CommandName } from '../bridge/commands';
import type { CareType, Snapshot } from '../types';
import { UNDO_FLASH_MS } from './useFlashes';
import type { SceneDialogs } from './useSceneDialogs';

const CARE_FLASH = {
  eyes: '呼——望了望远处，紧绷的眼睛松快多啦！',
  movement: '咔哒…伸展完筋骨，肩膀和后背都轻快不少吧！',
};

interface SceneAnswers {
  showFlash(text: string, undo?: string | null, ms?: number): void;
  react(p: ScenePose, ms?: number): void;
  celebrate(kind: CelebrationKind, headline: string, detail: string, delta: number): void;
}

export function useCareCommands(snapRef: MutableRefObject<Snapshot>, goal: number, d: SceneDialogs, { showFlash, react, celebrate }: SceneAnswers) {
  const { invoke, toast } = useApp();
  const { run, closeDialog, busyRef, cupState, posture, nameDraft, setDialogError, setFan } = d;

  const confirm = async (types: CareType[], amountMl: number | null, extra: { note?: string } = {}) => {
    const before = snapRef.current.travel?.todayVitality;
    const r = await run('confirm_care', { types, amountMl, operationId: operationId('scene'), ...extra });
    if (!r.ok) return null;
    closeDialog();
    return { reply: r.value, delta: vitalityDelta(before, r.value) };
  };

  const drink = async () => {
    if (busyRef.current) return;
    const amount = cupAmount(cupState);
    if (cupState.customOpen && amount !== null && !customAmountOk(amount)) {
      setDialogError('杯量需在 50–2000 毫升之间');
      return;
    }
    const done = await confirm(['water'], amount);
    if (!done) return;
    showFlash(
      amount !== null ? `咕咚咕咚…帮你记下这杯 ${amount} ml 的水啦，我也跟着喝了一口！` : '记下这次喝水啦，润润嗓子真舒服～',
      done.reply?.undo?.eventId ?? null,
    );
    react('drink');
    celebrate('water', amount !== null ? `+${amount} mL 温水入账` : '已记下喝水', `今日喝水 ${done.reply?.water?.todayMl ?? 0} / ${done.reply?.water?.goalMl ?? goal} mL`, done.delta);
  };

  const careDone = async (kind: 'eyes' | 'movement') => {
    const done = await confirm([kind], null, kind === 'movement' ? { note: POSTURES[posture].text } : {});
    if (!done) return;
    showFlash(CARE_FLASH[kind], done.reply?.undo?.eventId ?? null);
    react(kind === 'eyes' ? 'gaze' : 'stretch');
    if (kind === 'eyes') celebrate('eyes', '远眺护眼已记下', '望过远处，眼睛松快多啦', done.delta);
    else celebrate('movement', '舒展活动已记下', '伸展完筋骨，肩颈轻快多啦', done.delta);
  };

  const startGuide = (kind: 'eyes' | 'movement') =>
    void run('start_guide', { careType: kind, suggestion: kind === 'movement' ? POSTURES[posture].text : null });

  const completeGuide = async () => {
    const g = snapRef.current.guide;
    if (!g) return;
    const before = snapRef.current.travel?.todayVitality;
    const r = await run('complete_guide', {});
    if (!r.ok) return;
    closeDialog();
    const eyes = g.type === 'eyes';
    showFlash(eyes ? '呼——陪你望了望远处，眼睛舒服多啦！' : '伸展完筋骨，僵住的肩颈松快多啦！', r.value?.undo?.eventId ?? null);
    react(eyes ? 'gaze' : 'stretch');
    celebrate(eyes ? 'eyes' : 'movement', eyes ? '远眺引导完成' : '舒展引导完成', eyes ? '眼睛歇了一口气' : '肩颈放松多啦', vitalityDelta(before, r.value));
  };

  const cancelGuide = async () => {
    if (!snapRef.current.guide) return;
    const r = await run('cancel_guide', {});
    if (r.ok) closeDialog();
  };

  const undo = async (eventId: string) => {
    try {
      await invoke('undo_last', { eventId });
      showFlash('没问题，刚才那条记录我帮你轻轻擦掉啦～', null, UNDO_FLASH_MS);
    } catch (err) {
      toast(errorText(err, '操作失败，请重试'), 'error');
    }
  };

  const quietAction = async (a: 'clear' | 'dnd60' | 'dnd120' | 'mute' | 'pause' | 'focus') => {
    setFan('none');
    const r = snapRef.current.runtime ?? {};
    const starting = r.manualSessionStart === null || r.manualSessionStart === undefined;
    type Quiet<C extends CommandName> = [C, CommandArgs<C>, string | null];
    const plan: Record<typeof a, Quiet<'clear_quiet_modes'> | Quiet<'set_meeting'> | Quiet<'mute_today'> | Quiet<'set_paused'> | Quiet<'set_manual_session'>> = {
      clear: ['clear_quiet_modes', {}, '已恢复温和提醒，我继续乖乖守候啦～'],
      dnd60: ['set_meeting', { meeting: true, minutes: 60 }, '已开启 1 小时勿扰，到点自动恢复～'],
      dnd120: ['set_meeting', { meeting: true, minutes: 120 }, '已开启 2 小时勿扰，专心忙你的事吧～'],
      mute: ['mute_today', {}, '今天不再主动弹出提醒啦，明天见～'],
      pause: ['set_paused', { paused: !(r.paused === true) }, null],
      focus: ['set_manual_session', { active: starting }, starting ? '桌角台灯点亮啦，开始这一段专注～' : '本次专注已收工，安心歇歇吧～'],
    };
    const [command, args, text] = plan[a];
    try {
      await invoke<CommandName>(command, args);
      if (text) showFlash(text);
    } catch {
      /* quiet-mode failures stay silent */
    }
  };

  const wish = async (yes: boolean) => {
    closeDialog();
    try {
      await invoke('wish_respond', { respond: yes });
      showFlash(yes ? '太好啦，那我们今天就把这个小愿望放在心上～' : '没关系呀，你先安心忙手头的事，我乖乖陪着你～');
    } catch (err) {
      setDialogError(errorText(err, '操作失败，请重试'));
    }
  };

  const saveName = async () => {
    if (busyRef.current) return;
    const name = nameDraft.trim();
    if (nameTooLong(name)) {
      setDialogError('昵称最多 16 个字符，请缩短一点');
      return;
    }
    const r = await run('set_nickname', { name });
    if (!r.ok) return;
    closeDialog();
    showFlash(name ? `嘿嘿，记住啦！以后你叫我「${name}」我就摇尾巴～` : '好呀，那我就继续用默认名字陪着你～');
  };

  const storeKeepsake = async () => {
    const r = await run('set_display_item', { id: null });
    if (!r.ok) return;
    closeDialog();
    showFlash('帮你妥妥收进小篮子里啦，想摆出来随时跟我说～');
  };

  const onAwayResult = (r: AwayResult) => {
    showFlash(
      r.confirmed ? '好嘞！刚才离开时顺便照顾自己的事，我都帮你写进今天的日记里啦～' : '知道啦，离开屏幕歇了一会儿，眼睛和肩膀也跟着松了口气呢～',
      r.undoEventId,
    );
    if (r.confirmed) react(r.types.includes('water') ? 'drink' : r.types.includes('eyes') ? 'gaze' : 'stretch');
  };

  return { drink, careDone, startGuide, completeGuide, cancelGuide, undo, quietAction, wish, saveName, storeKeepsake, onAwayResult };
}
