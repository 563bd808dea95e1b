import type { Route } from '../types';

/** Older and shortcut page names land on the home scene with a param; null for a real page. */
export function rewriteAlias(route: Route): Route | null {
  const param = route.param ?? null;
  switch (route.page) {
    case 'journal':
    case 'today':
      return { page: 'life', param: 'book:home' };
    case 'review':
      return { page: 'life', param: 'book:review' };
    case 'growth':
      return { page: 'life', param: 'book:growth' };
    case 'care':
    case 'records':
    case 'rhythm':
    case 'recovery':
      return { page: 'life', param: 'book:records' };
    case 'record':
      return { page: 'life', param: param ? `book:record:${param}` : 'book:records' };
    case 'action':
      return { page: 'life', param: `action:${param || 'water'}` };
    default:
      return null;
  }
}

export type Surface = 'main' | 'cloud' | 'cloud-preview' | 'receipt';

/** Which surface this window shows, from the URL hash. */
export function surfaceFromHash(hash: string): { surface: Surface; silent: boolean } {
  const full = hash.replace(/^#/, '');
  const q = full.indexOf('?');
  const name = q >= 0 ? full.slice(0, q) : full;
  if (name === 'cloud') return { surface: 'cloud', silent: full.includes('silent=1') };
  if (name === 'cloud-preview') return { surface: 'cloud-preview', silent: false };
  if (name === 'receipt') return { surface: 'receipt', silent: false };
  return { surface: 'main', silent: false };
}
