#include "core/places/builtin_data.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tide {

std::string builtin_or_override(std::string_view builtin, const char* envVar) {
  const char* path = std::getenv(envVar);
  if (!path) return std::string(builtin);
  // Plain stdio: a read error (a folder where the file should be) is a
  // value here, where a stream would throw.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return {};
  std::string bytes;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
  if (std::ferror(f.get())) return {};
  return bytes;
}

}  // namespace tide
