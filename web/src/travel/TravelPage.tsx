// The travel page: the otter by the wooden bridge, the home it starts from, the trip while
// it is out and the receipt when it is back. Every change is a native command; the page
// redraws from the snapshot that follows.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp, useSnapshot } from '../state/AppProvider';
import { assetUrl } from '../assets';
import { PosePicture } from '../pet/PosePicture';
import { profileTexts } from '../profiles/profiles';
import { TicketBook } from '../receipts/TicketBook';
import type { HomeFix, TripReceipt } from '../types';
import { DeparturePanel, OriginPanel, TripPanel } from './Panels';
import {
  CLOCK_MS,
  PRINT_MS,
  TEAR_MS,
  TRANSIT,
  checkHomeForm,
  chosenHint,
  commandText,
  escapeStep,
  fix2,
  phaseFace,
  formFromHome,
  initialForm,
  locatedHint,
  locatedSource,
  receiptPopup,
  resultSource,
  speechLine,
  stageRow,
  tripNeed,
  tripPhase,
} from './rules';
import type { CityStamp, HomeForm, TransitState } from './rules';
import { SouvenirBox } from './SouvenirBox';
import { TravelReceipt } from './TravelReceipt';
import './travel.css';

type Timer = ReturnType<typeof setTimeout>;

export function TravelPage() {
  const snap = useSnapshot();
  const { invoke, toast, go } = useApp();
  const travel = snap.travel ?? {};
  const home = travel.home ?? null;
  const active = travel.active ?? null;
  const receipts = travel.receipts ?? [];
  const collectibles = travel.collectibles ?? [];
  const nickname = snap.settings?.nickname || '我的伙伴';
  const reduced = snap.settings?.access?.reducedMotion === true;
  const todayVitality = Number(travel.todayVitality) || 0;
  const row = stageRow(travel.stage);
  const need = tripNeed(receipts.length);

  // The page clock. It moves the page only when what the trip shows changes (its bar by
  // a percent, its minutes left, its stage): the whole page drawn every second while a
  // trip ran, or none, did nothing but churn the page's heap.
  const [now, setNow] = useState(() => Date.now());
  const activeRef = useRef(active);
  activeRef.current = active;
  const tripKey = active ? `${active.id}:${active.startedAt}:${active.endsAt}` : null;
  useEffect(() => {
    setNow(Date.now());
    if (!tripKey) return;
    const t = setInterval(
      () => setNow((was) => {
        const next = Date.now();
        return phaseFace(tripPhase(activeRef.current, was)) === phaseFace(tripPhase(activeRef.current, next)) ? was : next;
      }),
      CLOCK_MS,
    );
    return () => clearInterval(t);
  }, [tripKey]);
  const phase = tripPhase(active, now);

  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [form, setForm] = useState<HomeForm>(() => initialForm(home, snap.settings?.userCity));
  const [editing, setEditing] = useState(false);
  const [hint, setHint] = useState('');
  const [searchText, setSearchText] = useState('');
  const [results, setResults] = useState<HomeFix[]>([]);
  const [foldOpen, setFoldOpen] = useState(false);
  const [locating, setLocating] = useState(false);
  const [searching, setSearching] = useState(false);
  const [bookOpen, setBookOpen] = useState(false);
  const [boxOpen, setBoxOpen] = useState(false);
  const [shown, setShown] = useState<TripReceipt | null>(null);
  const [printing, setPrinting] = useState(false);
  const [tearing, setTearing] = useState(false);
  const tearingRef = useRef(false);
  const [introShown, setIntroShown] = useState(() => travel.introSeen === false && !active);
  const lastShown = useRef(0);
  const printTimer = useRef<Timer | null>(null);
  const tearTimer = useRef<Timer | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  useEffect(
    () => () => {
      if (printTimer.current) clearTimeout(printTimer.current);
      if (tearTimer.current) clearTimeout(tearTimer.current);
    },
    [],
  );

  // Settle a trip that is back; a failure waits for the next change.
  const hasActive = active !== null;
  const activeId = active?.id ?? '';
  const activeStatus = active?.status ?? '';
  const arrived = phase.arrived;
  useEffect(() => {
    if (!hasActive || !arrived || activeStatus === 'settled') return;
    invoke('travel_settle', { tripId: activeId }).catch(() => undefined);
  }, [hasActive, activeId, activeStatus, arrived, invoke]);

  // Pop the newest receipt up once per visit, unless the desktop window already shows it.
  const windowActive = snap.receipt?.active === true;
  const windowTripId = snap.receipt?.receipt?.tripId ?? null;
  useEffect(() => {
    const step = receiptPopup(receipts, lastShown.current, { active: windowActive, tripId: windowTripId });
    if (step.kind === 'none') return;
    if (step.kind === 'seen') {
      lastShown.current = step.no;
      return;
    }
    lastShown.current = step.receipt.no;
    setShown(step.receipt);
    if (printTimer.current) clearTimeout(printTimer.current);
    printTimer.current = null;
    if (reduced) {
      setPrinting(false);
    } else {
      setPrinting(true);
      printTimer.current = setTimeout(() => {
        printTimer.current = null;
        setPrinting(false);
      }, PRINT_MS);
    }
  }, [receipts, reduced, windowActive, windowTripId]);

  // The introduction goes away for good once dismissed or once a trip is under way.
  const introSeen = travel.introSeen;
  const markIntroSeen = useCallback(() => {
    setIntroShown(false);
    if (introSeen === false) invoke('travel_set_intro_seen').catch(() => undefined);
  }, [introSeen, invoke]);
  useEffect(() => {
    if (hasActive && introShown) markIntroSeen();
  }, [hasActive, introShown, markIntroSeen]);

  const tear = useCallback(() => {
    if (!shown || tearingRef.current) return;
    tearingRef.current = true;
    setTearing(true);
    invoke('travel_tear', { tripId: shown.tripId ?? '' }).catch(() => undefined);
    tearTimer.current = setTimeout(() => {
      tearTimer.current = null;
      tearingRef.current = false;
      setShown(null);
      setPrinting(false);
      setTearing(false);
    }, TEAR_MS);
  }, [shown, invoke]);

  const stopEditing = () => setEditing(false);

  const escape = useRef({ receiptShown: false, printing: false, bookOpen: false, boxOpen: false, editing: false, homeSet: false, tear, go });
  escape.current = { receiptShown: shown !== null, printing, bookOpen, boxOpen, editing, homeSet: home !== null, tear, go };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const s = escape.current;
      const step = escapeStep(s);
      if (step === 'none') return;
      e.preventDefault();
      // The ticket book listens too; one Escape does one thing.
      e.stopImmediatePropagation();
      if (step === 'tear') s.tear();
      else if (step === 'closeBook') setBookOpen(false);
      else if (step === 'closeBox') setBoxOpen(false);
      else if (step === 'stopEditing') setEditing(false);
      else s.go('life');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The home form.
  const chooseStamp = (s: CityStamp) => {
    setForm({ label: s.label, city: s.city, lat: s.lat, lon: s.lon, source: 'manual' });
    setHint(`已贴上「${s.city}」行李牌，点下方就能出发。`);
  };

  const locate = async () => {
    if (locating || busyRef.current) return;
    setLocating(true);
    try {
      const r = await invoke('travel_locate_home');
      const fix = { label: String(r.label ?? ''), city: String(r.city ?? ''), country: r.country ?? null, lat: Number(r.lat), lon: Number(r.lon) };
      setForm({ label: fix.label, city: fix.city, lat: fix2(fix.lat), lon: fix2(fix.lon), source: locatedSource(r.source) });
      setResults([]);
      setHint(locatedHint(fix));
    } catch (err) {
      toast(commandText(err, '没能定位，可直接点城市贴纸或搜索'), 'error');
    } finally {
      setLocating(false);
    }
  };

  const search = async () => {
    const query = searchText.trim();
    if (!query || searching) return;
    setSearching(true);
    try {
      const list = await invoke('travel_search_home', { query });
      const found = Array.isArray(list) ? list : [];
      setResults(found);
      if (found.length === 0) toast('没搜到这个地名', 'info');
    } catch (err) {
      setResults([]);
      toast(commandText(err, '搜索失败，请稍后再试'), 'error');
    } finally {
      setSearching(false);
    }
  };

  const chooseResult = (r: HomeFix) => {
    const label = String(r.label ?? '');
    const city = String(r.city ?? '');
    setForm({ label, city, lat: fix2(r.lat), lon: fix2(r.lon), source: resultSource(r.source) });
    setHint(chosenHint(label, city));
  };

  const notThis = () => {
    searchRef.current?.focus();
    setHint('输入你所在的城市或街区，或展开坐标微调。');
  };

  const editField = (key: keyof Omit<HomeForm, 'source'>, value: string) => {
    setForm((f) => ({ ...f, [key]: value, source: 'manual' }));
    setHint('');
  };

  const save = async () => {
    if (busyRef.current || locating) return;
    const check = checkHomeForm(form);
    if (!check.ok) {
      toast(check.error, 'error');
      return;
    }
    busyRef.current = true;
    setBusy(true);
    try {
      await invoke('travel_set_home', { label: check.label, city: check.city, lat: check.lat, lon: check.lon, source: form.source });
      toast(editing ? '出发地已更新，下次会从这里出发' : '出发地已挂好行李牌', 'success');
      setEditing(false);
      setHint('');
      setResults([]);
      setSearchText('');
    } catch (err) {
      toast(commandText(err, '保存失败，请重试'), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const startEditing = () => {
    if (home) setForm(formFromHome(home));
    setHint('');
    setResults([]);
    setSearchText('');
    setFoldOpen(false);
    setEditing(true);
  };

  const start = async () => {
    if (!home || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await invoke('travel_start_random', { nonce: Date.now() });
    } catch (err) {
      toast(commandText(err, '暂时没出发，请再试一次'), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const settleNow = () => {
    if (active) invoke('travel_settle', { tripId: active.id ?? '' }).catch(() => undefined);
  };

  const line = speechLine({ phase, home, editing, todayVitality, receiptCount: receipts.length, stage: travel.stage });
  const modal = shown !== null || bookOpen || boxOpen;
  const origin = !active && (!home || editing);

  let panel;
  if (active) {
    panel = <TripPanel trip={active} phase={phase} homeLabel={home?.label} stage={travel.stage} onPrint={settleNow} onGoHome={() => go('life')} />;
  } else if (origin) {
    panel = (
      <OriginPanel
        editing={editing}
        homeSet={home !== null}
        form={form}
        hint={hint}
        searchText={searchText}
        results={results}
        foldOpen={foldOpen}
        locating={locating}
        searching={searching}
        busy={busy}
        searchRef={searchRef}
        onStopEditing={stopEditing}
        onStamp={chooseStamp}
        onLocate={() => void locate()}
        onSearchText={setSearchText}
        onSearch={() => void search()}
        onResult={chooseResult}
        onNotThis={notThis}
        onFold={() => setFoldOpen((o) => !o)}
        onField={editField}
        onSave={() => void save()}
      />
    );
  } else if (home) {
    panel = (
      <DeparturePanel
        home={home}
        stage={travel.stage}
        nextStageVitality={travel.nextStageVitality}
        cumulativeVitality={Number(travel.cumulativeVitality) || 0}
        todayVitality={todayVitality}
        receiptCount={receipts.length}
        need={need}
        busy={busy}
        onEdit={startEditing}
        onStart={() => void start()}
        onGoHome={() => go('life')}
      />
    );
  }

  let otter;
  if (phase.transit) {
    otter = <TravelTransitCard state={phase.transit} nickname={nickname} line={line} reduced={reduced} />;
  } else {
    otter = (
      <div className="travel-idle" data-travel-state="idle">
        <div className="travel-bubble">
          <span className="travel-kicker">{`旅行 · ${nickname} · 在木桥边等你`}</span>
          {introShown ? (
            <>
              <p className="travel-speech">{profileTexts(snap.settings?.profile).travelIntro}</p>
              <button type="button" className="travel-link" onClick={markIntroSeen}>
                好呀，我知道啦
              </button>
            </>
          ) : (
            <p className="travel-speech">{line}</p>
          )}
        </div>
        <PosePicture className="travel-otter" data-sprite="pack" pose="pack" reduced={reduced} />
      </div>
    );
  }

  const receiptCount = receipts.length;
  const boxCount = collectibles.length;
  return (
    <div className={`travel-root${reduced ? ' no-anim' : ''}`} data-travel-backdrop={phase.backdrop}>
      <div className="travel-frame" inert={modal}>
        <div className="travel-backdrop" aria-hidden="true">
          <img src={assetUrl('woodland.webp') || undefined} alt="" />
          <i className="travel-road" />
        </div>
        <div className="travel-topbar">
          <nav className="scene-nav" aria-label="主导航">
            <NavItem art="portrait-idle.png" label="小家" onClick={() => go('life')} />
            <NavItem art="travel.png" label="旅行" active />
            <NavItem art="prop-book.png" label="日记本" onClick={() => go('life', 'book:home')} />
            <NavItem art="prop-postcard.png" label="票册" onClick={() => setBookOpen(true)} />
          </nav>
          <span className="travel-vitality" aria-label={`今日活力 ${todayVitality}，成长阶段 ${row.name}`}>
            {`今日活力 ${todayVitality} · ${row.name}`}
          </span>
        </div>
        <div className="travel-main">
          <div className="travel-side">{panel}</div>
          <div className="travel-centre">{otter}</div>
        </div>
        <div className="travel-props">
          <button type="button" className="travel-tile" aria-label={`翻开旅行票册（已收 ${receiptCount} 张小票）`} onClick={() => setBookOpen(true)}>
            <img src={assetUrl('prop-postcard.png') || undefined} alt="" />
            <b>旅行票册</b>
            <span>{receiptCount > 0 ? `${receiptCount} 张` : '空册'}</span>
          </button>
          <button type="button" className="travel-tile" aria-label={`打开路边收藏盒（已收 ${boxCount} 件标本）`} onClick={() => setBoxOpen(true)}>
            <img src={assetUrl('prop-stone.png') || undefined} alt="" />
            <b>路边收藏</b>
            <span>{boxCount > 0 ? `${boxCount} 件` : '空盒'}</span>
          </button>
        </div>
      </div>
      {boxOpen && <SouvenirBox nickname={nickname} items={collectibles} onClose={() => setBoxOpen(false)} />}
      <TicketBook
        open={bookOpen}
        initialReceiptNo={null}
        onClose={() => setBookOpen(false)}
        onOpenDiary={() => {
          setBookOpen(false);
          go('life', 'book:home');
        }}
      />
      {shown && <TravelReceipt receipt={shown} printing={printing} tearing={tearing} onTear={tear} />}
    </div>
  );
}

function NavItem({ art, label, active, onClick }: { art: string; label: string; active?: boolean; onClick?: () => void }) {
  return (
    <button type="button" className={active ? 'scene-nav-item is-active' : 'scene-nav-item'} aria-current={active ? 'page' : undefined} onClick={onClick}>
      <img className="scene-nav-art" src={assetUrl(art) || undefined} alt="" />
      <span>{label}</span>
    </button>
  );
}

/** The otter while a trip is active: out, on the way home, or back by the bridge. */
export function TravelTransitCard({ state, nickname, line, reduced }: { state: TransitState; nickname: string; line: string; reduced: boolean }) {
  const t = TRANSIT[state];
  return (
    <div className="travel-transit" data-transit-state={state} role="group" aria-label={`旅途中：${t.title}`}>
      <div className="travel-bubble">
        <div className="travel-bubble-head">
          <span className="travel-kicker">{`旅行 · ${nickname} · ${t.title}`}</span>
          <span className="travel-badge">{t.badge}</span>
        </div>
        <h3 className="travel-transit-title">{t.title}</h3>
        <p className="travel-speech">{line}</p>
      </div>
      <PosePicture className="travel-otter" data-sprite={t.sprite} pose={t.sprite} reduced={reduced} />
    </div>
  );
}
