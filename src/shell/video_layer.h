#pragma once
// A looping video drawn natively under a window's page. A page that plays a video itself
// makes WebKit repaint and copy the whole window for every frame; here the frames are
// decoded by GStreamer and painted into a drawing area below a transparent web view, so
// the page only repaints what it changes. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace tide {

// Where the video is drawn, in the drawing area's pixels; the video fills it (the page
// asks for the frame its painting covers, which has the video's proportions).
struct VideoFrame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const VideoFrame&) const = default;
};

class LoopVideo {
 public:
  // "playing" once the first frame is drawn, "failed" when the pipeline gave up (it is
  // stopped by then).
  using Notice = std::function<void(std::string_view state)>;

  // The area stays owned by its parent; it is shown only while a video plays.
  LoopVideo(GtkWidget* area, Notice notice);
  ~LoopVideo();
  LoopVideo(const LoopVideo&) = delete;
  LoopVideo& operator=(const LoopVideo&) = delete;

  // Replaces what plays with the MP4 in bytes, looping seamlessly. An error when the
  // pipeline cannot be built (no H.264 decoder, no GStreamer).
  std::expected<void, std::string> play(std::string bytes, VideoFrame frame);
  void move(VideoFrame frame);
  void stop();
  bool active() const;
  // A hidden or minimised window decodes nothing; the video goes on when it is shown.
  void set_window_shown(bool shown);

  struct Pipeline;  // internal

 private:
  GtkWidget* area_;
  Notice notice_;
  unsigned long drawHandler_ = 0;
  bool shown_ = true;
  VideoFrame frame_;
  std::unique_ptr<Pipeline> p_;
  friend struct LoopVideoCallbacks;
};

}  // namespace tide
