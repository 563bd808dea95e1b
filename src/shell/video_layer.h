#pragma once
// A looping video drawn natively under a window's page. A page that plays a video itself
// makes WebKit repaint and copy the whole window for every frame; here the frames are
// decoded by GStreamer and painted into a drawing area below a transparent web view, so
// the page only repaints what it changes. Main thread only.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tide {

// Where the video is drawn, in the drawing area's pixels; the video fills it (the page
// asks for the frame its painting covers, which has the video's proportions).
struct VideoFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VideoFrame&) const = default;
};

// Whether a page can show what is drawn below it: only with WebKit's DMA-BUF renderer.
// Without it (WEBKIT_DISABLE_DMABUF_RENDERER set to anything but "0") WebKit draws without
// compositing and copies its page over whatever lies below, transparent pixels included.
bool native_video_supported(const char* disableDmabufValue);

// Whether the machine has a GPU for WebKit to composite with: a render node in `driDir`
// (/dev/dri). Without one, its DMA-BUF renderer composites in Mesa's software rasteriser.
bool gpu_render_node_present(const std::filesystem::path& driDir);

// The variables the program puts in WebKit's environment before it starts, for a machine
// with or without a GPU, given the user's own values (null where unset, and then a user's
// value always stays). Without a GPU the DMA-BUF renderer is switched off, and WebKit is
// named a device file so that it does not start OpenGL in the program only to look for one.
std::vector<std::pair<std::string, std::string>> webkit_environment(bool gpu, const char* disableDmabuf,
                                                                    const char* renderDeviceFile);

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
