#include "shell/renderer.h"

#include <cstring>

namespace tide {

bool native_video_supported(const char* disableDmabufValue) {
  return !disableDmabufValue || !*disableDmabufValue || std::strcmp(disableDmabufValue, "0") == 0;
}

bool gpu_render_node_present(const std::filesystem::path& driDir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(driDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> webkit_environment(bool gpu, const char* disableDmabuf,
                                                                    const char* renderDeviceFile) {
  std::vector<std::pair<std::string, std::string>> out;
  if (gpu) return out;
  // Composited in Mesa's software rasteriser, the DMA-BUF renderer made the main window
  // cost 1.6 to 5 times the CPU and nearly twice the memory of WebKit's drawing without
  // compositing.
  if (!disableDmabuf) out.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // With that renderer off, WebKit still brings up OpenGL in the program (Mesa and its
  // compiler, about 20 MiB) just to ask it for the GPU's device file. Naming one skips
  // that; with nothing to render on there, nothing opens it.
  const char* effective = disableDmabuf ? disableDmabuf : "1";
  if (native_video_supported(effective)) return out;
  if (!renderDeviceFile) out.emplace_back("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  // GTK brings up OpenGL too when it opens the display (Mesa's software GL and its
  // compiler, another 20 MiB), only to choose visuals for GL drawing, which nothing
  // here does.
  out.emplace_back("GDK_GL", "disable");
  return out;
}

}  // namespace tide
