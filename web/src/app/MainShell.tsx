import { useEffect, useRef } from 'react';
import { useApp } from '../state/AppProvider';
import { rewriteAlias } from './route';
import { writeStorage, STORAGE_KEYS } from '../lib/storage';
import { trapTab } from '../ui/controls';
import { PageState } from '../ui/PageState';
import { HomeScene } from '../home/HomeScene';
import { AwayPage } from '../away/AwayPage';
import { SettingsPage } from '../settings/SettingsPage';
import { RestRoom } from '../rest/RestRoom';
import { Onboarding } from '../onboarding/Onboarding';
import { TravelPage } from '../travel/TravelPage';

export function MainShell() {
  const { snap, bootError, route, go, onboardingReplay, closeOnboarding } = useApp();

  // Alias pages land on the home scene; real pages are remembered.
  useEffect(() => {
    const alias = rewriteAlias(route);
    if (alias) go(alias.page, alias.param);
    else writeStorage(STORAGE_KEYS.lastRoute, JSON.stringify({ page: route.page, param: route.param ?? null }));
  }, [route, go]);

  if (!snap && bootError) {
    return (
      <div className="page-fallback">
        <h1 className="page-fallback-title">暂时连不上伙伴</h1>
        <p className="caption">初始化失败：{bootError}</p>
        <button type="button" className="btn btn-primary" onClick={() => location.reload()}>
          重新加载
        </button>
      </div>
    );
  }
  if (!snap) return <PageState kind="loading" title="正在加载" />;

  const onboarding = snap.onboardingDone === false || onboardingReplay.open;
  if (!onboarding && route.page === 'rest') return <RestRoom />;
  if (!onboarding && route.page === 'travel') return <TravelPage />;
  const sheet = !onboarding && route.page !== 'life' && !rewriteAlias(route);
  // The scene keeps one mount under the onboarding and the sheets: only its inertness changes.
  return (
    <>
      <div className="scene-host" inert={onboarding || sheet}>
        <HomeScene />
      </div>
      {onboarding &&
        (onboardingReplay.open ? <Onboarding replay initialStep={onboardingReplay.step} onCloseReplay={closeOnboarding} /> : <Onboarding />)}
      {sheet && (
        <Sheet page={route.page} nickname={snap.settings?.nickname || '我的伙伴'}>
          {route.page === 'away' ? <AwayPage /> : route.page === 'settings' ? <SettingsPage section={route.param} /> : <HomeScene />}
        </Sheet>
      )}
    </>
  );
}

function Sheet({ page, nickname, children }: { page: string; nickname: string; children: React.ReactNode }) {
  const { go } = useApp();
  const sheetRef = useRef<HTMLDivElement>(null);
  const backRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const t = setTimeout(() => {
      if (!sheetRef.current?.contains(document.activeElement)) backRef.current?.focus();
    }, 20);
    return () => clearTimeout(t);
  }, [page]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !sheetRef.current) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        go('life');
      } else if (e.key === 'Tab') {
        trapTab(e, sheetRef.current);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [go]);

  // Each sheet is titled for what it holds.
  const title = page === 'away' ? `${nickname} · 离开记录` : page === 'settings' ? `${nickname} · 设置` : `${nickname} · 日记与设置`;
  return (
    <div className={`scene-sheet-layer is-layer-${page}`}>
      <div className={`scene-sheet is-page-${page}`} role="dialog" aria-modal="true" aria-label="小册或管理工具" ref={sheetRef}>
        <div className="scene-sheet-bar">
          <button type="button" className="btn btn-ghost btn-sm" ref={backRef} onClick={() => go('life')}>
            返回小家
          </button>
          <h1 className="scene-sheet-title">{title}</h1>
        </div>
        <div className="scene-sheet-body">{children}</div>
      </div>
    </div>
  );
}
