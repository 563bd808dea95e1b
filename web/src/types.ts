// The page's view of the native side's records. Only the fields the page reads are
// spelled out; everything arrives as JSON, so optional fields are treated as possibly
// missing or null.

export type CareType = 'water' | 'eyes' | 'movement';
export type AnimKind = 'water' | 'gaze' | 'movement';
export type CloudPosition = 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight';

export interface Route {
  page: string;
  param?: string | null;
}

export interface CarePrompt {
  id?: string | null;
  kinds?: string[] | null;
  types?: CareType[] | null;
  recommended?: CareType | null;
  message?: string | null;
  timingCue?: string | null;
  restHint?: string | null;
}

export interface GuideSession {
  id: string;
  type: CareType;
  step: 'ready' | 'running' | 'awaiting' | 'cancelled';
  startedAt?: number;
  endsAt: number;
  durationMs: number;
  suggestion?: string | null;
}

export interface AwaySession {
  id?: string;
  start: number;
  end?: number | null;
  inferredEventId?: string | null;
  asked?: boolean;
  kind?: string | null;
  manual?: boolean;
}

export interface CareItemSetting {
  enabled?: boolean;
  intervalMin?: number;
  cupMl?: number;
  dailyMl?: number;
}

export interface Settings {
  nickname?: string;
  profile?: string;
  care?: Partial<Record<CareType, CareItemSetting>>;
  work?: {
    mode?: string;
    days?: number[];
    ranges?: { start: string; end: string; crossMidnight?: boolean }[];
    dayCutoffHour?: number;
    eveningRemindEnabled?: boolean;
    eveningRemindHour?: number;
    offworkHour?: number;
  };
  desktop?: {
    theme?: string;
    homeAmbienceVolume?: number;
    [k: string]: unknown;
  };
  notify?: {
    meetingMute?: boolean;
    sound?: boolean;
    volume?: number;
    cloudPosition?: CloudPosition;
    quickConfirmFeedback?: boolean;
    [k: string]: unknown;
  };
  access?: { fontScale?: number; reducedMotion?: boolean; textLabels?: boolean };
  guideSeconds?: number;
  ai?: { features?: Record<string, boolean | undefined>; [k: string]: unknown };
  userCity?: string | null;
  [k: string]: unknown;
}

export interface ReceiptPlace {
  id?: string;
  name?: string | null;
  category?: string | null;
  lat?: number;
  lon?: number;
  admin?: string | null;
  country?: string | null;
  [k: string]: unknown;
}

/** A printed trip receipt as the snapshot carries it. */
export interface TripReceipt {
  no: number;
  tripId?: string;
  printedAt?: number | null;
  tornAt?: number | null;
  lines?: string[];
  place: ReceiptPlace;
  distanceM: number;
  bearingDeg?: number;
  cost?: number;
  todayLeft?: number;
  growth?: number;
  startedAt?: number;
  endsAt: number;
  originLabel?: string | null;
  originSource?: string | null;
  experience?: string[];
  collectible?: (Partial<TravelCollectible> & { name: string }) | null;
  visitNo?: number;
  band?: number;
  durationMs?: number;
  weather?: string | null;
}

export interface GoalNudge {
  goalId?: string;
  text: string;
  scope?: string;
  dueDate?: string;
  daysPast?: number;
}

export interface DailyReceipt {
  date: string;
  generatedAt: number;
  careCount: number;
  waterCount: number;
  waterMl: number;
  eyesCount: number;
  movementCount: number;
  activeMs: number;
  longestActiveMs: number;
  restCount: number;
  restMs?: number;
  vitalityEarned?: number;
  kind?: string;
  goalNudges?: GoalNudge[];
  lines?: string[];
}

export interface WeeklyReceipt {
  weekStart: string;
  weekEnd: string;
  generatedAt: number;
  careCount: number;
  waterCount: number;
  waterMl: number;
  waterGoalDays: number;
  eyesCount: number;
  movementCount: number;
  activeMs: number;
  longestActiveMs: number;
  restCount: number;
  vitalityEarned?: number;
  tripsPlaces?: string[];
  lines?: string[];
}

export interface ReceiptState {
  active?: boolean;
  queued?: unknown;
  receipt?: TripReceipt | null;
  daily?: DailyReceipt | null;
  weekly?: WeeklyReceipt | null;
  offworkPrintedToday?: boolean;
}

export interface PetLife {
  version?: number;
  activity?: string;
  startedAt?: number;
  endsAt?: number;
  cycleIndex?: number;
  lastReturnedTripId?: string | null;
}

export interface PetState {
  pose?: string;
  line?: string;
  wish?: string;
  wishDate?: string;
  wishAnswered?: string | null;
  life?: PetLife | null;
  [k: string]: unknown;
}

export interface RuntimeState {
  activity?: string;
  paused?: boolean;
  meeting?: boolean;
  autoMeeting?: boolean;
  meetingUntil?: number | null;
  muteUntil?: number | null;
  snoozeUntil?: number | null;
  manualSessionStart?: number | null;
  [k: string]: unknown;
}

export interface CareStatusItem {
  enabled?: boolean;
  percent?: number;
  intervalMin?: number;
  lastConfirmedAt?: number | null;
  elapsedMs?: number;
  recorded?: boolean;
}


/** The home trips start from, as the travel block shows it. */
export interface TravelHome {
  label: string;
  city: string;
  region?: string | null;
  country?: string | null;
  lat: number;
  lon: number;
  source: string;
}

/** A found home (the replies of travel_locate_home and travel_search_home); nothing is stored. */
export interface HomeFix extends TravelHome {
  updatedAt?: number;
}

/** A kept place with its distance and price from the home. */
export interface TravelCandidate {
  provider: string;
  providerId: string;
  name: string;
  category: string;
  lat: number;
  lon: number;
  admin?: string | null;
  country?: string | null;
  distanceM: number;
  bearingDeg: number;
  band: number;
  cost: number;
  durationMs: number;
  unlocked: boolean;
}

/** A roadside souvenir. */
export interface TravelCollectible {
  id: string;
  placeId?: string;
  placeName?: string;
  name: string;
  family?: string;
  text?: string;
  firstAt?: number;
  visitCount?: number;
}

/** The trip under way; its status reads "due" once its end has passed. */
export interface TripView {
  id?: string;
  place?: ReceiptPlace;
  band?: number;
  distanceM?: number;
  bearingDeg?: number;
  cost?: number;
  startedAt?: number;
  endsAt?: number;
  durationMs?: number;
  status?: string;
  experience?: { lines?: string[]; [k: string]: unknown } | null;
  collectible?: TravelCollectible | null;
  receipt?: TripReceipt | null;
  visitNo?: number;
  todayLeftAtReturn?: number | null;
  growthAtReturn?: number | null;
  originLabel?: string;
  route?: unknown;
  [k: string]: unknown;
}

export interface TravelBlock {
  enabled?: boolean;
  desktopReceipt?: boolean;
  introSeen?: boolean;
  home?: TravelHome | null;
  todayVitality?: number;
  cumulativeVitality?: number;
  stage?: number;
  stageName?: string;
  nextStageVitality?: number | null;
  maxDistanceM?: number;
  scope?: string;
  candidates?: TravelCandidate[];
  active?: TripView | null;
  receipts?: TripReceipt[];
  collectibles?: TravelCollectible[];
  [k: string]: unknown;
}

export interface AiSuggestion {
  id: string;
  title?: string;
  reason?: string;
  applied?: boolean;
  dismissed?: boolean;
  [k: string]: unknown;
}

/** Reply of ai_quick_capture_parse. */
export interface CaptureProposal {
  otterReply?: string;
  careTypes?: CareType[];
  waterMl?: number | null;
  reflectionText?: string | null;
  mood?: 'low' | 'ok' | 'good' | 'great' | null;
  goals?: string[];
  suggestRestMin?: number | null;
}

export interface ImportConflict {
  id: string;
  localSummary: string;
  incomingSummary: string;
}

/** Reply of import_preview: what the chosen backup would bring in. */
export interface ImportPreview {
  exportedAt: number;
  eventCount: number;
  ledgerCount?: number;
  segmentCount?: number;
  newEventCount: number;
  duplicateEventCount: number;
  conflictEventCount: number;
  nickname: string;
  conflicts?: ImportConflict[];
}

/** Reply of ai_test_connection. */
export interface AiTestResult {
  ok: boolean;
  latencyMs: number;
  preview: string;
  models: string[];
  error?: string | null;
}

/** Reply of get_local_weather. */
export interface LocalWeather {
  city?: string;
  label?: string;
  tempC?: number;
  condition?: string;
}

/** Where the data file stands; saveFailure is the sentence shown while saving fails. */
export interface BackupBlock {
  writable?: boolean;
  schema?: number;
  lastBackupAt?: number | null;
  saveFailure?: string | null;
  storage?: 'ok' | 'full' | 'unwritable';
}

export interface Snapshot {
  now: number;
  settings: Settings;
  /** The built-in city the saved userCity names (the weather's city); null when blank or not found. */
  userCityMatch?: string | null;
  onboardingDone?: boolean;
  prompt?: CarePrompt | null;
  cloud?: {
    active?: boolean;
    position?: CloudPosition;
    preview?: { id: string; action: AnimKind; position?: CloudPosition } | null;
  } | null;
  guide?: GuideSession | null;
  away?: AwaySession | null;
  undo?: { eventId?: string | null } | null;
  backup?: BackupBlock | null;
  water?: { todayMl?: number; goalMl?: number } | null;
  travel?: TravelBlock | null;
  receipt?: ReceiptState | null;
  events?: CareEvent[] | null;
  goals?: Goal[] | null;
  goalNudges?: GoalNudge[] | null;
  reflections?: Reflection[] | null;
  totals?: TotalsBlock | null;
  runtime?: RuntimeState | null;
  pet?: PetState | null;
  care?: { items?: Partial<Record<CareType, CareStatusItem>>; [k: string]: unknown } | null;
  rhythm?: { currentStreakMs?: number; [k: string]: unknown } | null;
  growth?: GrowthBlock | null;
  displayCollectionId?: string | null;
  journeyIdentityResolved?: boolean;
  ai?: {
    ready?: boolean;
    ambientCache?: {
      date?: string;
      waterLines?: string[];
      eyesLines?: string[];
      movementLines?: string[];
      wish?: string | null;
      [k: string]: unknown;
    } | null;
    contextView?: { restHint?: string | null; [k: string]: unknown } | null;
    suggestions?: AiSuggestion[];
    [k: string]: unknown;
  } | null;
  [k: string]: unknown;
}

export interface UpdateCheckResult {
  status: 'available' | 'upToDate' | 'unsupportedPlatform' | 'unconfigured';
  currentVersion?: string;
  latestVersion?: string | null;
  force?: boolean;
  sha256?: string | null;
  [k: string]: unknown;
}

// ---- The diary's records: care records, goals, reflections, growth ----

export type Mood = 'low' | 'ok' | 'good' | 'great';

export interface EventRevision {
  at: number;
  types?: CareType[] | null;
  startTime?: number;
}

/** One care record as the snapshot lists it. */
export interface CareEvent {
  id: string;
  types?: CareType[] | null;
  startTime: number;
  endTime?: number | null;
  durationMs?: number | null;
  amountMl?: number | null;
  note?: string | null;
  source?: string | null;
  confirmedByUser?: boolean;
  confirmation?: string | null;
  revisions?: EventRevision[] | null;
}

export interface Goal {
  id: string;
  text: string;
  scope?: 'day' | 'week' | string | null;
  createdAt?: number | null;
  doneAt?: number | null;
  archivedAt?: number | null;
  dueDate?: string | null;
}

export interface Reflection {
  id?: string;
  date: string;
  text: string;
  mood?: Mood | null;
}

/** A stage experience or a journey letter. */
export interface JourneyRecord {
  id: string;
  title?: string;
  place?: string;
  summary?: string;
  prompt?: string | null;
  result?: string | null;
  souvenir?: string | null;
  choices?: string[] | null;
  step?: number;
  stepCount?: number;
  started?: boolean;
  completed?: boolean;
  unlocked?: boolean;
  trail?: string[] | null;
  [k: string]: unknown;
}

export interface KeepsakeItem {
  id: string;
  title?: string;
  text?: string;
  at?: number;
  souvenir?: boolean | string | null;
  sourceId?: string | null;
  [k: string]: unknown;
}

export interface GrowthBlock {
  stageExperiences?: JourneyRecord[];
  journeys?: JourneyRecord[];
  collection?: KeepsakeItem[];
  nextPreview?: string | null;
  [k: string]: unknown;
}

export interface TotalsBlock {
  stage?: number;
  stageName?: string;
  energy?: number;
  todayVitality?: number;
  [k: string]: unknown;
}

export interface WeeklyReviewDay {
  date: string;
  careCount?: number;
  goalCount?: number;
  reflection?: Reflection | null;
  missing?: boolean;
  waterMl?: number;
  waterGoalMl?: number | null;
  activeMs?: number;
  longestActiveMs?: number;
}

/** Reply of weekly_review. */
export interface WeeklyReview {
  start?: string;
  end?: string;
  days?: WeeklyReviewDay[];
  goalsDone?: number;
  goalsOpen?: number;
  careEvents?: CareEvent[];
  reflections?: Reflection[];
}
