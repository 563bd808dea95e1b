#pragma once
// The running desktop application: the shell, its windows and tray, and the hooks that
// connect them to the document and the commands.

#include "lib/app_config.h"
#include "host/quit_deadline.h"
#include "host/task_pool.h"
#include "shell/gtk_desktop.h"
#include "shell/gtk_shell.h"
#include "shell/single_instance.h"
#include "shell/tray_indicator.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkApplication GtkApplication;

namespace tide {

class Clock;
class Dispatcher;
class Host;
class MonitorThread;
class Probes;

class App {
 public:
  // showMain: a launch by the user, which opens the main window once set up; a start at
  // login opens it only for the onboarding. `quit`: the deadline shared with the
  // program's quit watch (a new one when null).
  App(GtkApplication* gtkApp, AppConfig config, std::string invokeKey, bool showMain,
      std::shared_ptr<QuitDeadline> quit = nullptr);
  ~App();

  // Once, on the main thread, when the event loop is ready.
  std::expected<void, std::string> setup();
  // A later activation (a second launch, the desktop launcher).
  void on_reopen();
  // Main window close request: kept, hidden.
  bool on_close_requested(const std::string& label);
  void on_tray_item(const std::string& id);
  // Saves what is unsaved and ends the event loop with the code, by the quit's
  // deadline (set now when no quit was asked yet).
  void quit(int code);
  // The display is gone (its server ended or the connection broke): nothing
  // of the desktop can be used any more, and the process ends right after.
  // Saves what is unsaved, waiting a bounded time. Main thread.
  void save_without_display();
  // The desktop session is ending: the save starts now, before the session
  // manager ends the program.
  void on_session_ending();
  int exit_code() const { return exitCode_; }
  // Setup stopped because a program of another session holds the data folder
  // (already said on standard error and in a notification).
  bool running_elsewhere() const { return runningElsewhere_; }

  void adopt_local_instance(std::unique_ptr<LocalInstance> local) { local_ = std::move(local); }

  GtkShell* shell() { return shell_.get(); }
  Host* host() { return host_.get(); }
  std::filesystem::path data_dir() const { return dataDir_; }

 private:
  void dispatch(const std::string& label, const std::string& command, nlohmann::json args, IpcReply reply);
  std::expected<void, std::string> install_tray();
  void stop_ticking();
  // Runs the job on a thread of its own while the main loop keeps answering
  // (the job may wait on host locks or on the main thread).
  void run_pumping(const std::function<void()>& job);
  // The same, waiting until `deadline()` at most (as it stands: a quit's
  // deadline moves on with a save still moving); false when the job was
  // still running then, on a thread left to itself (the caller ends the
  // process).
  bool run_pumping_until(const std::function<std::chrono::steady_clock::time_point()>& deadline,
                         std::function<void()> job);

  GtkApplication* gtkApp_;
  AppConfig config_;
  std::string invokeKey_;
  bool showMain_ = true;
  std::filesystem::path dataDir_;
  // Released last, after the final save.
  std::unique_ptr<DataFolderLock> dataLock_;
  bool runningElsewhere_ = false;
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<GtkDesktop> desktop_;
  unsigned int cloudWarmUp_ = 0;  // the GLib timer that builds the cloud windows after start
  std::unique_ptr<TaskPool> pool_;
  // The pages' commands, one after another in the order they came, off the main
  // thread: they take the host's locks and save the document.
  std::unique_ptr<TaskPool> commands_;
  // The page's quit, never queued behind the other commands: one of them may
  // be a save stuck in a stalled disk.
  std::unique_ptr<TaskPool> quitLane_;
  std::shared_ptr<QuitDeadline> quit_;
  unsigned int quitSoon_ = 0;  // the GLib idle source of a quit asked from the tray
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<Probes> probes_;
  std::shared_ptr<Host> host_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<TrayIndicator> tray_;
  std::unique_ptr<MonitorThread> monitor_;
  std::unique_ptr<LocalInstance> local_;
  int exitCode_ = 0;
  bool quitting_ = false;
};

}  // namespace tide
