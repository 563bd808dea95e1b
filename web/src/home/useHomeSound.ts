// The home's ambient sound: the chosen kind and volume (kept in local storage), played only
// while the scene is the shown page, and silenced for good when the device refuses it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { AmbiencePlayer } from '../audio/ambience';
import { readStorage, writeStorage, STORAGE_KEYS } from '../lib/storage';
import type { ToastKind } from '../state/AppProvider';
import { ambienceGain, parseAmbiencePref } from './rules';
import type { HomeAmbienceKind, HomeAmbiencePref } from './rules';
import { useStable } from './useStable';

export function useHomeSound(live: boolean, desktopVolume: unknown, toast: (text: string, kind?: ToastKind) => void) {
  const [ambience, setAmbience] = useState<HomeAmbiencePref>(() => parseAmbiencePref(readStorage(STORAGE_KEYS.homeAmbience)));
  const [ambiencePlaying, setAmbiencePlaying] = useState(false);
  const playerRef = useRef<AmbiencePlayer | null>(null);

  const player = () => (playerRef.current ??= new AmbiencePlayer());
  const saveAmbience = (next: HomeAmbiencePref) => {
    setAmbience(next);
    writeStorage(STORAGE_KEYS.homeAmbience, JSON.stringify(next));
  };
  const ambienceOn = ambience.enabled && live;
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

  /** Fades the sound out as the rest room takes over. */
  const stopForRest = useCallback(() => {
    playerRef.current?.stop(360);
    setAmbiencePlaying(false);
  }, []);

  // Stable identities: the memoised top bar takes these.
  const chooseKind = useStable((kind: HomeAmbienceKind) => {
    if (ambiencePlaying && ambience.kind === kind) {
      saveAmbience({ ...ambience, enabled: false });
    } else saveAmbience({ ...ambience, kind, enabled: true });
  });
  const turnOff = useStable(() => saveAmbience({ ...ambience, enabled: false }));
  const setVolume = useStable((v: number) => {
    const vol = Math.min(100, Math.max(0, Math.round(v)));
    saveAmbience({ ...ambience, volume: vol });
    playerRef.current?.setVolume(Math.max(0.02, vol / 100), 0.05);
  });

  return { ambience, ambiencePlaying, stopForRest, chooseKind, turnOff, setVolume };
}
