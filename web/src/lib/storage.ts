// Page storage: every key starts with "tide:"; a missing or failing storage acts as if
// the key were absent.
export const STORAGE_KEYS = {
  dismissedUpdateVersion: 'tide:dismissedUpdateVersion',
  lastRoute: 'tide:lastRoute',
  theme: 'tide:theme',
  restPrefs: 'tide:restPrefs',
  restReturn: 'tide:restReturn',
  homeAmbience: 'tide:homeAmbience',
  firstSceneHint: 'tide:firstSceneHint',
  onboardingDraft: 'tide:onboardingDraft',
  onboardingStep: 'tide:onboardingStep',
} as const;

type Area = 'local' | 'session';

function area(kind: Area): Storage | null {
  try {
    return kind === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readStorage(key: string, kind: Area = 'local'): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string, kind: Area = 'local'): void {
  try {
    area(kind)?.setItem(key, value);
  } catch {
    /* storage full or refused: the preference is simply not kept */
  }
}

export function removeStorage(key: string, kind: Area = 'local'): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    /* ignored, as above */
  }
}
