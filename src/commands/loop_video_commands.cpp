// The rest room's loop video drawn by the desktop under the main window's page. The
// page names a scene; the desktop plays its own copy of that scene's file, so nothing
// the page sends becomes a path.
#include <algorithm>
#include <array>
#include <cmath>

#include "commands/command_bodies.h"
#include "host/shell_port.h"

namespace tide {

namespace {

constexpr std::array<std::string_view, 6> kScenes{"rain", "sea", "forest", "fire", "cafe", "snow"};

// Beyond any screen; keeps the sizes the drawing code multiplies sane.
constexpr double kMaxPixels = 100000;

std::expected<PageRect, std::string> read_frame(std::string_view command, const Args& a, std::size_t first) {
  const PageRect r{a.f64(first), a.f64(first + 1), a.f64(first + 2), a.f64(first + 3)};
  const char* keys[] = {"x", "y", "width", "height"};
  const double values[] = {r.x, r.y, r.width, r.height};
  for (int i = 0; i < 4; ++i) {
    const bool size = i >= 2;
    const double v = values[i];
    if (!std::isfinite(v) || std::fabs(v) > kMaxPixels || (size && v <= 0))
      return std::unexpected(invalid_arg_text(command, keys[i], size ? "expected a positive size in pixels"
                                                                     : "expected a position in pixels"));
  }
  return r;
}

}  // namespace

CommandReply body_play_loop_video(CommandEnv& env, const Args& a) {
  const std::string& scene = a.text(0);
  if (std::find(kScenes.begin(), kScenes.end(), scene) == kScenes.end())
    return CommandReply::reject(invalid_arg_text("play_loop_video", "scene", "unknown scene"));
  auto frame = read_frame("play_loop_video", a, 1);
  if (!frame) return CommandReply::reject(frame.error());
  auto played = env.app->play_loop_video(scene, *frame);
  if (!played) return CommandReply::reject(played.error());
  return CommandReply::value(*played);
}

CommandReply body_move_loop_video(CommandEnv& env, const Args& a) {
  auto frame = read_frame("move_loop_video", a, 0);
  if (!frame) return CommandReply::reject(frame.error());
  if (auto r = env.app->move_loop_video(*frame); !r) return CommandReply::reject(r.error());
  return CommandReply::null();
}

CommandReply body_stop_loop_video(CommandEnv& env, const Args&) {
  env.app->stop_loop_video();
  return CommandReply::null();
}

}  // namespace tide
