import './app/scheduler';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppProvider } from './state/AppProvider';
import { ErrorBoundary } from './app/ErrorBoundary';
import { Appearance } from './app/Appearance';
import { MainShell } from './app/MainShell';
import { Toasts } from './app/Toasts';
import { SaveStatus } from './app/SaveStatus';
import { surfaceFromHash } from './app/route';
import { settleWithin, startBoot } from './state/boot';
import { CloudSurface } from './cloud/CloudSurface';
import { ReceiptSurface } from './surfaces/ReceiptSurface';
import './styles/index.css';

const { surface, silent } = surfaceFromHash(location.hash);

// The desktop shell says when its web view draws without backdrop blur (no compositing):
// the surfaces that rely on a blurred veil draw a solid one instead.
if ((window as { __TIDE_NO_BACKDROP__?: boolean }).__TIDE_NO_BACKDROP__ === true) {
  document.documentElement.setAttribute('data-no-backdrop', '');
}
// And when a window that is transparent by design cannot be (no compositing window
// manager): the cloud and the receipt strip then draw an opaque surface of their own.
if ((window as { __TIDE_OPAQUE__?: boolean }).__TIDE_OPAQUE__ === true) {
  document.documentElement.setAttribute('data-opaque', '');
}
// The see-through windows are see-through from their first frame, not once the first
// render has waited for the snapshot: until then the page's own canvas colour would show.
document.body.classList.toggle('cloud-surface', surface === 'cloud' || surface === 'cloud-preview');
document.body.classList.toggle('receipt-surface', surface === 'receipt');

// The first snapshot is asked for now and the first render waits a moment for it, so a
// window opens on its page rather than on a loading state; a slow native side still gets
// the loading state after the wait.
const FIRST_SNAPSHOT_WAIT_MS = 250;
const boot = startBoot();

function Surface() {
  switch (surface) {
    case 'cloud':
      return <CloudSurface preview={false} silent={silent} />;
    case 'cloud-preview':
      return <CloudSurface preview silent={false} />;
    case 'receipt':
      return (
        <>
          <ReceiptSurface />
          <Toasts />
        </>
      );
    default:
      return (
        <>
          <MainShell />
          <SaveStatus />
          <Toasts />
        </>
      );
  }
}

void settleWithin(boot.settled, FIRST_SNAPSHOT_WAIT_MS).then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <ErrorBoundary>
        <AppProvider boot={boot} takesPendingRoute={surface === 'main'}>
          <Appearance />
          <Surface />
        </AppProvider>
      </ErrorBoundary>
    </StrictMode>,
  ),
);
