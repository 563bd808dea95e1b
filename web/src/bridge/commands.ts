// Every command the native side answers, by name: what it takes and what it replies. The
// names and argument keys are the native catalogue's (src/commands/catalogue.cpp); callers,
// the bridge and the development double all go through this one map, so a renamed or
// mistyped command, a missing argument or a wrong reply type fails to compile.
//
// An argument the catalogue marks optional may be left out or sent as null.
import type { AgentInstallReply, LocalAgentEnv } from '../ai/localAgents';
import type {
  AiTestResult, CaptureProposal, CareType, HomeFix, ImportPreview, LocalWeather, Route, Snapshot, UpdateCheckResult,
  WeeklyReview,
} from '../types';

type Opt<T> = T | null | undefined;
type None = Record<never, never>;
/** A plain JSON value the native side reads as a whole (settings, places, choices). */
type Json = unknown;

interface Care {
  types: CareType[];
  amountMl?: Opt<number>;
  note?: Opt<string>;
}

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CommandMap {
  get_snapshot: { args: None; reply: Snapshot };
  take_pending_route: { args: None; reply: Route | null };
  open_main: { args: { page?: Opt<string>; param?: Opt<string> }; reply: null };
  confirm_care: {
    args: Care & {
      eventId?: Opt<string>;
      existingEventId?: Opt<string>;
      startTime?: Opt<number>;
      endTime?: Opt<number>;
      durationMs?: Opt<number>;
      operationId?: Opt<string>;
      confirmation?: Opt<string>;
    };
    reply: Snapshot;
  };
  undo_last: { args: { eventId?: Opt<string> }; reply: Snapshot };
  create_backfill: { args: Care & { eventId?: Opt<string>; startTime: number; endTime: number; operationId?: Opt<string> }; reply: Snapshot };
  revise_event: { args: Care & { id: string; startTime: number; endTime: number }; reply: Snapshot };
  delete_event: { args: { id: string }; reply: Snapshot };
  start_guide: { args: { careType: CareType; suggestion?: Opt<string> }; reply: Snapshot };
  complete_guide: { args: None; reply: Snapshot };
  cancel_guide: { args: None; reply: Snapshot };
  snooze: { args: { minutes: number }; reply: Snapshot };
  set_meeting: { args: { meeting: boolean; minutes?: Opt<number> }; reply: Snapshot };
  mute_today: { args: None; reply: Snapshot };
  set_paused: { args: { paused: boolean }; reply: Snapshot };
  set_manual_session: { args: { active: boolean }; reply: Snapshot };
  clear_quiet_modes: { args: None; reply: Snapshot };
  cloud_settle: { args: { ms: number }; reply: Snapshot };
  cloud_close: { args: None; reply: Snapshot };
  cloud_preview: { args: { action: Json; position: Json }; reply: Snapshot };
  cloud_preview_close: { args: None; reply: Snapshot };
  cloud_activate: { args: None; reply: Snapshot };
  dismiss_prompt: { args: None; reply: Snapshot };
  start_away: { args: { kind?: Opt<string> }; reply: Snapshot };
  finish_away: { args: None; reply: Snapshot };
  resolve_away: { args: { eventId: string; confirmed: boolean; types: CareType[]; amountMl?: Opt<number> }; reply: Snapshot };
  dismiss_away: { args: None; reply: Snapshot };
  set_rest_active: { args: { active: boolean }; reply: Snapshot };
  play_loop_video: { args: Rect & { scene: string }; reply: boolean };
  move_loop_video: { args: Rect; reply: null };
  stop_loop_video: { args: None; reply: null };
  rest_complete_real: { args: { types: CareType[] }; reply: Snapshot };
  reflection_save: { args: { date: string; text: string; mood?: Opt<string> }; reply: Snapshot };
  reflection_delete: { args: { date: string }; reply: Snapshot };
  goal_add: { args: { id?: Opt<string>; text: string; scope?: Opt<string> }; reply: Snapshot };
  goal_update: { args: { id: string; text: string; scope?: Opt<string> }; reply: Snapshot };
  goal_done: { args: { id: string; done: boolean }; reply: Snapshot };
  goal_skip: { args: { id: string }; reply: Snapshot };
  goal_archive: { args: { id: string }; reply: Snapshot };
  weekly_review: { args: { weekStart: string }; reply: WeeklyReview };
  journey_start: { args: { id: string }; reply: Snapshot };
  journey_advance: { args: { id: string; choice?: Json }; reply: Snapshot };
  journey_resolve: { args: None; reply: Snapshot };
  set_display_item: { args: { id?: Opt<string> }; reply: Snapshot };
  wish_respond: { args: { respond: boolean }; reply: Snapshot };
  set_nickname: { args: { name: string }; reply: Snapshot };
  receipt_print_offwork: { args: None; reply: Snapshot | null };
  receipt_print_weekly: { args: { weekStart?: Opt<string> }; reply: Snapshot | null };
  receipt_dismiss: { args: { torn: boolean }; reply: Snapshot };
  receipt_focus: { args: None; reply: null };
  receipt_save_image: { args: { pngBase64: string; filename?: Opt<string> }; reply: string };
  receipt_reveal_image: { args: { path: string }; reply: null };
  receipt_copy_image: { args: { pngBase64: string }; reply: null };
  /** Replies the settings' refusals, each with the field it is about; empty when saved. */
  save_settings: { args: { settings: Json }; reply: { path: string; message: string }[] };
  complete_onboarding: { args: None; reply: Snapshot };
  request_notifications: { args: None; reply: string };
  preview_notification: { args: None; reply: null };
  /** The written file's path; null when the user cancelled. */
  export_data: { args: None; reply: string | null };
  import_preview: { args: None; reply: ImportPreview | null };
  import_commit: { args: { mode: string; conflictMode?: Opt<string>; conflictChoices?: Json }; reply: unknown };
  delete_data: { args: { scope: string }; reply: Snapshot };
  quit_app: { args: None; reply: null };
  get_local_weather: { args: None; reply: LocalWeather | null };
  travel_set_intro_seen: { args: None; reply: Snapshot };
  travel_settle: { args: { tripId: string }; reply: Snapshot };
  travel_set_home: { args: { label: string; city: string; lat: number; lon: number; source: string }; reply: Snapshot };
  travel_locate_home: { args: None; reply: HomeFix };
  travel_search_home: { args: { query: string }; reply: HomeFix[] };
  travel_start: { args: { placeId: string }; reply: Snapshot };
  travel_start_random: { args: { nonce?: Json }; reply: Snapshot };
  travel_search_places: { args: { query: string }; reply: unknown[] };
  travel_refresh_candidates: { args: { network?: Opt<boolean> }; reply: Snapshot };
  travel_set_candidates: { args: { places: Json }; reply: Snapshot };
  travel_keep_place: { args: { place: Json }; reply: Snapshot };
  travel_set_scope: { args: { scope: string }; reply: Snapshot };
  travel_cancel: { args: { tripId: string }; reply: Snapshot };
  travel_tear: { args: { tripId: string }; reply: Snapshot };
  travel_forget_home: { args: None; reply: Snapshot };
  travel_clear: { args: None; reply: Snapshot };
  travel_set_enabled: { args: { enabled: boolean }; reply: Snapshot };
  travel_set_desktop_receipt: { args: { enabled: boolean }; reply: Snapshot };
  update_check: { args: { force?: Opt<boolean> }; reply: UpdateCheckResult };
  update_peek: { args: None; reply: UpdateCheckResult | null };
  /** The downloaded file's path. */
  update_download_and_install: { args: { url: string; version: string; sha256?: Opt<string> }; reply: string };
  update_cancel_download: { args: None; reply: boolean };
  update_open_download_page: { args: { url: string }; reply: null };
  ai_test_connection: { args: { settings?: Json }; reply: AiTestResult };
  ai_preview_context: { args: None; reply: unknown };
  ai_detect_local_env: { args: { ollamaUrl?: Opt<string> }; reply: LocalAgentEnv };
  ai_install_agent: { args: { agentId: string; useCnMirror?: Opt<boolean> }; reply: AgentInstallReply };
  ai_install_agent_cancel: { args: None; reply: boolean };
  ai_open_agent_login: { args: { agentId: string }; reply: string };
  ai_memory_upsert: { args: { id?: Opt<string>; category: string; text: string }; reply: Snapshot };
  ai_memory_delete: { args: { id: string }; reply: Snapshot };
  ai_memory_refresh: { args: None; reply: Snapshot };
  ai_refresh_ambient: { args: { weather?: Opt<string> }; reply: Snapshot };
  ai_quick_capture_parse: { args: { text: string }; reply: CaptureProposal };
  ai_suggestion_apply: { args: { id: string }; reply: Snapshot };
  ai_suggestion_dismiss: { args: { id: string }; reply: Snapshot };
  ai_offload_reply: { args: { text: string; opener?: Opt<string> }; reply: { lines?: string[] } };
  ai_enhance_receipt: { args: { kind: string; weekStart?: Opt<string> }; reply: Snapshot };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandReply<C extends CommandName> = CommandMap[C]['reply'];

/** The commands whose arguments may all be left out. */
export type BareCommand = { [C in CommandName]: None extends CommandArgs<C> ? C : never }[CommandName];

/** A call of the native side: the arguments may be left out only where none is required. */
export interface Invoke {
  <C extends BareCommand>(command: C, args?: CommandArgs<C>): Promise<CommandReply<C>>;
  <C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandReply<C>>;
}

/** A call whose refusal is shown to the user; true when it went through. */
export interface Act {
  <C extends BareCommand>(command: C, args?: CommandArgs<C>): Promise<boolean>;
  <C extends CommandName>(command: C, args: CommandArgs<C>): Promise<boolean>;
}
