// The home scene: the painted meadow with the otter, the props to click, the top bar,
// the dock, the speech bubble, the care and pet speech cards, the tour and the diary
// book's frame. Every record is made by a native command; the page records nothing.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useApp, useSnapshot } from '../state/AppProvider';
import type { CommandArgs, CommandName, CommandReply } from '../bridge/commands';
import { assetUrl } from '../assets';
import { AmbiencePlayer } from '../audio/ambience';
import { AwayReturnCard } from '../away/AwayReturnCard';
import type { AwayResult } from '../away/AwayReturnCard';
import { ActivityDialog, CupDialog, EyesDialog } from '../care/CareDialogs';
import type { CareDialogCtx, CupState } from '../care/CareDialogs';
import { CelebrationView, CELEBRATION_MS } from '../care/Celebration';
import type { Celebration, CelebrationKind } from '../care/Celebration';
import { customAmountOk, operationId, POSTURES, vitalityDelta } from '../care/rules';
import { dayKey, formatClock } from '../lib/dates';
import { errorText } from '../lib/errors';
import { readStorage, writeStorage, STORAGE_KEYS } from '../lib/storage';
import { OtterActor } from '../pet/OtterActor';
import { KeepsakeDialog, NameDialog, nameTooLong, PetDialog } from '../pet/PetDialogs';
import { KeepsakePlacing, KeepsakeReview } from '../pet/KeepsakeReview';
import { reactionLength } from '../pet/poses';
import type { ScenePose } from '../pet/poses';
import { choosePresence, drawnPose, lifeOf, sceneLine } from '../pet/presence';
import type { Reaction } from '../pet/presence';
import { souvenirArt } from '../pet/souvenir';
import { profileTexts } from '../profiles/profiles';
import { Lantern } from '../rest/Lantern';
import { trapTab } from '../ui/controls';
import type { CareType, GuideSession, LocalWeather } from '../types';
import { DiaryLayer, useDiaryEntry } from '../diary/DiaryEntry';
import type { BookPage as DiaryPage } from '../diary/logic';
import { QuickCapture } from '../care/QuickCapture';
import { SuggestionCard } from '../care/SuggestionCard';
import { OffworkPrinter, WeeklyPrinter } from '../receipts/printers';
import {
  ambienceGain, awayPending as awayPendingOf, cupSize, dailyGoal, dayCutoff, guideTiming, hintShown, mss, offworkReached,
  parseAmbiencePref, quietState, rectStyle, restNudgeWanted, routeAction, sceneResting, textSizeClass, ZONES,
} from './rules';
import type { BookPage, HomeAmbienceKind, HomeAmbiencePref } from './rules';
import { SceneDialog } from './SceneDialog';
import { TicketBook } from '../receipts/TicketBook';
import { TopBar } from './TopBar';
import type { TopBarProps } from './TopBar';
import { useSceneBeat } from './beat';
import type { Fan } from './TopBar';

// The diary book and the stage card are the diary's own layer; these are the scene's cards.
export type DialogName = 'none' | 'pet' | 'cloud' | 'cup' | 'eyes' | 'memento' | 'name';

const DIARY_PAGE: Record<BookPage, DiaryPage> = { home: 'home', review: 'weekly', growth: 'collection', records: 'records' };

export const FLASH_MS = 8000;
export const UNDO_FLASH_MS = 2200;

interface Flash {
  id: number;
  text: string;
  undo: string | null;
}

const TOUR = [
  { title: '1/4 · 桌边喝水、远眺与活动', body: '点水杯或底部常用动作随时记录；到点时duz会从屏幕角落探头提醒你。', ring: 'cup' },
  { title: '2/4 · 日记本、七日小记与旅行', body: '翻开垫子边日记本记随笔、看七日小记；攒够今日活力就能让它去「旅行」，回来带给你真实地点小票。', ring: 'book' },
  { title: '3/4 · 暖屋 2.0：随时歇一会', body: '累了或脑子很乱时点左侧提灯进暖屋，听会儿白噪音闭眼养神 2–10 分钟，期间桌面提醒会自动静默。', ring: 'rest' },
  { title: '4/4 · 推荐：用本地 AI Agent 开启智能陪伴', body: '无需申请 API Key，点右上角「设置 → AI 与理解」直接复用本机已登录的 AI Agent，让duz更懂你的作息与旅行见闻。', ring: 'settings' },
] as const;

const CARE_FLASH = {
  eyes: '呼——望了望远处，紧绷的眼睛松快多啦！',
  movement: '咔哒…伸展完筋骨，肩膀和后背都轻快不少吧！',
};

export function HomeScene() {
  const snap = useSnapshot();
  const { invoke, toast, route, go, hasAvailableUpdate } = useApp();
  const live = route.page === 'life';
  const snapRef = useRef(snap);
  snapRef.current = snap;

  const [dialog, setDialog] = useState<DialogName>('none');
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const diary = useDiaryEntry(snap);
  const { close: closeDiary, openBook: diaryOpenBook } = diary;
  const [tickets, setTickets] = useState<{ open: boolean; no: number | null }>({ open: false, no: null });
  const [flash, setFlash] = useState<Flash | null>(null);
  const [celebration, setCelebration] = useState<Celebration | null>(null);
  const [reaction, setReaction] = useState<Reaction | null>(null);
  const [touchUntil, setTouchUntil] = useState(0);
  const [seenTrip, setSeenTrip] = useState<string | null>(null);
  const [tourStep, setTourStep] = useState<number | null>(null);
  const [hint, setHint] = useState(() => hintShown(readStorage(STORAGE_KEYS.firstSceneHint)));
  const [restNudge, setRestNudge] = useState(() => restNudgeWanted(readStorage(STORAGE_KEYS.restPrefs)));
  const [ambience, setAmbience] = useState<HomeAmbiencePref>(() => parseAmbiencePref(readStorage(STORAGE_KEYS.homeAmbience)));
  const [ambiencePlaying, setAmbiencePlaying] = useState(false);
  const [weather, setWeather] = useState<LocalWeather | null>(null);
  const [fan, setFan] = useState<Fan>('none');
  const [clock, setClock] = useState(() => Date.now());
  const [cupState, setCupState] = useState<CupState>({ amount: 250, markOnly: false, customOpen: false, customText: '' });
  const [posture, setPosture] = useState(0);
  const [nameDraft, setNameDraft] = useState('');

  const dialogRef = useRef<HTMLDivElement | null>(null);
  const openerRef = useRef<HTMLElement | null>(null);
  const focusOnReturn = useRef<HTMLElement | null>(null);
  const dockActivity = useRef<HTMLButtonElement>(null);
  const pondRef = useRef<HTMLButtonElement>(null);
  const bookRef = useRef<HTMLButtonElement>(null);
  const timers = useRef({ flash: 0, celebration: 0, reaction: 0, touch: 0 });
  const flashId = useRef(0);
  const playerRef = useRef<AmbiencePlayer | null>(null);

  // Derived values.
  const cup = cupSize(snap);
  const goal = dailyGoal(snap);
  const cutoff = dayCutoff(snap);
  const today = dayKey(snap.now, cutoff);
  const texts = profileTexts(snap.settings?.profile);
  const nickname = snap.settings?.nickname || '我的伙伴';
  const reduced = snap.settings?.access?.reducedMotion === true;
  const resting = sceneResting(snap);
  const stageRef = useRef<HTMLDivElement>(null);
  useSceneBeat(stageRef, live && !reduced && !resting);
  const awayCard = awayPendingOf(snap);
  const guide: GuideSession | null = snap.guide && (snap.guide.type === 'eyes' || snap.guide.type === 'movement') ? snap.guide : null;
  const cardOpen = dialog !== 'none';
  const dialogOpen = cardOpen || diary.dialog !== 'none';
  const life = lifeOf(snap.pet?.life, snap.now);
  const presence = choosePresence({
    journeyIdentityResolved: snap.journeyIdentityResolved,
    travelStatus: snap.travel?.active?.status,
    life,
    seenTripId: seenTrip,
    reaction,
    guide: snap.guide,
    touchUntil,
    now: Date.now(),
  });
  const pose = drawnPose(presence, awayCard);
  const { line: sceneText, weather: weatherText } = sceneLine(presence, weather);
  const home = presence.presence === 'home';
  const collection = snap.growth?.collection ?? [];
  const keepsake = snap.displayCollectionId ? collection.find((c) => c.id === snap.displayCollectionId) ?? null : null;
  const quiet = quietState(snap);

  // Timers and small operations lent to the dialogs and the book.
  useEffect(() => {
    const t = timers.current;
    return () => {
      clearTimeout(t.flash);
      clearTimeout(t.celebration);
      clearTimeout(t.reaction);
      clearTimeout(t.touch);
    };
  }, []);

  const showFlash = useCallback((text: string, undo: string | null = null, ms = FLASH_MS) => {
    const id = ++flashId.current;
    setFlash({ id, text, undo });
    clearTimeout(timers.current.flash);
    timers.current.flash = window.setTimeout(() => setFlash((f) => (f && f.id === id ? null : f)), ms);
  }, []);

  const react = useCallback((p: ScenePose, ms = reactionLength(p)) => {
    const until = Date.now() + ms;
    setReaction({ pose: p, until });
    clearTimeout(timers.current.reaction);
    timers.current.reaction = window.setTimeout(() => setReaction(null), ms + 20);
  }, []);

  const celebrate = useCallback((kind: CelebrationKind, headline: string, detail: string, delta: number) => {
    const key = Date.now();
    setCelebration({ key, kind, headline, detail, delta });
    clearTimeout(timers.current.celebration);
    timers.current.celebration = window.setTimeout(() => setCelebration((c) => (c && c.key === key ? null : c)), CELEBRATION_MS);
  }, []);

  const dismissHint = useCallback(() => {
    setHint(false);
    writeStorage(STORAGE_KEYS.firstSceneHint, 'dismissed');
  }, []);

  // Dialog mechanics.
  const openDialog = useCallback((d: DialogName, opener?: HTMLElement | null) => {
    openerRef.current = opener ?? (document.activeElement as HTMLElement | null);
    setDialogError(null);
    setFan('none');
    closeDiary(false);
    setDialog(d);
  }, [closeDiary]);

  const closeDialog = useCallback((restore = true) => {
    setDialog('none');
    setDialogError(null);
    if (!restore) return;
    const back = openerRef.current;
    requestAnimationFrame(() => {
      const el = back && back.isConnected ? back : dockActivity.current ?? pondRef.current ?? bookRef.current;
      el?.focus();
    });
  }, []);

  /** Closes without restoring focus and remembers what to focus when the route comes back to the scene. */
  const leaveTo = useCallback(
    (page: string, param?: string | null, focusLater?: HTMLElement | null) => {
      focusOnReturn.current = focusLater ?? null;
      closeDialog(false);
      closeDiary(false);
      go(page, param);
    },
    [closeDialog, closeDiary, go],
  );

  const closeDiaryRef = useRef(closeDiary);
  closeDiaryRef.current = closeDiary;
  useEffect(() => {
    if (live) {
      const el = focusOnReturn.current;
      focusOnReturn.current = null;
      if (el) requestAnimationFrame(() => el.isConnected && el.focus());
    } else {
      setDialog('none');
      setFan('none');
      closeDiaryRef.current(false);
    }
  }, [live]);

  const openCup = useCallback(
    (opener?: HTMLElement | null) => {
      setCupState({ amount: cupSize(snapRef.current), markOnly: false, customOpen: false, customText: '' });
      openDialog('cup', opener);
    },
    [openDialog],
  );

  const openBook = useCallback(
    (page: BookPage, rec: string | null = null, opener?: HTMLElement | null) => {
      setDialog('none');
      setFan('none');
      diaryOpenBook(DIARY_PAGE[page], opener ?? null, rec);
    },
    [diaryOpenBook],
  );

  // The home sound.
  const player = () => (playerRef.current ??= new AmbiencePlayer());
  const saveAmbience = (next: HomeAmbiencePref) => {
    setAmbience(next);
    writeStorage(STORAGE_KEYS.homeAmbience, JSON.stringify(next));
  };
  const ambienceOn = ambience.enabled && live;
  const desktopVolume = snap.settings?.desktop?.homeAmbienceVolume;
  useEffect(() => {
    const p = player();
    if (ambienceOn) {
      p.start(ambience.kind, {
        volume: ambienceGain(ambience.volume, desktopVolume),
        onUnavailable: () => {
          setAmbiencePlaying(false);
          setAmbience((cur) => {
            const next = { ...cur, enabled: false };
            writeStorage(STORAGE_KEYS.homeAmbience, JSON.stringify(next));
            return next;
          });
          toast('环境音暂时不可用', 'info');
        },
      });
      setAmbiencePlaying(true);
    } else if (p.isPlaying) {
      p.stop(live ? 360 : 380);
      setAmbiencePlaying(false);
    } else setAmbiencePlaying(false);
    // The volume is applied directly by the slider; only these switches restart the sound.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ambienceOn, ambience.kind]);
  useEffect(() => () => playerRef.current?.stop(300), []);

  const goRest = useCallback(() => {
    playerRef.current?.stop(360);
    setAmbiencePlaying(false);
    setRestNudge(false);
    leaveTo('rest');
  }, [leaveTo]);

  // Scene clock: every 15 s with a dialog, every 400 ms with a guide.
  const hasGuide = !!guide;
  useEffect(() => {
    const ms = hasGuide ? 400 : cardOpen ? 15_000 : 0;
    setClock(Date.now());
    if (!ms) return;
    const t = setInterval(() => setClock(Date.now()), ms);
    return () => clearInterval(t);
  }, [hasGuide, cardOpen]);

  // Commands keyed to their fields, never to the snapshot object.
  const userCity = snap.settings?.userCity ?? null;
  const homeCity = snap.travel?.home?.city ?? null;
  useEffect(() => {
    let alive = true;
    invoke('get_local_weather')
      .then((w) => alive && setWeather(w && typeof w === 'object' ? w : null))
      .catch(() => alive && setWeather(null));
    return () => {
      alive = false;
    };
  }, [invoke, userCity, homeCity]);

  const resolvedSent = useRef(false);
  const identityResolved = snap.journeyIdentityResolved;
  useEffect(() => {
    if (identityResolved !== false || resolvedSent.current) return;
    resolvedSent.current = true;
    invoke('journey_resolve').catch(() => undefined);
  }, [identityResolved, invoke]);

  const ambientAsked = useRef(new Set<string>());
  const aiReady = snap.ai?.ready === true;
  const ambientCopy = snap.settings?.ai?.features?.ambientCopy === true;
  const ambientDate = snap.ai?.ambientCache?.date ?? null;
  useEffect(() => {
    if (!aiReady || !ambientCopy || ambientDate === today || ambientAsked.current.has(today)) return;
    ambientAsked.current.add(today);
    invoke('ai_refresh_ambient', { weather: null }).catch(() => undefined);
  }, [aiReady, ambientCopy, ambientDate, today, invoke]);

  const returnedTrip = life.lastReturnedTripId;
  const seenRef = useRef<string | null>(null);
  useEffect(() => {
    if (!returnedTrip || returnedTrip === seenRef.current) return;
    seenRef.current = returnedTrip;
    setSeenTrip(returnedTrip);
    react('return', 5208);
  }, [returnedTrip, react]);

  // Route parameters.
  // Acted on when the page or the parameter changes, never again for the same pair.
  const param = live ? route.param ?? null : null;
  const onParam = useRef<(p: string | null) => void>(() => undefined);
  onParam.current = (p) => {
    const a = routeAction(p);
    if (!a) return;
    if (a.kind === 'book') openBook(a.page, a.recordId ?? null);
    else if (a.kind === 'tickets') {
      closeDialog(false);
      closeDiary(false);
      setTickets({ open: true, no: null });
    } else if (a.dialog === 'cup') openCup();
    else openDialog(a.dialog);
  };
  useEffect(() => {
    onParam.current(param);
  }, [live, param]);

  // Keys: the scene's dialog first, then the tour card. A shared dialog above handles
  // its keys before these run; the away card handles its own Escape.
  const tourOn = tourStep !== null && !dialogOpen;
  useEffect(() => {
    if (!live) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (cardOpen) {
        if (e.key === 'Escape') {
          e.preventDefault();
          closeDialog();
        } else if (e.key === 'Tab' && dialogRef.current) trapTab(e, dialogRef.current);
      } else if (tourOn && e.key === 'Escape') {
        e.preventDefault();
        setTourStep(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [live, cardOpen, tourOn, closeDialog]);

  // Care commands.
  const run = async <C extends CommandName>(command: C, args: CommandArgs<C>): Promise<{ ok: true; value: CommandReply<C> } | { ok: false }> => {
    if (busyRef.current) return { ok: false };
    busyRef.current = true;
    setBusy(true);
    setDialogError(null);
    try {
      return { ok: true, value: await invoke(command, args) };
    } catch (err) {
      setDialogError(errorText(err, '保存失败，请重试'));
      return { ok: false };
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const confirm = async (types: CareType[], amountMl: number | null, extra: { note?: string } = {}) => {
    const before = snapRef.current.travel?.todayVitality;
    const r = await run('confirm_care', { types, amountMl, operationId: operationId('scene'), ...extra });
    if (!r.ok) return null;
    closeDialog();
    return { reply: r.value, delta: vitalityDelta(before, r.value) };
  };

  const drink = async () => {
    if (busyRef.current) return;
    let amount: number | null = cupState.markOnly ? null : cupState.amount;
    if (cupState.customOpen && !cupState.markOnly) {
      const v = cupState.customText.trim() === '' ? NaN : Number(cupState.customText);
      if (!customAmountOk(v)) {
        setDialogError('杯量需在 50–2000 毫升之间');
        return;
      }
      amount = v;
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

  const captureHost = useMemo(() => ({ flash: (text: string) => showFlash(text), goRest }), [showFlash, goRest]);

  // Rendering.
  const ctx: CareDialogCtx = {
    snap,
    clock: Math.max(clock, 0),
    busy,
    home,
    cup,
    goal,
    guideSeconds: snap.settings?.guideSeconds ?? 20,
    close: () => closeDialog(),
  };
  const careClock = Math.max(snap.now, clock);
  const eyesGuide = guide?.type === 'eyes' ? guide : null;
  const moveGuide = guide?.type === 'movement' ? guide : null;

  let card: React.ReactNode = null;
  if (dialog === 'cup') {
    card = (
      <SceneDialog label="杯旁邀请" className="scene-card-cup" error={dialogError} dialogRef={dialogRef}>
        <CupDialog ctx={{ ...ctx, clock: careClock }} state={cupState} setState={setCupState} onDrink={() => void drink()} />
      </SceneDialog>
    );
  } else if (dialog === 'eyes') {
    card = (
      <SceneDialog label="看远处" className="scene-card-eyes" error={dialogError} dialogRef={dialogRef} viewKey={eyesGuide ? 'guide' : 'idle'}>
        <EyesDialog
          ctx={{ ...ctx, clock: eyesGuide ? clock : careClock }}
          guide={eyesGuide}
          onStart={() => startGuide('eyes')}
          onDone={() => void careDone('eyes')}
          onComplete={() => void completeGuide()}
          onCancel={() => void cancelGuide()}
        />
      </SceneDialog>
    );
  } else if (dialog === 'cloud') {
    card = (
      <SceneDialog label="活动一下" className="scene-card-move" error={dialogError} dialogRef={dialogRef} viewKey={moveGuide ? 'guide' : 'idle'}>
        <ActivityDialog
          ctx={{ ...ctx, clock: moveGuide ? clock : careClock }}
          guide={moveGuide}
          postureIndex={posture}
          onNext={() => setPosture((i) => (i + 1) % POSTURES.length)}
          onStart={() => startGuide('movement')}
          onDone={() => void careDone('movement')}
          onComplete={() => void completeGuide()}
          onCancel={() => void cancelGuide()}
        />
      </SceneDialog>
    );
  } else if (dialog === 'pet') {
    const wishText = home && snap.pet?.wishDate === today && (snap.pet?.wishAnswered ?? null) === null ? snap.ai?.ambientCache?.wish || snap.pet?.wish || null : null;
    card = (
      <SceneDialog label="和duz说句话" className="scene-card-pet" error={dialogError} dialogRef={dialogRef}>
        <PetDialog
          nickname={nickname}
          away={!home}
          weatherLine={home ? sceneLine({ ...presence, source: 'daily' }, weather).weather : null}
          wish={wishText}
          busy={busy}
          onWish={(yes) => void wish(yes)}
          onRub={() => {
            dismissHint();
            const until = Date.now() + 3400;
            setTouchUntil(until);
            clearTimeout(timers.current.touch);
            timers.current.touch = window.setTimeout(() => setTouchUntil(0), 3420);
            closeDialog(false);
          }}
          onDiary={() => {
            closeDialog(false);
            openBook('home', null, openerRef.current);
          }}
          onLeave={() => leaveTo('away', null, dockActivity.current)}
        />
      </SceneDialog>
    );
  } else if (dialog === 'name') {
    card = (
      <SceneDialog label="叫它的名字" className="scene-card-name" error={dialogError} dialogRef={dialogRef}>
        <NameDialog nickname={nickname} value={nameDraft} setValue={setNameDraft} busy={busy} onSave={() => void saveName()} onCancel={() => closeDialog()} />
      </SceneDialog>
    );
  } else if (dialog === 'memento' && keepsake) {
    card = (
      <SceneDialog label={keepsake.title ?? '垫边的小物'} className="scene-card-memento" error={dialogError} dialogRef={dialogRef}>
        <KeepsakeDialog item={keepsake} snap={snap} nickname={nickname} busy={busy} onKeep={() => closeDialog()} onStore={() => void storeKeepsake()} />
      </SceneDialog>
    );
  }

  // The speech bubble's content, first match.
  let bubble: React.ReactNode = null;
  const bubbleShown = !dialogOpen && !awayCard && tourStep === null;
  const title = `${nickname} · ${presence.title}`;
  let bubbleMods = '';
  if (bubbleShown) {
    if (flash) {
      bubbleMods = 'is-flash';
      bubble = (
        <>
          <div className="scene-bubble-head">
            <strong>{nickname}</strong>
            <span className="scene-bubble-badge">已记下</span>
          </div>
          <p className="scene-bubble-body">“{flash.text}”</p>
          {flash.undo && (
            <button type="button" className="scene-link scene-undo" onClick={() => void undo(flash.undo!)}>
              记错了？撤回
            </button>
          )}
        </>
      );
    } else if (guide) {
      const t = guideTiming(guide, clock);
      const word = guide.type === 'eyes' ? '远眺' : '活动';
      bubbleMods = 'is-timer';
      bubble = (
        <>
          <div className="scene-bubble-head">
            <strong>{`${nickname} · 陪你${word}中`}</strong>
          </div>
          <p className="scene-bubble-body">
            {t.ready ? `“呼——${word}时间到啦！刚才有好好让身体放松一下吗？”` : `“正在陪你${word}（${mss(t.left)}）…先别看屏幕里的我，安心放松～”`}
          </p>
          <button
            type="button"
            className="scene-link"
            aria-label={t.ready ? undefined : `${word}计时中，展开`}
            onClick={(e) => openDialog(guide.type === 'eyes' ? 'eyes' : 'cloud', e.currentTarget)}
          >
            {t.ready ? '来确认一下 →' : '展开计时 →'}
          </button>
        </>
      );
    } else if (hint && snap.onboardingDone === true) {
      bubbleMods = 'is-welcome';
      bubble = (
        <>
          <div className="scene-bubble-head">
            <strong>{title}</strong>
            <button type="button" className="scene-bubble-close" aria-label="关闭开始提示" onClick={dismissHint}>
              ×
            </button>
          </div>
          <p className="scene-bubble-body">“刚坐下开忙吗？渴了就碰碰右边木桩上的水杯，垫子边的日记本随时能翻开，累了就去左边提灯下歇会儿～”</p>
          <div className="scene-bubble-actions">
            <button type="button" className="scene-link" onClick={() => setTourStep(0)}>
              4 步认识小家 →
            </button>
            {snap.ai?.ready !== true && (
              <button
                type="button"
                className="scene-link"
                onClick={() => {
                  dismissHint();
                  leaveTo('settings', 'ai');
                }}
              >
                连本地 Agent →
              </button>
            )}
          </div>
        </>
      );
    } else {
      const weatherPill = !!weatherText && !!weather;
      if (weatherPill) bubbleMods = 'has-weather';
      const trip = !home && snap.travel?.active;
      bubble = (
        <>
          <div className="scene-bubble-head">
            <strong>{title}</strong>
            {weatherPill && weather && (
              <span className="scene-weather-pill" aria-label={`${weather.city ?? ''} ${weather.label ?? ''} ${Math.round(weather.tempC ?? 0)}度`}>
                {`${(weather.city ?? '').replace(/市$/, '')} · ${weather.label ?? ''} ${Math.round(weather.tempC ?? 0)}°C`}
              </span>
            )}
          </div>
          {trip ? (
            <>
              <p className="scene-bubble-body">{`“${presence.line}（预计 ${formatClock(trip.endsAt ?? snap.now)} 回来）”`}</p>
              <button type="button" className="scene-link" onClick={() => leaveTo('travel')}>
                去看看旅途 →
              </button>
            </>
          ) : (
            <p className="scene-bubble-body">“{sceneText}”</p>
          )}
        </>
      );
    }
  }
  if (!home) bubbleMods = `${bubbleMods} is-away-note`.trim();

  const relief = celebration ? ` is-relief-${celebration.kind}` : '';
  const compact = texts.showCompactStats && !dialogOpen;
  const showOffwork = offworkReached(snap.now, snap.settings?.work?.offworkHour, cutoff) && !dialogOpen && !awayCard;
  const nudgeOn = restNudge && !dialogOpen && snap.onboardingDone === true && !guide;
  const ring = tourOn && tourStep !== null ? TOUR[tourStep].ring : null;
  const sceneInert = dialogOpen || tickets.open;

  // The parts of the scene that few snapshots change are kept as they are: a snapshot
  // arrives every second and mostly moves only the clock and the meters.
  const onAmbienceKind = useStable((kind: HomeAmbienceKind) => {
    if (ambiencePlaying && ambience.kind === kind) {
      saveAmbience({ ...ambience, enabled: false });
    } else saveAmbience({ ...ambience, kind, enabled: true });
  });
  const onAmbienceOff = useStable(() => {
    saveAmbience({ ...ambience, enabled: false });
    setFan('none');
  });
  const onAmbienceVolume = useStable((v: number) => {
    const vol = Math.min(100, Math.max(0, Math.round(v)));
    saveAmbience({ ...ambience, volume: vol });
    playerRef.current?.setVolume(Math.max(0.02, vol / 100), 0.05);
  });
  const onQuiet = useStable((a: 'clear' | 'dnd60' | 'dnd120' | 'mute' | 'pause' | 'focus') => void quietAction(a));
  const onTravel = useStable(() => leaveTo('travel'));
  const onDiary = useStable((el: HTMLElement) => openBook('home', null, el));
  const onTickets = useStable(() => setTickets({ open: true, no: null }));
  const onSettings = useStable(() => go('settings', hasAvailableUpdate ? 'about' : null));
  const onCupZone = useStable((el: HTMLElement) => {
    dismissHint();
    openCup(el);
  });
  const onDialogZone = useStable((d: DialogName, el: HTMLElement) => openDialog(d, el));
  const onBookZone = useStable((el: HTMLElement) => openBook('home', null, el));
  const onRest = useStable(() => goRest());

  const drinkHidden = pose === 'drink';
  const keepsakeArt = keepsake ? souvenirArt(keepsake.id) : null;
  const keepsakeTitle = keepsake ? keepsake.title ?? '' : null;
  const layers = useMemo(
    () => (
      <div className="life-layers" aria-hidden="true">
        <img className="life-layer life-day" src={assetUrl('woodland.webp') || undefined} alt="" />
        <img className="life-layer life-night" src={assetUrl('woodland-night.webp') || undefined} alt="" />
        <img className="life-layer life-nook" src={assetUrl('rest-nook.webp') || undefined} alt="" />
        <img className="life-layer life-nook-lit" src={assetUrl('rest-nook-lit.webp') || undefined} alt="" />
        <i className="life-layer life-halo" />
        <img className="life-layer life-notebook" src={assetUrl('notebook.webp') || undefined} alt="" />
        <img
          className="life-layer life-cup"
          src={assetUrl('water-cup.webp') || undefined}
          alt=""
          style={drinkHidden ? { visibility: 'hidden' } : undefined}
        />
        <i className="life-butterfly-trail" />
        <img className="life-butterfly" src={assetUrl('butterfly.png') || undefined} alt="" />
        {keepsakeTitle !== null && (
          <span className="life-keepsake" style={rectStyle(ZONES.memento)}>
            {keepsakeArt ? <img src={assetUrl(keepsakeArt) || undefined} alt="" /> : null}
          </span>
        )}
      </div>
    ),
    [drinkHidden, keepsakeArt, keepsakeTitle],
  );
  const otterStill = reduced || !live || resting;
  const otter = useMemo(
    () => pose && <OtterActor pose={pose} reduced={otterStill} onTouch={(el) => onDialogZone('pet', el)} />,
    [pose, otterStill, onDialogZone],
  );
  const nudgeText = nudgeOn ? texts.restNookNudge : null;
  const zones = useMemo(
    () => (
      <>
        <button
          type="button"
          className={`scene-hit scene-hit-cup${ring === 'cup' ? ' is-tour-ring' : ''}`}
          style={rectStyle(ZONES.cup)}
          aria-label={`记录喝水，按我的杯子 ${cup} 毫升`}
          onClick={(e) => onCupZone(e.currentTarget)}
        >
          <span className="scene-hit-label">记一杯水</span>
        </button>
        <button
          type="button"
          ref={pondRef}
          className="scene-hit scene-hit-pond"
          style={rectStyle(ZONES.pond)}
          aria-label={home ? '和duz一起看远处' : '看一会儿远处'}
          onClick={(e) => onDialogZone('eyes', e.currentTarget)}
        >
          <span className="scene-hit-label">看看远处</span>
        </button>
        <button
          type="button"
          ref={bookRef}
          className={`scene-hit scene-hit-book${ring === 'book' ? ' is-tour-ring' : ''}`}
          style={rectStyle(ZONES.book)}
          aria-label="翻翻小册"
          onClick={(e) => onBookZone(e.currentTarget)}
        >
          <span className="scene-hit-label">翻开日记本</span>
        </button>
        <Lantern label={texts.restNookLabel} nudge={nudgeText} ringed={ring === 'rest'} onOpen={onRest} />
        {keepsakeTitle !== null && (
          <button
            type="button"
            className="scene-hit scene-hit-memento"
            style={rectStyle(ZONES.memento)}
            aria-label={`看看${keepsakeTitle}`}
            onClick={(e) => onDialogZone('memento', e.currentTarget)}
          >
            <span className="scene-hit-label">摸一摸</span>
          </button>
        )}
      </>
    ),
    [ring, cup, home, texts.restNookLabel, nudgeText, keepsakeTitle, onCupZone, onDialogZone, onBookZone, onRest],
  );
  const dock = useMemo(
    () => (
      <nav className="dock-bar" aria-label="常用动作">
        <button type="button" className="dock-item" onClick={(e) => onCupZone(e.currentTarget)}>
          <img src={assetUrl('water.png') || undefined} alt="" />
          <span>喝杯水</span>
        </button>
        <button type="button" className="dock-item" onClick={(e) => onDialogZone('eyes', e.currentTarget)}>
          <img src={assetUrl('gaze.png') || undefined} alt="" />
          <span>看向远处</span>
        </button>
        <button type="button" className="dock-item" ref={dockActivity} onClick={(e) => onDialogZone('cloud', e.currentTarget)}>
          <img src={assetUrl('movement.png') || undefined} alt="" />
          <span>活动一下</span>
        </button>
        <button type="button" className="dock-item" onClick={onRest}>
          <img src={assetUrl('rest.png') || undefined} alt="" />
          <span>休息一会</span>
        </button>
      </nav>
    ),
    [onCupZone, onDialogZone, onRest],
  );

  return (
    <div className={`scene-root ${textSizeClass(snap.settings?.access?.fontScale)}`.trim()}>
      <div className={`scene-stage${relief}${resting ? ' is-resting' : ''}`} ref={stageRef}>
        <div className="scene-frame" inert={sceneInert}>
          {layers}
          {otter}
          {zones}
          <MemoTopBar
            fan={fan}
            setFan={setFan}
            ambience={ambience}
            ambiencePlaying={ambiencePlaying}
            onAmbienceKind={onAmbienceKind}
            onAmbienceOff={onAmbienceOff}
            onAmbienceVolume={onAmbienceVolume}
            quiet={quiet}
            paused={snap.runtime?.paused === true}
            manualMode={snap.settings?.work?.mode === 'manual'}
            manualRunning={snap.runtime?.manualSessionStart !== null && snap.runtime?.manualSessionStart !== undefined}
            onQuiet={onQuiet}
            updateDot={hasAvailableUpdate}
            settingsRinged={ring === 'settings'}
            onTravel={onTravel}
            onDiary={onDiary}
            onTickets={onTickets}
            onSettings={onSettings}
          />
          {compact && (
            <div className="scene-compact-stats" role="status" aria-label="今日喝水与专注进度">
              <span>💧 今日饮水 {snap.water?.todayMl ?? 0} / {goal} mL</span>
              <span>⏱️ 连续专注 {Math.round((snap.rhythm?.currentStreakMs ?? 0) / 60_000)} 分钟</span>
            </div>
          )}
          {bubble && (
            <div className={`scene-status scene-comic-murmur ${bubbleMods}`.trim()} aria-live="polite">
              {bubble}
            </div>
          )}
          {showOffwork && <OffworkPrinter prominent className="scene-offwork" />}
          {!dialogOpen && <AwayReturnCard variant="scene" live={live && !tickets.open} onResult={onAwayResult} />}
          {dock}
          {tourOn && tourStep !== null && (
            <div className="scene-tour" role="dialog" aria-label="小家新手导览">
              <span className="scene-tour-step">{tourStep + 1} / 4</span>
              <h3 className="scene-tour-title">{TOUR[tourStep].title}</h3>
              <p className="scene-tour-body">{TOUR[tourStep].body}</p>
              <div className="scene-tour-actions">
                {tourStep >= 1 && (
                  <button type="button" className="btn btn-ghost btn-sm" onClick={() => setTourStep(tourStep - 1)}>
                    上一步
                  </button>
                )}
                <button
                  type="button"
                  className="btn btn-ghost btn-sm"
                  onClick={() => {
                    setTourStep(null);
                    dismissHint();
                  }}
                >
                  跳过导览
                </button>
                {tourStep < 3 ? (
                  <button type="button" className="btn btn-primary btn-sm" onClick={() => setTourStep(tourStep + 1)}>
                    下一步
                  </button>
                ) : (
                  <>
                    <button
                      type="button"
                      className="btn btn-secondary btn-sm"
                      onClick={() => {
                        setTourStep(null);
                        dismissHint();
                        leaveTo('settings', 'ai');
                      }}
                    >
                      去连接本地 AI Agent
                    </button>
                    <button
                      type="button"
                      className="btn btn-primary btn-sm"
                      onClick={() => {
                        setTourStep(null);
                        dismissHint();
                      }}
                    >
                      完成导览
                    </button>
                  </>
                )}
              </div>
            </div>
          )}
        </div>
        {celebration && <CelebrationView c={celebration} reduced={reduced} />}
        {cardOpen && (
          <>
            <div className="scene-card-dismiss" onPointerDown={() => closeDialog()} />
            {card}
          </>
        )}
      </div>
      <DiaryLayer
        entry={diary}
        snap={snap}
        host={{
          flash: (text) => showFlash(text),
          goTravel: () => leaveTo('travel'),
          goSettingsData: () => leaveTo('settings', 'data'),
          openTickets: (no) => {
            closeDiary(false);
            setTickets({ open: true, no: no ?? null });
          },
          openNameDialog: () => {
            const from = document.activeElement as HTMLElement | null;
            closeDiary(false);
            setNameDraft(snapRef.current.settings?.nickname || '');
            openDialog('name', from);
          },
          celebrate: (c) => celebrate('combo', c.headline, c.detail, c.gain),
          quickCapture: <QuickCapture scene={captureHost} />,
          suggestionCard: <SuggestionCard flash={(text) => showFlash(text)} onManage={() => leaveTo('settings', 'ai')} />,
          offworkPrinter: (prominent) => <OffworkPrinter prominent={prominent} compact={!prominent} />,
          weeklyPrinter: (weekStart) => <WeeklyPrinter weekStart={weekStart} />,
          keepsakeReview: (item) => <KeepsakeReview item={item} snap={snap} nickname={nickname} />,
          keepsakePlacing: (item) => (
            <KeepsakePlacing
              key={item.id}
              item={item}
              snap={snap}
              onPlaced={(text) => {
                closeDiary(true);
                showFlash(text);
              }}
            />
          ),
        }}
      />
      <TicketBook
        open={tickets.open}
        initialReceiptNo={tickets.no}
        onClose={() => setTickets({ open: false, no: null })}
        onOpenDiary={() => {
          setTickets({ open: false, no: null });
          openBook('home');
        }}
        onGoTravel={() => {
          setTickets({ open: false, no: null });
          leaveTo('travel');
        }}
      />
    </div>
  );
}

/** A function that keeps one identity and always calls the latest `fn` (for memoised children). */
function useStable<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current(...args), []);
}

/** The top bar again only when something it shows changed. */
const MemoTopBar = memo(TopBar, (a: TopBarProps, b: TopBarProps) =>
  (Object.keys(a) as (keyof TopBarProps)[]).every((k) =>
    k === 'quiet' || k === 'ambience' ? JSON.stringify(a[k]) === JSON.stringify(b[k]) : Object.is(a[k], b[k])),
);
