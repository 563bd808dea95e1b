#pragma once
// The desktop shell on GTK 3 and WebKitGTK: windows by label, each showing the page from
// our own scheme, the bridge to the command dispatcher, events to the pages, displays,
// notifications, file dialogs and opening files. Everything here that touches GTK runs
// on the main thread; the calls that say so may come from any thread.

#include "shell/asset_table.h"
#include "shell/ipc.h"
#include "shell/main_queue.h"
#include "shell/video_layer.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tide {

// One display in logical points, top-left origin.
struct ShellDisplay {
  std::string id;
  std::string name;
  std::int32_t workX = 0, workY = 0;
  std::uint32_t workWidth = 0, workHeight = 0;
  std::int32_t frameX = 0, frameY = 0;
  std::uint32_t frameWidth = 0, frameHeight = 0;
  bool primary = false;
};

enum class WindowKind {
  Normal,         // an ordinary document window
  Panel,          // floats above everything, never focused, no frame, transparent
  FocusablePanel  // kept above and transparent, but takes the focus
};

struct WindowSpec {
  std::string label;
  std::string page;  // e.g. "index.html#main"
  std::string title;
  WindowKind kind = WindowKind::Normal;
  int width = 800, height = 600;
  int minWidth = 0, minHeight = 0;
  bool centred = false;
  bool visible = true;
  int x = 0, y = 0;  // panels only
  // A loop video may be drawn under the page (where the renderer allows it).
  bool videoLayer = false;
};

struct ShellOptions {
  std::string invokeKey;
  const AssetTable* assets = nullptr;
  std::filesystem::path webDataDir;  // persistent storage of the pages
  std::filesystem::path webCacheDir;
  GtkApplication* app = nullptr;  // windows join it when given
  // False where WebKit draws without compositing: the pages then get no backdrop blur,
  // and are told so (window.__TIDE_NO_BACKDROP__) to draw solid veils instead.
  bool backdropBlur = true;
};

class GtkShell {
 public:
  explicit GtkShell(ShellOptions options);  // on the main thread, after gtk_init
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  MainQueue& main_queue() { return queue_; }
  const std::string& invoke_key() const { return opts_.invokeKey; }

  void set_ipc_handler(IpcHandler handler) { ipc_ = std::move(handler); }
  // Called on a close request; return true to keep the window.
  void set_close_handler(std::function<bool(const std::string& label)> handler) { onClose_ = std::move(handler); }
  // Called on the main thread when a window goes from hidden (or minimised) to shown.
  void set_shown_handler(std::function<void(const std::string& label)> handler) { onShown_ = std::move(handler); }
  // Called on the main thread for each window whose page was loaded again because its
  // page process ended or stopped answering: what that page held is gone.
  void set_page_lost_handler(std::function<void(const std::string& label)> handler) {
    onPageLost_ = std::move(handler);
  }

  // Main thread.
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  bool has_window(const std::string& label) const;
  bool show(const std::string& label, bool focus);
  bool hide(const std::string& label);
  bool is_visible(const std::string& label) const;
  bool place(const std::string& label, int x, int y, int width, int height);      // and show above others
  bool set_frame(const std::string& label, int x, int y, int width, int height);  // without showing
  bool set_ignore_cursor_events(const std::string& label, bool ignore);
  bool is_minimized(const std::string& label) const;
  bool order_front(const std::string& label);
  std::optional<std::string> page_uri(const std::string& label) const;
  GtkWidget* native_window(const std::string& label) const;
  WebKitWebView* web_view(const std::string& label) const;
  std::vector<std::string> labels() const;
  // Any thread: the labels of the windows shown now (visible and not minimised).
  std::vector<std::string> shown_labels() const;
  // Any thread: changes each time a document of the window first calls over the bridge
  // (from then on it takes events); 0 while the window has no such document yet.
  std::uint64_t page_serial(const std::string& label) const;

  // Any thread: delivered on the main thread to the window (or to every window for "*").
  void emit(const std::string& target, const std::string& event, const nlohmann::json& payload);
  // The same with the payload already serialised as JSON text.
  void emit_raw(const std::string& target, const std::string& event, std::string_view payloadJson);

  // Main thread directly, elsewhere by a job with a 400 ms deadline (empty on time-out).
  std::vector<ShellDisplay> list_displays();
  std::vector<ShellDisplay> displays_now() const;  // main thread

  // Any thread; failures are reported, never shown.
  std::expected<void, std::string> notify(const std::string& title, const std::string& body);

  // Main thread. The rest room's loop video drawn under the window's page, in the
  // page's CSS pixels: true when it plays, false when the window has no video layer
  // (the page then plays it itself), an error when it cannot play. The page is told
  // "tide://loop-video" {scene, state: "playing" | "failed"} when the first frame is
  // drawn or the video gave up. A new document in the window or the window being
  // hidden stops or pauses it.
  std::expected<bool, std::string> play_loop_video(const std::string& label, const std::string& scene,
                                                   VideoFrame cssFrame);
  bool move_loop_video(const std::string& label, VideoFrame cssFrame);
  void stop_loop_video(const std::string& label);

  // Main thread, when the program quits: every started page is asked once more, the main
  // loop running meanwhile for at most `wait`; the process of a page that does not answer
  // (or that the engine calls unresponsive) is ended, else it would outlive the program
  // (a stopped one for good). No page is loaded again from here on.
  void end_unanswering_pages(std::chrono::milliseconds wait);

  // Pending jobs are dropped from here on.
  void shut_down();

  struct Window;  // one registered window (internal)

 private:
  struct Handler;
  void on_message(Window& w, const std::string& body, void* reply, void* jsContext);
  void deliver(const std::string& target, const std::string& event, const std::string& payloadJson);
  void post_event(const std::string& target, std::string event, std::string payloadJson);
  void note_visibility(Window& w);
  void end_loop_video(Window& w);
  // Shown where it was placed, above the others.
  void bring_forward(Window& w);
  // A panel kept out of sight until its page has been answered (order_front).
  void reveal(Window& w);
  void cancel_reveal(Window& w);
  void page_answered(const std::string& label);
  // The page laid out at its view's size in points, whatever zoom WebKit derived from the
  // monitor: measured (after a short wait, for the notices of one change to settle) and
  // its zoom set to match.
  void fit_soon(Window& w, unsigned delayMs);
  void fit_now(Window& w);
  void page_measured(Window& w, double cssWidth, double cssHeight);
  // The page processes are watched: one that stops answering is ended, and the pages of
  // every window it served are loaded again (see gtk_shell.cpp).
  void watch_pages();
  void ask_page(Window& w);  // a trivial script, answered by on_probe_answered
  void page_process_ended(Window& w, int reason);
  void load_lost_pages();

  ShellOptions opts_;
  MainQueue queue_;
  IpcHandler ipc_;
  std::function<bool(const std::string&)> onClose_;
  std::function<void(const std::string&)> onShown_;
  std::function<void(const std::string&)> onPageLost_;
  mutable std::mutex shownMutex_;
  std::set<std::string> shown_;                       // kept by note_visibility on the main thread
  std::map<std::string, std::uint64_t> pageSerials_;  // under shownMutex_, set on the main thread
  std::uint64_t pageLoads_ = 0;                       // under shownMutex_
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  bool notifyReady_ = false;
  bool closing_ = false;       // the windows are being torn down: no page is loaded again
  unsigned watchTimer_ = 0;    // watch_pages, every few seconds
  unsigned reloadSource_ = 0;  // load_lost_pages, pending
  unsigned reloadDelayMs_ = 0;           // grows while page processes keep ending
  std::int64_t lastReloadUs_ = 0;        // monotonic
  unsigned long monitorsChanged_ = 0;  // the default screen's "monitors-changed" handler
};

}  // namespace tide
