// Loaded into the real program (LD_PRELOAD) and, through it, into its web processes: each
// size a font is set to (FreeType's FT_Set_Char_Size, which the engine calls once for every
// new size it draws text at) appends the calling process's id and the size, in 64ths of a
// point, as a line to the file named by TIDE_TEST_FONT_SIZES_LOG, then sets it as FreeType does.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" int FT_Set_Char_Size(void* face, long width, long height, unsigned horzDpi, unsigned vertDpi) {
  using Set = int (*)(void*, long, long, unsigned, unsigned);
  static const auto real = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "FT_Set_Char_Size"));
  if (const char* path = std::getenv("TIDE_TEST_FONT_SIZES_LOG")) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%d %ld %ld\n", static_cast<int>(::getpid()), width, height);
      if (n > 0) (void)!::write(fd, line, static_cast<size_t>(n));
      ::close(fd);
    }
  }
  return real ? real(face, width, height, horzDpi, vertDpi) : 1;
}
