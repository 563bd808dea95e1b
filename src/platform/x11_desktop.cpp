#include "platform/x11_desktop.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tide {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct DisconnectDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

enum Atom : std::size_t {
  kActiveWindow,
  kClientListStacking,
  kClientList,
  kWmState,
  kWmStateFullscreen,
  kWmStateAbove,
  kWmStateHidden,
  kWmPid,
  kAtomCount
};
constexpr std::array<std::string_view, kAtomCount> kAtomNames{
    "_NET_ACTIVE_WINDOW",       "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",     "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE",       "_NET_WM_STATE_HIDDEN", "_NET_WM_PID"};

// Window lists are bounded so that a misbehaving client cannot make a probe slow.
constexpr std::uint32_t kMaxListWords = 4096;

}  // namespace

struct X11Desktop::Connection {
  std::unique_ptr<xcb_connection_t, DisconnectDeleter> conn;
  xcb_window_t root = XCB_NONE;
  std::array<xcb_atom_t, kAtomCount> atoms{};
  bool screensaver = false;

  xcb_connection_t* c() const { return conn.get(); }

  std::vector<std::uint32_t> words(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
    std::vector<std::uint32_t> out;
    auto cookie = xcb_get_property(c(), 0, window, property, type, 0, kMaxListWords);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c(), cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return out;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    int n = xcb_get_property_value_length(reply.get()) / 4;
    out.assign(data, data + std::max(n, 0));
    return out;
  }
};

X11Desktop::X11Desktop(std::string display) : display_(std::move(display)) {}
X11Desktop::~X11Desktop() = default;

X11Desktop::Connection* X11Desktop::connection() {
  if (connection_ && xcb_connection_has_error(connection_->c())) connection_.reset();
  if (connection_) return connection_.get();
  if (display_.empty()) return nullptr;

  int screenNumber = 0;
  std::unique_ptr<xcb_connection_t, DisconnectDeleter> conn(xcb_connect(display_.c_str(), &screenNumber));
  if (!conn || xcb_connection_has_error(conn.get())) return nullptr;

  auto next = std::make_unique<Connection>();
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return nullptr;
  next->root = it.data->root;

  std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
  for (std::size_t i = 0; i < kAtomCount; ++i)
    cookies[i] = xcb_intern_atom(conn.get(), 0, static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn.get(), cookies[i], nullptr));
    next->atoms[i] = reply ? reply->atom : XCB_NONE;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_screensaver_id);
  next->screensaver = ext != nullptr && ext->present;
  next->conn = std::move(conn);
  connection_ = std::move(next);
  return connection_.get();
}

std::expected<std::int64_t, std::string> X11Desktop::idle_ms() {
  Connection* x = connection();
  if (!x) return std::unexpected("no X11 display");
  if (!x->screensaver) return std::unexpected("the X server has no MIT-SCREEN-SAVER extension");
  auto cookie = xcb_screensaver_query_info(x->c(), x->root);
  Reply<xcb_screensaver_query_info_reply_t> reply(xcb_screensaver_query_info_reply(x->c(), cookie, nullptr));
  if (!reply) return std::unexpected("the X11 idle query failed");
  return static_cast<std::int64_t>(reply->ms_since_user_input);
}

namespace {

// The requests for what the rules read of one window. Every window's requests
// go out before any answer is read: one round trip to the X server for the
// whole list instead of one per window.
struct Pending {
  xcb_get_property_cookie_t cls, state, pid;
  xcb_get_window_attributes_cookie_t attr;
  xcb_get_geometry_cookie_t geom;
  xcb_translate_coordinates_cookie_t pos;
};

Pending ask(xcb_connection_t* c, xcb_window_t root, xcb_window_t window,
            const std::array<xcb_atom_t, kAtomCount>& atoms) {
  return Pending{xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                 xcb_get_property(c, 0, window, atoms[kWmState], XCB_ATOM_ATOM, 0, 64),
                 xcb_get_property(c, 0, window, atoms[kWmPid], XCB_ATOM_CARDINAL, 0, 1),
                 xcb_get_window_attributes(c, window),
                 xcb_get_geometry(c, window),
                 xcb_translate_coordinates(c, window, root, 0, 0)};
}

// Reads the answers to ask(); every answer is taken, so none is left behind.
std::optional<ClientWindow> describe(xcb_connection_t* c, const Pending& p,
                                     const std::array<xcb_atom_t, kAtomCount>& atoms) {
  Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(c, p.cls, nullptr));
  Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, p.state, nullptr));
  Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, p.pid, nullptr));
  Reply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, p.attr, nullptr));
  Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c, p.geom, nullptr));
  Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(c, p.pos, nullptr));
  if (!attr || !geom || !pos) return std::nullopt;  // the window went away meanwhile

  ClientWindow w;
  if (cls && cls->format == 8) {
    const char* data = static_cast<const char*>(xcb_get_property_value(cls.get()));
    std::string_view text(data, static_cast<std::size_t>(std::max(xcb_get_property_value_length(cls.get()), 0)));
    auto nul = text.find('\0');
    w.instance = std::string(text.substr(0, nul));
    if (nul != std::string_view::npos) {
      std::string_view rest = text.substr(nul + 1);
      w.className = std::string(rest.substr(0, rest.find('\0')));
    }
  }
  bool hidden = false;
  if (state && state->format == 32) {
    const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
    int n = xcb_get_property_value_length(state.get()) / 4;
    for (int i = 0; i < n; ++i) {
      if (list[i] == XCB_NONE) continue;
      if (list[i] == atoms[kWmStateFullscreen]) w.fullscreenState = true;
      if (list[i] == atoms[kWmStateAbove]) w.above = true;
      if (list[i] == atoms[kWmStateHidden]) hidden = true;
    }
  }
  if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
    std::memcpy(&w.pid, xcb_get_property_value(pid.get()), 4);
  w.viewable = attr->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
  w.x = pos->dst_x;
  w.y = pos->dst_y;
  w.width = geom->width;
  w.height = geom->height;
  return w;
}

}  // namespace

std::optional<ClientWindow> X11Desktop::active_window() {
  Connection* x = connection();
  if (!x || x->atoms[kActiveWindow] == XCB_NONE) return std::nullopt;
  auto active = x->words(x->root, x->atoms[kActiveWindow], XCB_ATOM_WINDOW);
  if (active.empty() || active.front() == XCB_NONE) return std::nullopt;
  return describe(x->c(), ask(x->c(), x->root, active.front(), x->atoms), x->atoms);
}

std::optional<std::vector<ClientWindow>> X11Desktop::client_windows() {
  Connection* x = connection();
  if (!x) return std::nullopt;
  // An EWMH window manager always sets at least one of the two lists, even
  // when it is empty; without either the windows cannot be known. Both are
  // asked for at once.
  auto ask_list = [&](Atom atom) -> std::optional<xcb_get_property_cookie_t> {
    if (x->atoms[atom] == XCB_NONE) return std::nullopt;
    return xcb_get_property(x->c(), 0, x->root, x->atoms[atom], XCB_ATOM_WINDOW, 0, kMaxListWords);
  };
  auto read_list = [&](std::optional<xcb_get_property_cookie_t> cookie) -> std::optional<std::vector<std::uint32_t>> {
    if (!cookie) return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x->c(), *cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32) return std::nullopt;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(data, data + std::max(n, 0));
  };
  const auto stackingCookie = ask_list(kClientListStacking);
  const auto listCookie = ask_list(kClientList);
  auto ids = read_list(stackingCookie);
  auto plain = read_list(listCookie);
  if (!ids) ids = std::move(plain);
  if (!ids) return std::nullopt;
  std::vector<Pending> pending;
  pending.reserve(ids->size());
  for (std::uint32_t id : *ids) pending.push_back(ask(x->c(), x->root, id, x->atoms));
  std::vector<ClientWindow> windows;
  windows.reserve(ids->size());
  for (const Pending& p : pending)
    if (auto w = describe(x->c(), p, x->atoms)) windows.push_back(std::move(*w));
  if (xcb_connection_has_error(x->c())) return std::nullopt;
  return windows;
}

}  // namespace tide
