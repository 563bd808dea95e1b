import './app/scheduler';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppProvider } from './app/AppProvider';
import { ErrorBoundary } from './app/ErrorBoundary';
import { Appearance } from './app/Appearance';
import { MainShell } from './app/MainShell';
import { Toasts } from './app/Toasts';
import { surfaceFromHash } from './app/route';
import { CloudSurface } from './cloud/CloudSurface';
import { ReceiptSurface } from './surfaces/ReceiptSurface';
import './styles/index.css';

const { surface, silent } = surfaceFromHash(location.hash);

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
          <Toasts />
        </>
      );
  }
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary>
      <AppProvider takesPendingRoute={surface === 'main'}>
        <Appearance surface={surface} />
        <Surface />
      </AppProvider>
    </ErrorBoundary>
  </StrictMode>,
);
