// Where the otter is and what it says: home, away on a trip or just back, its pose, its line
// and the local weather beside it. Also asks the native side for what the lines need: the
// weather, the journey's identity once, and the day's AI lines when those are on.
import { useEffect, useRef, useState } from 'react';
import { choosePresence, drawnPose, lifeOf, sceneLine } from '../pet/presence';
import type { Reaction } from '../pet/presence';
import type { ScenePose } from '../pet/poses';
import { useApp } from '../state/AppProvider';
import type { LocalWeather, Snapshot } from '../types';

interface PresenceInput {
  snap: Snapshot;
  today: string;
  awayCard: boolean;
  reaction: Reaction | null;
  touchUntil: number;
  react(p: ScenePose, ms?: number): void;
}

export function usePresence({ snap, today, awayCard, reaction, touchUntil, react }: PresenceInput) {
  const { invoke } = useApp();
  const [seenTrip, setSeenTrip] = useState<string | null>(null);
  const [weather, setWeather] = useState<LocalWeather | null>(null);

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

  // A trip just ended: the otter comes home once per trip.
  const returnedTrip = life.lastReturnedTripId;
  const seenRef = useRef<string | null>(null);
  useEffect(() => {
    if (!returnedTrip || returnedTrip === seenRef.current) return;
    seenRef.current = returnedTrip;
    setSeenTrip(returnedTrip);
    react('return', 5208);
  }, [returnedTrip, react]);

  return { presence, pose, sceneText, weatherText, weather, home: presence.presence === 'home' };
}
