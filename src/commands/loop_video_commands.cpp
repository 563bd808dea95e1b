// The rest room's loop video drawn by the desktop under the main window's page. The
// page names a scene; the desktop plays its own copy of that scene's file, so nothing
// the page sends becomes a path.
#include <algorithm>
#include <array>
#include <cmath>

#include "commands/command_groups.h"
#include "host/shell_port.h"

namespace tide {

namespace {

constexpr std::array<std::string_view, 6> kScenes{"rain", "sea", "forest", "fire", "cafe", "snow"};

// Beyond any screen; keeps the sizes the drawing code multiplies sane.
constexpr double kMaxPixels = 100000;

// The frame of either command's arguments, checked.
template <class A>
std::expected<PageRect, std::string> read_frame(std::string_view command, const A& a) {
  const PageRect r{a.x, a.y, a.width, a.height};
  const char* keys[] = {"x", "y", "width", "height"};
  const double values[] = {r.x, r.y, r.width, r.height};
  for (int i = 0; i < 4; ++i) {
    const bool size = i >= 2;
    const double v = values[i];
    if (!std::isfinite(v) || std::fabs(v) > kMaxPixels || (size && v <= 0))
      return std::unexpected(invalid_arg_text(
          command, keys[i], size ? "expected a positive size in pixels" : "expected a position in pixels"));
  }
  return r;
}

struct PlayLoopVideoArgs {
  std::string scene;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  static constexpr auto fields = field_list(arg("scene", &PlayLoopVideoArgs::scene), arg("x", &PlayLoopVideoArgs::x),
                                            arg("y", &PlayLoopVideoArgs::y), arg("width", &PlayLoopVideoArgs::width),
                                            arg("height", &PlayLoopVideoArgs::height));
};

CommandReply body_play_loop_video(CommandEnv& env, const PlayLoopVideoArgs& a) {
  if (std::find(kScenes.begin(), kScenes.end(), a.scene) == kScenes.end())
    return CommandReply::reject(invalid_arg_text("play_loop_video", "scene", "unknown scene"));
  auto frame = read_frame("play_loop_video", a);
  if (!frame) return CommandReply::reject(frame.error());
  auto played = env.app->play_loop_video(a.scene, *frame);
  if (!played) return CommandReply::reject(played.error());
  return CommandReply::value(*played);
}

struct MoveLoopVideoArgs {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  static constexpr auto fields =
      field_list(arg("x", &MoveLoopVideoArgs::x), arg("y", &MoveLoopVideoArgs::y),
                 arg("width", &MoveLoopVideoArgs::width), arg("height", &MoveLoopVideoArgs::height));
};

CommandReply body_move_loop_video(CommandEnv& env, const MoveLoopVideoArgs& a) {
  auto frame = read_frame("move_loop_video", a);
  if (!frame) return CommandReply::reject(frame.error());
  if (auto r = env.app->move_loop_video(*frame); !r) return CommandReply::reject(r.error());
  return CommandReply::null();
}

CommandReply body_stop_loop_video(CommandEnv& env, const NoArgs&) {
  env.app->stop_loop_video();
  return CommandReply::null();
}

}  // namespace

void add_loop_video_commands(std::vector<CommandSpec>& out) {
  out.push_back({"play_loop_video", Run::now, NeedsApp, &with_args<&body_play_loop_video>});
  out.push_back({"move_loop_video", Run::now, NeedsApp, &with_args<&body_move_loop_video>});
  out.push_back({"stop_loop_video", Run::now, NeedsApp, &with_args<&body_stop_loop_video>});
}

}  // namespace tide
