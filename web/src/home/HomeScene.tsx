// The home scene: the painted meadow with the otter, the props to click, the top bar,
// the dock, the speech bubble, the care and pet speech cards, the tour and the diary
// book's frame. Every record is made by a native command; the page records nothing.
// The scene composes its concerns, each a hook of its own beside it: the passing flashes,
// the otter's presence, the cards and what opens them, the home sound, the scene clock
// and the care commands.
import { memo, useCallback, useMemo, useRef, useState } from 'react';
import { useApp, useSnapshot } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { AwayReturnCard } from '../away/AwayReturnCard';
import { ActivityDialog, CupDialog, EyesDialog } from '../care/CareDialogs';
import type { CareDialogCtx } from '../care/CareDialogs';
import { CelebrationView } from '../care/Celebration';
import { POSTURES } from '../care/rules';
import { dayKey } from '../lib/dates';
import { readStorage, writeStorage, STORAGE_KEYS } from '../lib/storage';
import { OtterActor } from '../pet/OtterActor';
import { KeepsakeDialog, NameDialog, PetDialog } from '../pet/PetDialogs';
import { KeepsakePlacing, KeepsakeReview } from '../pet/KeepsakeReview';
import { sceneLine } from '../pet/presence';
import { souvenirArt } from '../pet/souvenir';
import { profileTexts } from '../profiles/profiles';
import { Lantern } from '../rest/Lantern';
import type { GuideSession } from '../types';
import { DiaryLayer } from '../diary/DiaryEntry';
import { QuickCapture } from '../care/QuickCapture';
import { SuggestionCard } from '../care/SuggestionCard';
import { OffworkPrinter, WeeklyPrinter } from '../receipts/printers';
import {
  awayPending as awayPendingOf, cupSize, dailyGoal, dayCutoff, hintShown, offworkReached,
  quietState, rectStyle, restNudgeWanted, sceneResting, textSizeClass, ZONES,
} from './rules';
import { SceneBubble } from './SceneBubble';
import { SceneDialog } from './SceneDialog';
import { SceneTour, TOUR } from './SceneTour';
import { TicketBook } from '../receipts/TicketBook';
import { TopBar } from './TopBar';
import type { TopBarProps } from './TopBar';
import { useSceneBeat } from './beat';
import { useCareCommands } from './useCareCommands';
import { useFlashes } from './useFlashes';
import { useHomeSound } from './useHomeSound';
import { usePresence } from './usePresence';
import { useSceneClock } from './useSceneClock';
import { useSceneDialogs } from './useSceneDialogs';
import type { DialogName } from './useSceneDialogs';
import { useStable } from './useStable';
import { useSceneFit } from './useSceneFit';


export function HomeScene() {
  const snap = useSnapshot();
  const { toast, route, go, hasAvailableUpdate } = useApp();
  const live = route.page === 'life';
  const snapRef = useRef(snap);
  snapRef.current = snap;

  const [hint, setHint] = useState(() => hintShown(readStorage(STORAGE_KEYS.firstSceneHint)));
  const [restNudge, setRestNudge] = useState(() => restNudgeWanted(readStorage(STORAGE_KEYS.restPrefs)));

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
  const collection = snap.growth?.collection ?? [];
  const keepsake = snap.displayCollectionId ? collection.find((c) => c.id === snap.displayCollectionId) ?? null : null;
  const quiet = quietState(snap);

  const { flash, celebration, reaction, touchUntil, showFlash, react, celebrate, rub } = useFlashes();
  const { presence, pose, sceneText, weatherText, weather, home } = usePresence({ snap, today, awayCard, reaction, touchUntil, react });
  const d = useSceneDialogs(snap, live);
  const {
    dialog, dialogError, busy, diary, closeDiary, tickets, openTickets, closeTickets, tourStep, setTourStep, tourOn, fan, setFan,
    cupState, setCupState, posture, setPosture, nameDraft, setNameDraft, dialogRef, openerRef, dockActivity, pondRef, bookRef,
    cardOpen, dialogOpen, openDialog, closeDialog, leaveTo, openCup, openBook,
  } = d;
  const sound = useHomeSound(live, snap.settings?.desktop?.homeAmbienceVolume, toast);
  const clock = useSceneClock(!!guide, cardOpen);
  const { drink, careDone, startGuide, completeGuide, cancelGuide, undo, quietAction, wish, saveName, storeKeepsake, onAwayResult } =
    useCareCommands(snapRef, goal, d, { showFlash, react, celebrate });

  const dismissHint = useCallback(() => {
    setHint(false);
    writeStorage(STORAGE_KEYS.firstSceneHint, 'dismissed');
  }, []);

  const { stopForRest } = sound;
  const goRest = useCallback(() => {
    stopForRest();
    setRestNudge(false);
    leaveTo('rest');
  }, [leaveTo, stopForRest]);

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
            rub();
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

  const bubbleShown = !dialogOpen && !awayCard && tourStep === null;

  const relief = celebration ? ` is-relief-${celebration.kind}` : '';
  const compact = texts.showCompactStats && !dialogOpen;
  const showOffwork = offworkReached(snap.now, snap.settings?.work?.offworkHour, cutoff) && !dialogOpen && !awayCard;
  const nudgeOn = restNudge && !dialogOpen && snap.onboardingDone === true && !guide;
  const ring = tourOn && tourStep !== null ? TOUR[tourStep].ring : null;
  const sceneInert = dialogOpen || tickets.open;

  // The parts of the scene that few snapshots change are kept as they are: a snapshot
  // arrives every second and mostly moves only the clock and the meters.
  const onAmbienceOff = useStable(() => {
    sound.turnOff();
    setFan('none');
  });
  const onQuiet = useStable((a: 'clear' | 'dnd60' | 'dnd120' | 'mute' | 'pause' | 'focus') => void quietAction(a));
  const onTravel = useStable(() => leaveTo('travel'));
  const onDiary = useStable((el: HTMLElement) => openBook('home', null, el));
  const onTickets = useStable(() => openTickets());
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
  // What changes the boxes the scene fits between its bars.
  useSceneFit(
    stageRef,
    [snap.settings?.access?.fontScale, bubbleShown, hint, flash?.text, guide?.type, showOffwork, ring, nudgeText, quiet.label, sound.ambiencePlaying, sound.ambience.kind, hasAvailableUpdate].join('|'),
  );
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
          <span className="scene-label">喝杯水</span>
        </button>
        <button type="button" className="dock-item" onClick={(e) => onDialogZone('eyes', e.currentTarget)}>
          <img src={assetUrl('gaze.png') || undefined} alt="" />
          <span className="scene-label">看向远处</span>
        </button>
        <button type="button" className="dock-item" ref={dockActivity} onClick={(e) => onDialogZone('cloud', e.currentTarget)}>
          <img src={assetUrl('movement.png') || undefined} alt="" />
          <span className="scene-label">活动一下</span>
        </button>
        <button type="button" className="dock-item" onClick={onRest}>
          <img src={assetUrl('rest.png') || undefined} alt="" />
          <span className="scene-label">休息一会</span>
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
            ambience={sound.ambience}
            ambiencePlaying={sound.ambiencePlaying}
            onAmbienceKind={sound.chooseKind}
            onAmbienceOff={onAmbienceOff}
            onAmbienceVolume={sound.setVolume}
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
          {bubbleShown && (
            <SceneBubble
              snap={snap}
              nickname={nickname}
              presence={presence}
              home={home}
              flash={flash}
              guide={guide}
              clock={clock}
              hint={hint}
              weather={weather}
              weatherText={weatherText}
              sceneText={sceneText}
              onUndo={(eventId) => void undo(eventId)}
              onOpenGuide={(el) => openDialog(guide?.type === 'eyes' ? 'eyes' : 'cloud', el)}
              onTour={() => setTourStep(0)}
              onDismissHint={dismissHint}
              onConnectAgent={() => {
                dismissHint();
                leaveTo('settings', 'ai');
              }}
              onTravel={() => leaveTo('travel')}
            />
          )}
          {showOffwork && <OffworkPrinter prominent className="scene-offwork" />}
          {!dialogOpen && <AwayReturnCard variant="scene" live={live && !tickets.open} onResult={onAwayResult} />}
          {dock}
          {tourOn && tourStep !== null && (
            <SceneTour
              step={tourStep}
              onStep={setTourStep}
              onClose={() => {
                setTourStep(null);
                dismissHint();
              }}
              onAgent={() => {
                setTourStep(null);
                dismissHint();
                leaveTo('settings', 'ai');
              }}
            />
          )}
        </div>
        {celebration && <CelebrationView c={celebration} reduced={reduced} raised={diary.dialog !== 'none'} />}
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
            openTickets(no ?? null);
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
        onClose={closeTickets}
        onOpenDiary={() => {
          closeTickets();
          openBook('home');
        }}
        onGoTravel={() => {
          closeTickets();
          leaveTo('travel');
        }}
      />
    </div>
  );
}

/** The top bar again only when something it shows changed. */
const MemoTopBar = memo(TopBar, (a: TopBarProps, b: TopBarProps) =>
  (Object.keys(a) as (keyof TopBarProps)[]).every((k) =>
    k === 'quiet' || k === 'ambience' ? JSON.stringify(a[k]) === JSON.stringify(b[k]) : Object.is(a[k], b[k])),
);
