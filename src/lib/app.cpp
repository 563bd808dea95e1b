#include "lib/app.h"

#include "commands/dispatcher.h"
#include "host/care/away_ops.h"
#include "host/displays.h"
#include "host/emit.h"
#include "host/host.h"
#include "host/setup.h"
#include "host/tick/tick.h"
#include "host/snapshot/tray_inputs.h"
#include "commands/tray_actions.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/linux_probes.h"
#include "shell/autostart.h"
#include "shell/glib_handles.h"
#include "shell/renderer.h"
#include "store/file_io.h"
#include "store/private_dir.h"
#include "telemetry/telemetry.h"
#include "windows/windows.h"

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace tide {

namespace {
constexpr guint kCloudWarmUpMs = 1500;  // after the main window's page had its turn
// How long past the save's bound the quit waits for the waiting thread to answer.
constexpr std::chrono::milliseconds kExitTellSlack{200};
// How long a page is given at the quit to show that its process still answers.
constexpr std::chrono::milliseconds kPageAnswerAtQuit{500};
}  // namespace

namespace {

constexpr const char* kRunningElsewhere = "TideMark 已在另一个会话中运行，这里不再启动";

// A notification before the shell (which owns the usual ones) is built.
void notify_before_shell(const char* body) {
  if (!notify_is_initted() && !notify_init("TideMark")) return;
  GPtr<NotifyNotification> n(notify_notification_new("TideMark", body, "app.tidemark.TideWell"));
  GError* err = nullptr;
  if (!notify_notification_show(n.get(), &err)) {
    ErrorPtr owned(err);
    std::fprintf(stderr, "[tide] notification not shown: %s\n", message_of(owned.get()).c_str());
  }
}

// Earlier versions kept the pages' storage inside the data folder.
void move_old_web_data(const std::filesystem::path& old, const std::filesystem::path& now) {
  struct stat st {};
  if (::lstat(old.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (::lstat(now.c_str(), &st) == 0 || errno != ENOENT) return;
  if (::rename(old.c_str(), now.c_str()) != 0)
    std::fprintf(stderr, "[tide] old web storage not moved: %s\n", os_error(errno).c_str());
}

}  // namespace

App::App(GtkApplication* gtkApp, AppConfig config, std::string invokeKey, bool showMain,
         std::shared_ptr<QuitDeadline> quit)
    : gtkApp_(gtkApp),
      config_(std::move(config)),
      invokeKey_(std::move(invokeKey)),
      showMain_(showMain),
      quit_(quit ? std::move(quit) : std::make_shared<QuitDeadline>()) {}

App::~App() {
  // A loop that ended without quit() (the session manager's stop) still keeps
  // what was answered.
  if (!quitting_) quit(exitCode_);
  // The tick first (it reaches the host and the shell), then background work, whose
  // replies and events go to the shell.
  stop_ticking();
  if (cloudWarmUp_) g_source_remove(cloudWarmUp_);
  if (quitSoon_) g_source_remove(quitSoon_);
  if (host_) {  // when the loop ended without quit()
    host_->stop_outside_work();
    host_->children().close();
  }
  // A command waiting on the main thread is let go before its lane is joined.
  // Those joins and the store's last save of late changes can meet a stalled
  // disk: the quit watch ends the process at the quit's deadline.
  if (shell_) shell_->shut_down();
  commands_.reset();
  quitLane_.reset();
  pool_.reset();
  dispatcher_.reset();
  host_.reset();
  tray_.reset();
  desktop_.reset();
  shell_.reset();
}

std::expected<void, std::string> App::setup() {
  auto dir = default_data_dir();
  if (!dir) return std::unexpected("no application data folder (neither XDG_DATA_HOME nor HOME is set)");
  dataDir_ = *dir;
  // The data folder is made private before anything (WebKit included) can create it.
  if (auto made = ensure_private_dir(dataDir_); !made)
    std::fprintf(stderr, "[tide] data folder not made private: %s\n", os_error(made.error()).c_str());
  // One program per data folder, held before anything in it is read. One that
  // cannot be locked (a file where the folder should be) still starts: its
  // saves fail and say so.
  if (auto lock = DataFolderLock::take(dataDir_); !lock) {
    std::fprintf(stderr, "[tide] data folder not locked: %s\n", lock.error().c_str());
  } else if (!*lock) {
    runningElsewhere_ = true;
    std::fprintf(stderr, "[tide] %s\n", kRunningElsewhere);
    notify_before_shell(kRunningElsewhere);
    return std::unexpected(kRunningElsewhere);
  } else {
    dataLock_ = std::move(*lock);
  }

  ShellOptions opts;
  opts.invokeKey = invokeKey_;
  opts.assets = config_.assets;
  // The pages' own storage lives beside the data folder, not inside it.
  opts.webDataDir = dataDir_.parent_path() / (config_.identifier + ".webkit");
  opts.webCacheDir = std::filesystem::path(g_get_user_cache_dir()) / config_.identifier / "webkit";
  move_old_web_data(dataDir_ / "webkit", opts.webDataDir);
  for (const auto& web : {opts.webDataDir, opts.webCacheDir}) {
    if (auto made = ensure_private_dir(web); !made)
      std::fprintf(stderr, "[tide] web storage folder not made private: %s\n", os_error(made.error()).c_str());
  }
  opts.app = gtkApp_;
  // Backdrop blur needs WebKit's compositing, which only its DMA-BUF renderer does here.
  opts.backdropBlur = native_video_supported(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"));
  shell_ = std::make_unique<GtkShell>(std::move(opts));
  shell_->set_ipc_handler([this](const std::string& label, const std::string& command, nlohmann::json args,
                                 IpcReply reply) { dispatch(label, command, std::move(args), std::move(reply)); });
  shell_->set_close_handler([this](const std::string& label) { return on_close_requested(label); });
  // A window the user brings back (un-minimised, or shown by the desktop) gets the
  // current snapshot: hidden windows are sent none.
  shell_->set_shown_handler([this](const std::string&) {
    if (host_ && pool_) pool_->submit([host = host_] { (void)emit_snapshot(*host); });
  });
  // A main page loaded again after its process ended shows the home: a rest room it
  // showed is gone (else the reminders would wait for its end for good).
  shell_->set_page_lost_handler([this](const std::string& label) {
    if (label == "main" && host_ && pool_) pool_->submit([host = host_] { (void)apply_rest_active(*host, false); });
  });
  desktop_ = std::make_unique<GtkDesktop>(*shell_, [this](int code) { quit(code); });
  desktop_->refresh_screens_now();
  pool_ = std::make_unique<TaskPool>(4, 3);
  commands_ = std::make_unique<TaskPool>(1);
  quitLane_ = std::make_unique<TaskPool>(1);
  clock_ = std::make_shared<SystemClock>();
  probes_ = std::make_unique<LinuxProbes>(LinuxProbeOptions::from_environment());

  HostSetup hs;
  hs.dataDir = dataDir_;
  hs.shell = desktop_.get();
  hs.clock = clock_;
  hs.probes = probes_.get();
  hs.pool = pool_.get();
  hs.telemetryEndpoint = telemetry_endpoint_from_env();
  hs.geoEndpoints = geo_endpoints_from_env();
  // The cloud, its preview and the receipt strip show none of the record lists.
  hs.pagesWithoutRecords = {"cloud", "cloud-preview", "receipt"};
  hs.quit = quit_;
  host_ = setup_host(hs);
  // Reading the document leaves its parse (many times the file's size) freed but resident.
  release_freed_heap();

  CommandEnv env;
  env.host = host_;
  env.state = host_->updater_ptr();
  env.app = desktop_.get();
  dispatcher_ = std::make_unique<Dispatcher>(std::move(env), *pool_);
  // The snapshot tells what the notification service answers; the next tick sends it.
  pool_->submit([host = host_] {
    std::string state = host->shell().notification_state();
    auto held = host->lock_runtime();
    host->rt().notifications = std::move(state);
  });

  bool onboardingDone = false;
  {
    auto doc = host_->lock_store();
    onboardingDone = doc->onboardingDone;
  }
  // The main window's page loads first; the receipt strip is built when it is first shown.
  // The cloud and its preview are built and their pages loaded a moment after start: a
  // new web view and its page take two to three seconds, which a prompt or a preview
  // must not wait for.
  cloudWarmUp_ = g_timeout_add(
      kCloudWarmUpMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<App*>(data);
        self->cloudWarmUp_ = 0;
        if (self->desktop_) {
          (void)ensure_cloud_window(*self->desktop_, "cloud", false);
          (void)ensure_cloud_window(*self->desktop_, "cloud-preview", true);
        }
        return G_SOURCE_REMOVE;
      },
      this);

  // The onboarding opens the main window whatever started the program; otherwise a
  // launch by the user opens it and a start at login leaves the program in the tray.
  if (!onboardingDone || showMain_) {
    if (auto r = ensure_main_window(*shell_); !r) {
      std::fprintf(stderr, "[tide] 首次启动打开主窗口失败: %s\n", r.error().c_str());
      std::fprintf(stderr, "[tide] 仍可用托盘图标「打开主窗口」重试\n");
    }
  }

  if (auto r = install_tray(); !r) return r;

  // Desktops without a tray host show none: the launcher brings the window back. Its
  // files are written on the pool: a stalled disk must not hold the main loop.
  std::string icon;
  if (const AssetEntry* e = find_asset(*config_.assets, "/favicon.png"))
    icon = asset_bytes(*config_.assets, *e).value_or("");
  pool_->submit([desktop = desktop_.get(), icon = std::move(icon)] { desktop->install_desktop_files(icon); });

  // The tick starts once the tray shows the first state: its refreshes compare with it.
  monitor_ = std::make_unique<MonitorThread>(host_);
  return {};
}

// The tray's first state comes from the small build the hidden tick makes: none of the
// record lists, no text. No page can ask anything yet (the loop has not run), so the
// locks are free.
std::expected<void, std::string> App::install_tray() {
  TrayInputs inputs;
  {
    auto rt = host_->lock_runtime();
    auto doc = host_->lock_store();
    inputs = tray_inputs_for(
        build_snapshot(host_->rt(), *doc,
                       SnapshotEnv{host_->now(), is_main_window_shown(*desktop_), false, false, &host_->ledgerTally}));
  }
  auto tray = TrayIndicator::create(std::filesystem::path(g_get_user_runtime_dir()) / config_.identifier / "icons",
                                    inputs, [this](const std::string& id) { on_tray_item(id); });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  desktop_->attach_tray(tray_.get());
  auto rt = host_->lock_runtime();
  host_->rt().trayCache = tray_cache_at_install(inputs);
  return {};
}

void App::run_pumping(const std::function<void()>& job) {
  std::atomic<bool> done{false};
  std::thread worker([&job, &done] {
    job();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  worker.join();
}

bool App::run_pumping_until(std::chrono::steady_clock::time_point deadline, std::function<void()> job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([job = std::move(job), done] {
    job();
    done->store(true);
    g_main_context_wakeup(nullptr);
  });
  const auto left =
      std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
               std::chrono::milliseconds(0));
  // Wakes the loop at the deadline when nothing else does.
  GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
  g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(timer, nullptr);
  while (!done->load() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  if (!done->load()) {
    worker.detach();  // the caller ends the process
    return false;
  }
  worker.join();
  return true;
}

// Waits for the tick in progress while the main loop keeps answering: the tick may be
// waiting on a main-thread query.
void App::stop_ticking() {
  if (!monitor_) return;
  run_pumping([this] { monitor_->stop(); });
  monitor_.reset();
}

void App::on_reopen() {
  if (host_ && pool_) {
    pool_->submit([host = host_] { (void)show_main_window(*host); });
  } else if (shell_) {
    (void)ensure_main_window(*shell_);
  }
}

// Host operations save the document and take the host's locks: they run on the
// pool, so the main thread never waits for them.
bool App::on_close_requested(const std::string& label) {
  if (label != "main") return false;
  shell_->hide("main");
  if (host_) pool_->submit([host = host_] { (void)apply_rest_active(*host, false); });
  return true;
}

void App::on_tray_item(const std::string& id) {
  if (id == "quit") {
    // The quit's time counts from the click. It runs once the menu's handler
    // has returned, on the main loop rather than the pool, whose threads may
    // all be waiting on a save in a stalled disk.
    quit_->arm();
    if (!quitSoon_)
      quitSoon_ = g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<App*>(data);
            self->quitSoon_ = 0;
            self->quit(0);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    return;
  }
  if (host_) pool_->submit([host = host_, id] { on_tray_menu_event(*host, id); });
}

void App::dispatch(const std::string& label, const std::string& command, nlohmann::json args, IpcReply reply) {
  Call call;
  call.name = command;
  call.page = label;
  call.payload = std::move(args);
  // A reply is JSON text already: it goes to the page as it is (a whole snapshot is
  // megabytes with a year of records, and its writer's text is not checked again);
  // text that is not JSON goes as a string.
  auto toPage = [reply](CommandReply r) {
    if (r.snapshot || nlohmann::json::accept(r.json)) {
      reply.json_text(r.ok, r.json);
    } else if (r.ok) {
      reply(nlohmann::json(r.json));
    } else {
      reply(std::unexpected(nlohmann::json(r.json)));
    }
  };
  if (!dispatcher_ || !commands_ || !find_command(call.name)) {
    reply(std::unexpected(nlohmann::json(unknown_command_text(command))));
    return;
  }
  // Never on the main thread: a command may wait on the host's locks, a save or the
  // main thread itself. Their order among themselves stays the order they came in,
  // but for the quit: its time counts from the ask, and it goes ahead of the commands
  // still waiting (one before it may be stuck in a save).
  const bool quitting = call.name == "quit_app";
  if (quitting) quit_->arm();
  TaskPool& lane = quitting ? *quitLane_ : *commands_;
  lane.submit([dispatcher = dispatcher_.get(), call = std::move(call), toPage = std::move(toPage)]() mutable {
    (void)dispatcher->invoke(std::move(call), std::move(toPage));
  });
}

void App::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exitCode_ = code;
  // One bound for everything after the first ask, counted from it (a quit
  // path that waited already took its share), the teardown included.
  const auto deadline = quit_->arm();
  // A file dialog on screen runs its own loop inside this one: closed, it
  // lets the loop end (its command is answered as cancelled).
  if (desktop_) desktop_->close_file_dialogs();
  // Requests waiting on outside services end now (within about 100 ms) and store
  // nothing, so that the pool's threads are free by the time they are joined.
  if (host_) {
    host_->stop_outside_work();
    host_->children().close();  // no agent or npm outlives the program
  }
  if (host_) {
    // The tick's end and the last save together: a tick saving the meters on
    // a stalled disk is stuck as long as the save is.
    const bool toldBefore = host_->exit_save_left().load();
    auto outcome = std::make_shared<ExitSave>();
    const bool ended =
        run_pumping_until(deadline + kExitTellSlack, [host = host_, monitor = monitor_.get(), outcome, deadline] {
          if (monitor) monitor->stop();
          mark_pending_counters(*host);
          *outcome = wait_exit_save(*host, deadline);
        });
    ExitSave said;
    if (ended)
      said = *outcome;
    else if (!quit_->exit_saved())
      said = toldBefore ? ExitSave{true, std::nullopt, {}} : unfinished_exit_save();
    tell_exit_save(*host_, said);
    if (!ended || said.unfinished || host_->user_writes().called_off_any()) {
      // A save, or a write of the user's called off, is still inside the
      // file system. Joining it (the tick, the writer, the pools on the
      // document lock, the command's lane) could take minutes while the
      // window stays and every new launch hands over to this process; ending
      // the process ends them. The rename is atomic: the data file is the
      // old one or the new one. Nothing is flushed: standard output and
      // error may be pipes nobody reads.
      ::_exit(code);
    }
    monitor_.reset();
  }
  stop_ticking();
  if (shell_) {
    shell_->end_unanswering_pages(kPageAnswerAtQuit);
    shell_->shut_down();
  }
  if (gtkApp_) g_application_quit(G_APPLICATION(gtkApp_));
}

void App::save_without_display() {
  if (!host_) return;
  quitting_ = true;
  host_->stop_outside_work();
  host_->children().close();
  mark_pending_counters(*host_);
  // The main loop cannot run without its display: the save is waited for here.
  save_before_exit(*host_);
}

void App::on_session_ending() {
  if (!host_ || !pool_ || quitting_) return;
  pool_->submit([host = host_] {
    mark_pending_counters(*host);
    if (auto saved = host->store().flush(); !saved)
      std::fprintf(stderr, "[tide] 会话结束前%s\n", save_failed_text(saved.error()).c_str());
  });
}

}  // namespace tide
