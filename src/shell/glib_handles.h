#pragma once
// Owning handles for the GLib objects the shell creates: each is released once, by the
// handle, whatever way the code leaves.

#include <glib-object.h>

#include <memory>
#include <string>

namespace tide {

template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
// A GObject we hold one reference to.
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
// A string GLib allocated (g_strdup, g_file_get_uri, …).
using GCharPtr = std::unique_ptr<char, GFree>;

inline std::string message_of(const GError* e, const char* fallback = "unknown error") {
  return e && e->message ? e->message : fallback;
}

}  // namespace tide
