import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { getBridge } from '../bridge/native';
import type { Boot } from './boot';
import type { PageBridge } from '../bridge/native';
import type { Act, Invoke } from '../bridge/commands';
import type { Route, Snapshot, UpdateCheckResult } from '../types';
import { errorText } from '../lib/errors';
import { readStorage, writeStorage, STORAGE_KEYS } from '../lib/storage';
import { documentVisible, shareUnchanged, useDocumentVisible } from './visibility';

export type ToastKind = 'info' | 'success' | 'error';
export interface ToastAction {
  label: string;
  onClick: () => void;
}
export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  action?: ToastAction;
  /** A file path inside the text: it may break anywhere, the words around it only where words break. */
  path?: string;
}

export type LeaveGuard = (route: Route) => boolean;

export interface AppContextValue {
  snap: Snapshot | null;
  bridge: PageBridge | null;
  bootError: string | null;
  invoke: Invoke;
  act: Act;
  toast(text: string, kind?: ToastKind, action?: ToastAction, path?: string): void;
  toasts: Toast[];
  dismissToast(id: number): void;
  route: Route;
  go(page: string, param?: string | null): void;
  back(): void;
  setLeaveGuard(guard: LeaveGuard | null): void;
  onboardingReplay: { open: boolean; step: number };
  openOnboarding(step?: number): void;
  closeOnboarding(): void;
  updateInfo: UpdateCheckResult | null;
  updateChecking: boolean;
  hasAvailableUpdate: boolean;
  checkUpdate(opts?: { force?: boolean; silent?: boolean }): Promise<UpdateCheckResult | null>;
  dismissUpdate(version: string): void;
}

const AppContext = createContext<AppContextValue | null>(null);

export const TOAST_MS = 4000;
export const POLL_MS = 2000;

interface Props {
  children: ReactNode;
  /** For tests: a ready bridge instead of the page's shared one. */
  bridgePromise?: Promise<PageBridge>;
  /** The page's start (`startBoot`): its bridge, and the snapshots that came before this provider. */
  boot?: Boot;
  /**
   * Whether this window takes the route a native action left pending. Only the main
   * window does: a cloud or receipt window starting up must not swallow it.
   */
  takesPendingRoute?: boolean;
}

const SNAPSHOT_IN = 'tide:snapshot-in';

function markSnapshot() {
  if (typeof performance?.mark === 'function') performance.mark(SNAPSHOT_IN);
}

function measureSnapshot() {
  if (typeof performance?.measure !== 'function') return;
  try {
    if (performance.getEntriesByName(SNAPSHOT_IN, 'mark').length > 0) performance.measure('tide:snapshot', SNAPSHOT_IN);
  } catch {
    /* the timeline is not available here */
  }
  performance.clearMarks(SNAPSHOT_IN);
  performance.clearMeasures('tide:snapshot');
}

export function AppProvider({ children, bridgePromise, boot, takesPendingRoute = true }: Props) {
  const [snap, setSnap] = useState<Snapshot | null>(() => boot?.latest() ?? null);
  // With the page's start done, the first render has the bridge too: what mounts with the
  // first snapshot may ask the native side at once.
  const [bridge, setBridge] = useState<PageBridge | null>(() => (bridgePromise ? null : boot?.bridgeNow() ?? null));
  const [bootError, setBootError] = useState<string | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [route, setRoute] = useState<Route>({ page: 'life', param: null });
  const [onboardingReplay, setOnboardingReplay] = useState({ open: false, step: 0 });
  const [updateInfo, setUpdateInfo] = useState<UpdateCheckResult | null>(null);
  const [updateChecking, setUpdateChecking] = useState(false);
  const [dismissedVersion, setDismissedVersion] = useState<string | null>(() =>
    readStorage(STORAGE_KEYS.dismissedUpdateVersion),
  );

  const visible = useDocumentVisible();
  // Every snapshot replaces the last; blocks that did not change keep their identity.
  const takeSnap = useCallback((s: Snapshot) => setSnap((prev) => shareUnchanged(prev, s)), []);
  const bridgeRef = useRef<PageBridge | null>(bridge);
  const routeRef = useRef(route);
  const historyRef = useRef<Route[]>([]);
  const guardRef = useRef<LeaveGuard | null>(null);
  const toastIdRef = useRef(0);
  const toastTimers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const noteUpdate = useCallback((info: UpdateCheckResult | null) => {
    if (!info) return;
    setUpdateInfo(info);
    if (info.status === 'available' && info.force) setDismissedVersion(null);
  }, []);

  const go = useCallback((page: string, param?: string | null) => {
    const next: Route = { page, param: param ?? null };
    const guard = guardRef.current;
    if (guard && guard(next)) return;
    historyRef.current.push(routeRef.current);
    routeRef.current = next;
    setRoute(next);
  }, []);

  const back = useCallback(() => {
    const hist = historyRef.current;
    const prev = hist.length > 0 ? hist[hist.length - 1] : { page: 'life', param: null };
    const guard = guardRef.current;
    if (guard && guard(prev)) return;
    hist.pop();
    routeRef.current = prev;
    setRoute(prev);
  }, []);

  // Start: bridge, snapshots, then the update state and any pending route.
  useEffect(() => {
    let alive = true;
    const offs: (() => void)[] = [];
    (async () => {
      let b: PageBridge;
      try {
        b = await (bridgePromise ?? boot?.bridge ?? getBridge());
      } catch (err) {
        if (alive) setBootError(errorText(err, String(err)));
        return;
      }
      if (!alive) return;
      bridgeRef.current = b;
      setBridge(b);
      offs.push(
        b.subscribe((s) => {
          if (!alive) return;
          markSnapshot();
          takeSnap(s);
        }),
      );
      // The page's start asked already: take what it kept and the reply if still to come.
      const early = bridgePromise ? null : boot?.handOver();
      if (early?.latest) takeSnap(early.latest);
      (early ? early.pending : b.invoke('get_snapshot'))
        ?.then((s) => alive && takeSnap(s))
        .catch((err) => alive && setBootError(errorText(err, String(err))));
      try {
        const info = await b.invoke('update_peek');
        if (alive) noteUpdate(info);
      } catch {
        /* no update state yet */
      }
      if (!alive) return;
      offs.push(b.subscribeUpdateState((info) => alive && noteUpdate(info)));
      offs.push(
        b.subscribeNavigate((r) => {
          if (alive && r && typeof r.page === 'string') go(r.page, r.param ?? null);
        }),
      );
      if (!takesPendingRoute) return;
      try {
        const r = await b.invoke('take_pending_route');
        if (alive && r && typeof r.page === 'string') go(r.page, r.param ?? null);
      } catch {
        /* nothing pending */
      }
    })();
    return () => {
      alive = false;
      offs.forEach((off) => off());
    };
  }, [bridgePromise, boot, takesPendingRoute, go, noteUpdate, takeSnap]);

  // Without events the page polls, but only while it is shown; shown again, it asks at once.
  const wasHidden = useRef(false);
  useEffect(() => {
    if (!visible) wasHidden.current = true;
  }, [visible]);
  useEffect(() => {
    if (!bridge || bridge.eventsOk || !visible) return;
    let alive = true;
    const ask = () => {
      if (!documentVisible()) return;
      bridge
        .invoke('get_snapshot')
        .then((s) => alive && takeSnap(s))
        .catch(() => undefined);
    };
    const first = wasHidden.current ? setTimeout(ask, 0) : null;
    wasHidden.current = false;
    const poll = setInterval(ask, POLL_MS);
    return () => {
      alive = false;
      if (first) clearTimeout(first);
      clearInterval(poll);
    };
  }, [bridge, visible, takeSnap]);

  // The page script one snapshot costs, from its arrival (already decoded) to the committed
  // page, as a "tide:snapshot" measure for the benchmarks; nothing is kept in the timeline.
  useLayoutEffect(() => {
    if (snap) measureSnapshot();
  }, [snap]);

  useEffect(() => {
    const timers = toastTimers.current;
    return () => {
      timers.forEach(clearTimeout);
      timers.clear();
    };
  }, []);

  const dismissToast = useCallback((id: number) => {
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const toast = useCallback(
    (text: string, kind: ToastKind = 'info', action?: ToastAction, path?: string) => {
      const id = ++toastIdRef.current;
      setToasts((list) => [...list.slice(-2), { id, text, kind, action, path }]);
      const timer = setTimeout(() => {
        toastTimers.current.delete(timer);
        dismissToast(id);
      }, TOAST_MS);
      toastTimers.current.add(timer);
    },
    [dismissToast],
  );

  const invoke = useCallback(((command: Parameters<Invoke>[0], args: Parameters<Invoke>[1] = {}) => {
    const b = bridgeRef.current;
    if (!b) return Promise.reject(new Error('bridge 未就绪'));
    return b.invoke(command, args);
  }) as Invoke, []);

  const act = useCallback(
    (async (command: Parameters<Invoke>[0], args: Parameters<Invoke>[1] = {}) => {
      try {
        await invoke(command, args);
        return true;
      } catch (err) {
        toast(errorText(err, '操作失败，请重试'), 'error');
        return false;
      }
    }) as Act,
    [invoke, toast],
  );

  const checkUpdate = useCallback(
    async ({ force = false, silent = false }: { force?: boolean; silent?: boolean } = {}) => {
      const b = bridgeRef.current;
      if (!b) return null;
      setUpdateChecking(true);
      try {
        const info = await b.invoke('update_check', { force });
        noteUpdate(info);
        return info;
      } catch (err) {
        if (!silent) toast(errorText(err, '检查更新失败'), 'error');
        return null;
      } finally {
        setUpdateChecking(false);
      }
    },
    [noteUpdate, toast],
  );

  const dismissUpdate = useCallback((version: string) => {
    setDismissedVersion(version);
    writeStorage(STORAGE_KEYS.dismissedUpdateVersion, version);
  }, []);

  const hasAvailableUpdate =
    updateInfo?.status === 'available' &&
    !!updateInfo.latestVersion &&
    (updateInfo.force === true || updateInfo.latestVersion !== dismissedVersion);

  const value = useMemo<AppContextValue>(
    () => ({
      snap,
      bridge,
      bootError,
      invoke,
      act,
      toast,
      toasts,
      dismissToast,
      route,
      go,
      back,
      setLeaveGuard: (g) => {
        guardRef.current = g;
      },
      onboardingReplay,
      openOnboarding: (step = 0) => setOnboardingReplay({ open: true, step }),
      closeOnboarding: () => setOnboardingReplay({ open: false, step: 0 }),
      updateInfo,
      updateChecking,
      hasAvailableUpdate,
      checkUpdate,
      dismissUpdate,
    }),
    [snap, bridge, bootError, invoke, act, toast, toasts, dismissToast, route, go, back, onboardingReplay,
      updateInfo, updateChecking, hasAvailableUpdate, checkUpdate, dismissUpdate],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useApp(): AppContextValue {
  const ctx = useContext(AppContext);
  if (!ctx) throw new Error('useApp 必须在 AppProvider 内');
  return ctx;
}

export function useSnapshot(): Snapshot {
  const { snap } = useApp();
  if (!snap) throw new Error('snapshot 未就绪');
  return snap;
}
