import { useCallback, useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { useApp } from '../state/AppProvider';
import type { CommandArgs, CommandName } from '../bridge/commands';
import { useDocumentVisible } from '../state/visibility';
import { assetUrl } from '../assets';
import type { AnimKind, CarePrompt, Snapshot } from '../types';
import { animKindOf, benefitOfAnim, careLabel } from '../care/vocabulary';
import { BenefitSteps, BenefitSticker } from '../care/BenefitSticker';
import { AnimatedPicture } from '../ui/AnimatedPicture';
import { holdFrames } from '../ui/animatedFrames';
import { LOOP_SIZE } from '../pet/poses';
import { AWAY_ANSWERS, awayResolveArgs, awayTexts, cupOf, isTravelling } from '../away/awayTexts';
import type { AwayAnswer } from '../away/awayTexts';
import { profileTexts } from '../profiles/profiles';
import { playFinishChime } from '../audio/chime';
import { nativeText } from '../lib/errors';
import { joinAtMark } from '../lib/joinText';
import {
  ENTER_MS,
  KIND_TEXTS,
  aiLine,
  guideErrorText,
  guideProgress,
  guideSecondsOf,
  guideTimer,
  isEveningPrompt,
  isNotePrompt,
  operationId,
  situationLine,
  waterMeter,
} from './logic';

type Phase = 'enter' | 'settle' | 'confirmed' | 'exit';

interface Confirmation {
  relief: AnimKind;
  meter: number | null;
  headline: string;
  sub: string;
  pills: string[];
}

const POSE_OF_KIND: Record<AnimKind, string> = { water: 'drink', gaze: 'gaze', movement: 'stretch' };
const CUE_ICON: Record<string, string> = { water: 'water.png', 'gaze-wave': 'gaze.png', movement: 'movement.png', away: 'rest.png' };
const ICON_OF_KIND: Record<AnimKind, string> = { water: 'water.png', gaze: 'gaze.png', movement: 'movement.png' };
const HOLD_MS = 4800;
const AWAY_IDLE_CLOSE_MS = 25_000;

function otterArt(pose: string, still: boolean): string {
  return still ? `otter-${pose}.png` : `otter-${pose}-loop.webp`;
}

const isLoop = (art: string) => art.endsWith('-loop.webp');

export function CloudSurface({ preview, silent }: { preview: boolean; silent: boolean }) {
  const { snap } = useApp();
  if (!snap) return null;
  return <Cloud snap={snap} preview={preview} silent={silent} />;
}

function Cloud({ snap, preview, silent }: { snap: Snapshot; preview: boolean; silent: boolean }) {
  const { invoke } = useApp();
  const [phase, setPhase] = useState<Phase>('enter');
  const [landed, setLanded] = useState(false);
  const [bubbleShown, setBubbleShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [snoozeOpen, setSnoozeOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirmation | null>(null);
  const [guideChosen, setGuideChosen] = useState(false);
  const [answeredAwayId, setAnsweredAwayId] = useState<string | null>(null);
  const [hover, setHover] = useState(false);
  // The end of the guide the page clock has reached ("id:endsAt"), set by a timer at its end.
  const [guideUp, setGuideUp] = useState<string | null>(null);

  const inFlight = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const snapRef = useRef(snap);
  snapRef.current = snap;
  const offsetRef = useRef(snap.now - Date.now());
  const lastPromptRef = useRef<CarePrompt | null>(null);
  const lastKeyRef = useRef('');
  const kindRef = useRef<AnimKind>('water');
  const noteRef = useRef<{ key: string; note: boolean }>({ key: '', note: false });
  const chimedRef = useRef<string | null>(null);
  const entranceToken = useRef(0);

  const settings = snap.settings ?? {};
  const reduced = settings.access?.reducedMotion === true;
  const large = (settings.access?.fontScale ?? 100) >= 150;
  const quickClose = reduced || settings.notify?.quickConfirmFeedback === true;
  const sound = settings.notify?.sound === true;
  const volume = typeof settings.notify?.volume === 'number' ? settings.notify.volume : 60;
  const cup = cupOf(snap);
  const seconds = guideSecondsOf(snap);
  const travelling = isTravelling(snap);

  // What is shown.
  const snapPrompt = preview ? null : snap.prompt ?? null;
  if (snapPrompt) lastPromptRef.current = snapPrompt;
  const prompt = preview ? null : snapPrompt ?? lastPromptRef.current;
  const guide = snap.guide ?? null;
  const live = !!guide && (guide.step === 'running' || guide.step === 'awaiting');
  const pageShown = useDocumentVisible();
  const guideView = !preview && !silent && live && (guideChosen || !snapPrompt);
  const away = snap.away;
  const awayId = away?.asked && away.inferredEventId ? away.inferredEventId : null;
  const awayNote = !preview && !silent && !snapPrompt && !guideView && !!awayId && awayId !== answeredAwayId;
  // The note answered here keeps its place while its confirmation plays.
  const answeredHere =
    !awayNote && !preview && !snapPrompt && !guideView && !!answeredAwayId && lastKeyRef.current === `away_${answeredAwayId}`;
  const awayFlag = awayNote || answeredHere;
  const awayKeyId = awayNote ? awayId : answeredHere ? answeredAwayId : null;

  let kind: AnimKind;
  if (preview) kind = snap.cloud?.preview?.action ?? 'water';
  else if (guideView && guide) kind = animKindOf(guide.type);
  else if (prompt) kind = animKindOf(prompt.recommended);
  else kind = kindRef.current;
  kindRef.current = kind;

  let key = preview
    ? snap.cloud?.preview?.id ?? ''
    : snapPrompt?.id || (awayKeyId ? `away_${awayKeyId}` : '') || lastPromptRef.current?.id || guide?.id || '';
  if (!key) key = lastKeyRef.current;
  lastKeyRef.current = key;

  const noteNow = !preview && ((awayFlag && travelling) || (!!prompt && !awayFlag && isNotePrompt(prompt, travelling)));
  if (noteRef.current.key !== key) noteRef.current = { key, note: noteNow };
  else if (noteNow) noteRef.current.note = true;
  const noteStyle = !guideView && noteRef.current.note;
  const evening = noteStyle && !awayFlag && isEveningPrompt(prompt);
  const guideBusy = !guideView && live && !!prompt && prompt.recommended !== 'water';

  const guideEnd = guide ? `${guide.id}:${guide.endsAt}` : null;
  const finished = !!guide && (guide.step === 'awaiting' || guideUp === guideEnd);

  // Actor picture.
  let actorArt: string;
  let welcome = false;
  if (confirm) actorArt = otterArt(POSE_OF_KIND[confirm.relief], reduced);
  else if (awayFlag) actorArt = 'otter-peek.png';
  else if (guideView && guide) actorArt = otterArt(guide.type === 'eyes' ? 'gaze' : 'stretch', reduced);
  else if (kind === 'gaze') {
    actorArt = 'otter-welcome.png';
    welcome = true;
  } else actorArt = otterArt(POSE_OF_KIND[kind], reduced);

  const clearTimers = useCallback(() => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
  }, []);
  const later = useCallback((ms: number, fn: () => void) => {
    timers.current.push(setTimeout(fn, ms));
  }, []);

  // Clock: page time corrected by the snapshot's now. Every snapshot re-bases the offset
  // (a whole new object arrives each time). The countdown ticks in its own element
  // (GuideCountdown); the cloud itself is drawn again only when the guide's time is up.
  const basedOn = useRef(snap);
  if (basedOn.current !== snap) {
    basedOn.current = snap;
    offsetRef.current = snap.now - Date.now();
  }
  useEffect(() => {
    if (!live || !guide || !guideEnd) return;
    const left = guide.endsAt - (Date.now() + offsetRef.current);
    if (left <= 0) {
      setGuideUp(guideEnd);
      return;
    }
    const t = setTimeout(() => setGuideUp(guideEnd), left);
    return () => clearTimeout(t);
  }, [live, guide, guideEnd, snap]);

  // Entrance on every new key, kind or away note.
  const entranceArt = useRef(actorArt);
  entranceArt.current = actorArt;
  const entranceState = useRef({ reduced, noteStyle, silent, guideView, guideChosen });
  entranceState.current = { reduced, noteStyle, silent, guideView, guideChosen };
  const guideViewBefore = useRef(false);
  useEffect(() => {
    const st = entranceState.current;
    const token = ++entranceToken.current;
    clearTimers();
    setConfirm(null);
    setError(null);
    setBusy(false);
    inFlight.current = false;
    setSnoozeOpen(false);
    const art = assetUrl(entranceArt.current);
    const loopArt = isLoop(entranceArt.current);
    const preload = () =>
      new Promise<void>((resolve) => {
        if (!art) return resolve();
        // A loop's frames, as the actor plays them (an image element would decode the
        // animated file on a decoder thread of its own).
        if (loopArt) {
          const hold = holdFrames(art);
          void hold.ready.then(() => {
            hold.release();
            resolve();
          });
          return;
        }
        if (typeof Image === 'undefined') return resolve();
        const img = new Image();
        img.src = art;
        if (typeof img.decode === 'function') img.decode().then(() => resolve(), () => resolve());
        else {
          img.onload = () => resolve();
          img.onerror = () => resolve();
        }
      });
    // The guide view opening because the user chose it here lands at once; a new prompt
    // arriving while the guide view already shows starts over like any other change.
    if (st.guideView && st.guideChosen && !guideViewBefore.current) {
      setPhase('settle');
      setLanded(true);
      setBubbleShown(!st.silent);
      void preload();
      return;
    }
    setPhase('enter');
    setLanded(false);
    setBubbleShown(false);
    setGuideChosen(false);
    if (st.reduced || st.noteStyle) {
      setPhase('settle');
      setLanded(true);
      setBubbleShown(!st.silent);
      void preload();
      return;
    }
    const timing = ENTER_MS[kind];
    void preload().then(() => {
      if (entranceToken.current !== token) return;
      later(timing.land, () => {
        setLanded(true);
        setPhase('settle');
      });
      if (!st.silent) later(timing.bubble, () => setBubbleShown(true));
    });
  }, [key, kind, awayFlag, clearTimers, later]);

  useEffect(() => {
    guideViewBefore.current = guideView;
  });

  useEffect(
    () => () => {
      entranceToken.current++;
      clearTimers();
    },
    [clearTimers],
  );

  // The finish chime, once per guide.
  useEffect(() => {
    if (!guideView || !finished || !guide) return;
    if (chimedRef.current === guide.id) return;
    chimedRef.current = guide.id;
    if (sound) playFinishChime(volume);
  }, [guideView, finished, guide, sound, volume]);

  // What the cloud showed ends with it: a confirmation left mounted in the hidden page (its
  // prompt remembered, its phase 'exit') would go on playing its sticker there for good.
  const endShown = useCallback(() => {
    lastPromptRef.current = null;
    setConfirm(null);
  }, []);

  const callClose = useCallback(() => {
    void invoke(preview ? 'cloud_preview_close' : 'cloud_close').then(endShown, () => undefined);
  }, [invoke, preview, endShown]);

  useEffect(() => {
    if (!pageShown) endShown();
  }, [pageShown, endShown]);

  const closeSurface = useCallback(() => {
    if (inFlight.current) return;
    clearTimers();
    if (awayNote && awayId) setAnsweredAwayId(awayId);
    callClose();
  }, [awayNote, awayId, callClose, clearTimers]);

  // The away note steps back by itself when left alone.
  useEffect(() => {
    if (!awayNote || !bubbleShown || confirm || busy || hover || !awayId) return;
    let inner: ReturnType<typeof setTimeout> | null = null;
    const t = setTimeout(() => {
      const close = () => {
        setAnsweredAwayId(awayId);
        callClose();
      };
      if (reduced) close();
      else {
        setPhase('exit');
        inner = setTimeout(close, 260);
      }
    }, AWAY_IDLE_CLOSE_MS);
    return () => {
      clearTimeout(t);
      if (inner) clearTimeout(inner);
    };
  }, [awayNote, bubbleShown, confirm, busy, hover, awayId, reduced, callClose]);

  const settle = (ms: number) => invoke('cloud_settle', { ms }).catch(() => undefined);

  const showConfirmation = (c: Confirmation, closeAfterQuick: boolean) => {
    setConfirm(c);
    setPhase('confirmed');
    if (sound) playFinishChime(volume);
    if (closeAfterQuick) later(1800, callClose);
    else {
      later(4150, () => setPhase('exit'));
      later(4420, callClose);
    }
  };

  const begin = () => {
    if (inFlight.current) return false;
    inFlight.current = true;
    setBusy(true);
    setError(null);
    return true;
  };
  const end = () => {
    inFlight.current = false;
    setBusy(false);
  };

  const confirmWater = async () => {
    if (!prompt || inFlight.current) return;
    begin();
    const before = snapRef.current;
    const vitalityBefore = before.travel?.todayVitality ?? 0;
    let confirmed = false;
    try {
      await settle(HOLD_MS);
      const args: CommandArgs<'confirm_care'> = { types: ['water'], amountMl: cup, operationId: operationId(), confirmation: 'manual' };
      if (prompt.id) args.eventId = `cloud_${prompt.id}`;
      const reply = await invoke('confirm_care', args);
      const gained = Math.max(0, (reply?.travel?.todayVitality ?? vitalityBefore) - vitalityBefore);
      const today = reply?.water?.todayMl ?? (before.water?.todayMl ?? 0) + cup;
      const goal = reply?.water?.goalMl ?? before.water?.goalMl ?? 2000;
      confirmed = true;
      showConfirmation(
        {
          relief: 'water',
          meter: waterMeter(today, goal),
          headline: `咕咚 · 已记下 ${cup} mL`,
          sub: '温水润开，喉咙和身体都松快啦～',
          pills: [`今日 ${today} / ${goal} mL`, gained > 0 ? `+${gained} 活力` : '已入账'],
        },
        quickClose,
      );
    } catch (err) {
      setError(nativeText(err) || '保存失败，请重试');
    } finally {
      end();
      if (!confirmed) void settle(0);
    }
  };

  const startGuide = async () => {
    if (!prompt || inFlight.current || live) return;
    begin();
    setGuideChosen(true);
    try {
      const careType = prompt.recommended ?? (kind === 'gaze' ? 'eyes' : kind);
      await invoke('start_guide', { careType });
    } catch (err) {
      setGuideChosen(false);
      setError(guideErrorText(err, '暂时进不了引导，请重试'));
    } finally {
      end();
    }
  };

  const primary = () => (kind === 'water' ? confirmWater() : startGuide());

  const finishGuide = async () => {
    if (!guide || inFlight.current) return;
    begin();
    const eyes = guide.type === 'eyes';
    const vitalityBefore = snapRef.current.travel?.todayVitality ?? 0;
    let confirmed = false;
    try {
      await settle(HOLD_MS);
      const reply = await invoke('complete_guide');
      const vitality = reply?.travel?.todayVitality;
      const gained = Math.max(0, (vitality ?? vitalityBefore) - vitalityBefore);
      confirmed = true;
      showConfirmation(
        {
          relief: eyes ? 'gaze' : 'movement',
          meter: 100,
          headline: eyes ? '远眺完成 · 已记下啦' : '舒展完成 · 已记下啦',
          sub: eyes ? '焦距放远，紧绷的眼睛松快多啦～' : '长呼一口气，僵住的肩颈沉下来啦～',
          pills: [eyes ? '已远眺' : '已舒展', gained > 0 ? `+${gained} 活力` : `今日活力 ${vitality ?? vitalityBefore}`],
        },
        quickClose,
      );
    } catch (err) {
      setError(guideErrorText(err, '保存失败，请重试'));
    } finally {
      end();
      if (!confirmed) void settle(0);
    }
  };

  const skipGuide = async () => {
    if (!begin()) return;
    setGuideChosen(false);
    try {
      await invoke('cancel_guide');
      callClose();
    } catch (err) {
      setError(nativeText(err) || '取消失败，请重试');
    } finally {
      end();
    }
  };

  const returnToGuide = () => {
    setError(null);
    setSnoozeOpen(false);
    setGuideChosen(true);
  };

  // Later choices: on success the native side hides the window, so busy stays on.
  const laterChoice = async <C extends CommandName>(command: C, args: CommandArgs<C>, fallback: string) => {
    if (!begin()) return;
    try {
      await invoke(command, args);
    } catch (err) {
      setError(nativeText(err) || fallback);
      end();
    }
  };

  const printOffwork = async () => {
    if (!begin()) return;
    try {
      await invoke('receipt_print_offwork');
      callClose();
    } catch (err) {
      setError(nativeText(err) || '暂时打不出收工小票，请重试');
    } finally {
      end();
    }
  };

  const answerAway = async (answer: AwayAnswer) => {
    const id = awayNote ? awayId : null;
    if (!id || inFlight.current) return;
    begin();
    const before = snapRef.current;
    const vitalityBefore = before.travel?.todayVitality ?? 0;
    const args = awayResolveArgs(answer, cup);
    setAnsweredAwayId(id);
    let confirmed = false;
    try {
      await settle(HOLD_MS);
      const reply = await invoke('resolve_away', { eventId: id, ...args });
      const gained = Math.max(0, (reply?.travel?.todayVitality ?? vitalityBefore) - vitalityBefore);
      const today = reply?.water?.todayMl ?? cup;
      const goal = reply?.water?.goalMl ?? before.water?.goalMl ?? 2000;
      const water = answer === 'water' || answer === 'both';
      const headline =
        answer === 'water'
          ? `咕咚 · 已记下 ${cup} mL`
          : answer === 'both'
            ? `记下啦 · ${cup} mL & 走动`
            : answer === 'movement'
              ? '记下啦 · 活动了一下'
              : '知道啦 · 歇了一会儿';
      confirmed = true;
      showConfirmation(
        {
          relief: water ? 'water' : answer === 'rest' ? 'gaze' : 'movement',
          meter: water ? waterMeter(today, goal) : 100,
          headline,
          sub: answer === 'rest' ? '离开屏幕歇会儿，眼睛和肩膀也松了口气。' : '身体舒缓了一会儿，已经妥妥记进今日日记啦～',
          pills:
            answer === 'rest'
              ? ['已好好歇息']
              : [water ? `今日 ${today} mL` : '已活动', gained > 0 ? `+${gained} 活力` : '已入账'],
        },
        reduced,
      );
    } catch (err) {
      setAnsweredAwayId(null);
      setError(nativeText(err) || '保存失败，请重试');
    } finally {
      end();
      if (!confirmed) void settle(0);
    }
  };

  // Escape closes, as the close button does.
  const closeRef = useRef(closeSurface);
  closeRef.current = closeSurface;

  // Visibility.
  const visible = preview
    ? !!snap.cloud?.preview
    : (!!snap.cloud?.active || !!snapPrompt || guideView || awayFlag || phase === 'confirmed' || phase === 'exit') &&
      (!!prompt || guideView || awayFlag || !!snap.cloud?.active);

  useEffect(() => {
    if (!visible || silent) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [visible, silent]);

  if (!visible) return null;

  const position = (preview ? snap.cloud?.preview?.position : snap.cloud?.position) ?? 'bottomRight';
  const side = position === 'topLeft' || position === 'bottomLeft' ? 'left' : 'right';
  const vertical = position.startsWith('top') ? 'top' : 'bottom';
  const texts = KIND_TEXTS[kind];
  const awayT = awayFlag ? awayTexts(snap) : null;
  const profile = profileTexts(settings.profile);

  // Main line.
  let line: string;
  if (preview) line = texts.invite;
  else if (awayT) line = awayT.line;
  else if (guideView && guide) line = finished ? '时间到啦，刚才放松好了吗？' : guideTimer(guide.endsAt, Date.now() + offsetRef.current);
  else if (noteStyle) line = prompt?.message || '忙了一阵啦，抬头望望远处歇口气吧～';
  else if (guideBusy && guide) {
    const label = careLabel(guide.type);
    line = guide.step === 'awaiting' ? `刚才的「${label}」还在等你告诉我结果呢～` : `我正在陪你「${label}」计时中…`;
  } else line = aiLine(snap, kind, key) ?? situationLine(prompt, snap.ai?.contextView?.restHint, kind) ?? texts.invite;

  const actionText = texts.action;
  const ariaTag = awayT ? '离开归来' : guideView && guide ? careLabel(guide.type) : prompt ? careLabel(prompt.recommended) || '休息' : '休息';
  let ariaLabel: string;
  if (preview) ariaLabel = `动作预览：${joinAtMark(texts.invite, '。只能关闭，不会写入记录')}`;
  else if (awayT) ariaLabel = `${awayT.speaker}：${line}`;
  else if (guideBusy) ariaLabel = `${ariaTag}提醒：${joinAtMark(line, '。可以回到引导，或稍后')}`;
  else ariaLabel = `${ariaTag}提醒：${joinAtMark(line, `。${kind === 'water' ? `我喝了 ${cup} 毫升` : actionText}，或稍后`)}`;

  const stageState = reduced ? 'reduce' : phase === 'confirmed' ? 'confirmed' : phase === 'exit' ? 'exit' : landed ? 'landed' : 'entering';

  let cue: string | null;
  if (confirm || phase === 'exit' || (guideView && guide?.type === 'eyes')) cue = null;
  else if (awayFlag) cue = 'away';
  else if (kind === 'gaze') cue = 'gaze-wave';
  else cue = kind;

  const interactive = !preview && !silent && !awayFlag && !confirm && !guideView && !noteStyle && !busy;
  const actorImg = isLoop(actorArt) ? (
    <AnimatedPicture className="c-actor-img" src={assetUrl(actorArt)} width={LOOP_SIZE} height={LOOP_SIZE} />
  ) : (
    <img className="c-actor-img" src={assetUrl(actorArt) || undefined} alt="" draggable={false} />
  );
  const actor = (
    <div className={`c-actor${welcome ? ' is-welcome' : ''}${awayFlag && !confirm ? ' is-peek' : ''}`}>
      {interactive ? (
        <button
          type="button"
          className="c-actor-btn"
          aria-label="点duz回应邀请"
          title="点duz也可以回应邀请～"
          onClick={() => void (guideBusy ? returnToGuide() : primary())}
        >
          {actorImg}
        </button>
      ) : (
        actorImg
      )}
      {cue && <img className={`c-cue c-cue-${cue}`} src={assetUrl(CUE_ICON[cue]) || undefined} alt="" aria-hidden="true" />}
    </div>
  );

  const laterChoices = (
    <div className="c-later" role="group" aria-label="稍后再叫我">
      <button type="button" className="c-chip" disabled={busy} onClick={() => void laterChoice('snooze', { minutes: 10 }, '暂时没能排期，请重试')}>10 分钟</button>
      <button type="button" className="c-chip" disabled={busy} onClick={() => void laterChoice('snooze', { minutes: 30 }, '暂时没能排期，请重试')}>30 分钟</button>
      <button type="button" className="c-chip" disabled={busy} onClick={() => void laterChoice('snooze', { minutes: 60 }, '暂时没能排期，请重试')}>1 小时</button>
      <button type="button" className="c-chip" disabled={busy} onClick={() => void laterChoice('set_meeting', { meeting: true, minutes: 60 }, '暂时没能开启勿扰，请重试')}>会议勿扰 1h</button>
      <button type="button" className="c-chip" disabled={busy} onClick={() => void laterChoice('mute_today', {}, '暂时没能静音，请重试')}>今天不再提醒</button>
      <button type="button" className="c-link" disabled={busy} onClick={() => setSnoozeOpen(false)}>返回</button>
    </div>
  );
  const laterLink = (
    <button type="button" className="c-link" disabled={busy} onClick={() => setSnoozeOpen(true)}>
      稍后再叫我
    </button>
  );
  const actionButton = (
    <button type="button" className="c-primary" disabled={busy} onClick={() => void primary()}>
      {actionText}
    </button>
  );
  const pathNote = <img className="c-path-note" src={assetUrl('prop-path-note.png') || undefined} alt="" aria-hidden="true" />;

  let content: ReactNode;
  if (confirm) {
    const benefit = benefitOfAnim(confirm.relief);
    content = (
      <div className="c-confirm" role="status" onClick={closeSurface}>
        <span className="c-seal" aria-hidden="true">✓</span>
        <p className="c-headline">{confirm.headline}</p>
        <div className="c-benefit">
          <BenefitSticker kind={benefit} reduced={reduced} />
          <p className="c-sub">{confirm.sub || '身体舒服多啦～'}</p>
        </div>
        <BenefitSteps kind={benefit} reduced={reduced} />
        {confirm.meter != null && (
          <div className="c-meter" role="img" aria-label={`${confirm.meter}%`}>
            <span className="c-meter-fill" style={{ width: `${confirm.meter}%` }} />
          </div>
        )}
        <div className="c-pills">
          {confirm.pills.map((p) => (
            <span key={p} className="c-pill">{p}</span>
          ))}
        </div>
        <p className="c-tap-hint">轻点任意处可提前关闭</p>
      </div>
    );
  } else if (awayT) {
    content = (
      <>
        <p className="c-line">{line}</p>
        {travelling && (
          <p className="c-sub">
            {awayT.sub}
            {pathNote}
          </p>
        )}
        <div className="c-away-answers" role="group" aria-label="一键记录刚才离开时做的事">
          {AWAY_ANSWERS.map((a) => (
            <button key={a.answer} type="button" className={`c-away-answer is-${a.answer}`} disabled={busy} onClick={() => void answerAway(a.answer)}>
              <img src={assetUrl(a.art) || undefined} alt="" aria-hidden="true" />
              <span>{a.label}</span>
            </button>
          ))}
          <button type="button" className="c-link c-away-both" disabled={busy} onClick={() => void answerAway('both')}>
            都做了
          </button>
        </div>
        <p className="c-hint">不点也会轻轻退回</p>
      </>
    );
  } else if (preview) {
    content = (
      <>
        <p className="c-line">{line}</p>
        <p className="c-sub">{actionText} · 不写入记录，不排期</p>
        <div className="c-actions">
          <button type="button" className="c-primary" onClick={closeSurface}>关闭预览</button>
        </div>
      </>
    );
  } else if (guideView && guide) {
    const eyes = guide.type === 'eyes';
    content = (
      <>
        {finished ? (
          <p className="c-line">{line}</p>
        ) : (
          <GuideCountdown endsAt={guide.endsAt} durationMs={guide.durationMs} offset={offsetRef} ticking={pageShown} />
        )}
        <p className="c-sub">
          {eyes ? '不用盯着屏幕，放心望望窗外吧～' : guide.suggestion || '离开键盘，轻轻转转脖子沉沉肩～'}
        </p>
        <div className="c-actions">
          {finished ? (
            <>
              <button type="button" className="c-primary" disabled={busy} onClick={() => void finishGuide()}>
                {eyes ? '记下这次远眺' : '记下这次活动'}
              </button>
              <button type="button" className="c-link" disabled={busy} onClick={() => void skipGuide()}>这次没做</button>
            </>
          ) : (
            <>
              <button type="button" className="c-primary" disabled={busy} onClick={() => void finishGuide()}>我已经做了</button>
              <button type="button" className="c-link" disabled={busy} onClick={closeSurface}>先收起，后台计时</button>
            </>
          )}
        </div>
      </>
    );
  } else if (noteStyle) {
    content = (
      <>
        <p className="c-line">{line}</p>
        <p className="c-sub">
          按你的节奏来就好。
          {pathNote}
        </p>
        {snoozeOpen ? (
          laterChoices
        ) : evening ? (
          <div className="c-actions">
            <button type="button" className="c-primary" disabled={busy} onClick={() => void printOffwork()}>{profile.eveningCta}</button>
            <button type="button" className="c-link" disabled={busy} onClick={closeSurface}>{profile.eveningSkip}</button>
          </div>
        ) : (
          <div className="c-actions">
            {actionButton}
            {laterLink}
            <button type="button" className="c-link" disabled={busy} onClick={closeSurface}>知道了</button>
          </div>
        )}
      </>
    );
  } else {
    const hint = guideBusy
      ? guide?.step === 'awaiting'
        ? '这轮引导还在等你确认；先收尾再继续。'
        : '这轮引导还没结束；等收尾后再提醒你。'
      : large
        ? texts.hintLarge(kind === 'water' ? cup : seconds)
        : texts.hint(kind === 'water' ? cup : seconds);
    content = (
      <>
        <p className="c-line">{line}</p>
        <p className="c-hint">{hint}</p>
        {snoozeOpen ? (
          laterChoices
        ) : guideBusy ? (
          <div className="c-actions">
            <button type="button" className="c-primary" disabled={busy} onClick={returnToGuide}>
              {guide?.step === 'awaiting' ? '回去确认' : '回到引导'}
            </button>
            {laterLink}
          </div>
        ) : (
          <div className="c-actions">
            {actionButton}
            {laterLink}
          </div>
        )}
      </>
    );
  }

  let head: ReactNode = null;
  if (!confirm) {
    let tag: ReactNode;
    if (preview) tag = <span className="c-tag">预览</span>;
    else if (awayT)
      tag = (
        <span className="c-tag">
          <img className="c-tag-icon" src={assetUrl('rest.png') || undefined} alt="" aria-hidden="true" />
          探头迎你回来
        </span>
      );
    else if (guideView && guide) tag = <span className="c-tag">{guide.type === 'eyes' ? '一起望向远处' : '陪你舒展筋骨'}</span>;
    else
      tag = (
        <span className="c-tag">
          <img className="c-tag-icon" src={assetUrl(ICON_OF_KIND[kind]) || undefined} alt="" aria-hidden="true" />
          {texts.tag}
        </span>
      );
    head = (
      <div className="c-head">
        {tag}
        <button type="button" className="c-close" aria-label={preview ? '关闭预览' : '收起提醒，不延后也不记录'} onClick={closeSurface}>
          ×
        </button>
      </div>
    );
  }

  const bubble = (
    <section
      className={`c-bubble ${bubbleShown ? 'bubble-in' : 'bubble-wait'}${noteStyle ? ' is-note' : ''}${awayT && !confirm ? ' is-away' : ''}${confirm ? ' is-confirmed' : ''}`}
      aria-label={ariaLabel}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onFocus={() => setHover(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHover(false);
      }}
    >
      {head}
      {content}
      {error && (
        <p className="c-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );

  const rootClass = `c-root c-side-${side} c-v-${vertical}${reduced ? ' c-reduced' : ''}`;
  const style = { '--enter-x': '72px', '--peek-x': '42px' } as React.CSSProperties;
  return (
    <div className={rootClass} data-cloud-mode={preview ? 'preview' : 'real'} style={style}>
      <div className={`c-stage ${stageState} anim-${kind}`}>
        {silent ? actor : noteStyle ? bubble : side === 'left' ? <>{actor}{bubble}</> : <>{bubble}{actor}</>}
      </div>
    </div>
  );
}

/** A running guide's time left and its bar, ticking every 250 ms while the page shows. */
function GuideCountdown({
  endsAt,
  durationMs,
  offset,
  ticking,
}: {
  endsAt: number;
  durationMs: number;
  offset: React.RefObject<number>;
  ticking: boolean;
}) {
  const [, tick] = useState(0);
  useEffect(() => {
    if (!ticking) return;
    const t = setInterval(() => tick((n) => n + 1), 250);
    return () => clearInterval(t);
  }, [ticking]);
  // Read at each draw: a snapshot drawing the cloud re-bases it at once.
  const clock = Date.now() + offset.current;
  return (
    <>
      <p className="c-line c-timer" role="timer">{guideTimer(endsAt, clock)}</p>
      <div className="c-progress" aria-hidden="true">
        <span className="c-progress-fill" style={{ width: `${guideProgress(endsAt, durationMs, clock)}%` }} />
      </div>
    </>
  );
}
