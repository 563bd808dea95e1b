#pragma once
// Which of WebKit's renderers the program runs with, chosen from the machine before WebKit
// starts. No GTK here.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tide {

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
// named a device file so that it does not start OpenGL in the program only to look for one,
// and GTK is told to leave OpenGL alone.
std::vector<std::pair<std::string, std::string>> webkit_environment(bool gpu, const char* disableDmabuf,
                                                                    const char* renderDeviceFile);

}  // namespace tide
