/*
 * Turns the base64 text of a PNG into a new file in the user's album, and checks a path before it
 * is shown as a saved receipt. A save runs in one line: decode and check the bytes, find a folder
 * that can be made, choose a name, then write under the first free variant of it. The reveal check
 * accepts the folders a save can end in, so a change to the save folders has to keep the two in
 * step. Failures come back as sentences for the user, and no state is kept between calls.
 */
#include "host/receipts/receipt_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "platform/user_dirs.h"
#include "store/file_io.h"

namespace tide {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDataPrefix = "data:image/png;base64,";
constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The result is a view into `s`, so the caller's buffer must outlive it. Text made only of `chars`
// gives an empty view.
std::string_view trim(std::string_view s, std::string_view chars) {
  const auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::string_view trim_blanks(std::string_view s) { return trim(s, " \t\n\r\f\v"); }

// Answers -1 for '=' and blanks as well, so the decoder must deal with those before it asks.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Setting bit 0x20 folds ASCII capitals: 'P' (0x50) becomes 'p' (0x70), so ".PNG" counts too.
bool ends_with_png(std::string_view name) {
  if (name.size() < 4) return false;
  const auto ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'g';
}

// Falls back to the dated name whenever nothing usable is left. The order matters: the directory
// part goes first, because sanitizing would turn its slashes into dashes. "../a:b.PNG" becomes
// "a:b.PNG", then "a-b.PNG", and keeps its extension. ".png" loses its leading dot in the trim and
// ends as "png.png", so the result is never a hidden file.
std::string chosen_name(const std::optional<std::string>& filename, int64_t now_ms) {
  std::string name = default_receipt_name(now_ms);
  if (!filename) return name;
  const auto given = trim_blanks(*filename);
  if (given.empty()) return name;
  // The last path component only: a name can never climb out of the album.
  const auto slash = given.find_last_of('/');
  auto last = slash == std::string_view::npos ? given : given.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !valid_utf8(last)) return name;
  const std::string clean = sanitize_file_name(last);
  const auto kept = trim(clean, ". -");
  if (kept.empty()) return name;
  return ends_with_png(kept) ? std::string(kept) : std::string(kept) + ".png";
}

// The album inside the desktop's pictures folder, then inside ~/Pictures.
std::vector<fs::path> album_folders(const fs::path& home) {
  // In order of preference, and without a repeat when the desktop's pictures folder is ~/Pictures
  // itself.
  std::vector<fs::path> out;
  if (auto pictures = xdg_user_dir(home, "PICTURES")) out.push_back(*pictures / "TideMark");
  const fs::path plain = home / "Pictures" / "TideMark";
  if (out.empty() || out.front() != plain) out.push_back(plain);
  return out;
}

// Creates the album folder (or the Downloads fallback) with its parents.
std::expected<fs::path, std::string> receipt_folder(const fs::path& home) {
  // An album that cannot be made is passed over silently; only the failure of Downloads, the last
  // resort, reaches the user.
  std::error_code ec;
  for (const fs::path& album : album_folders(home)) {
    ec.clear();
    fs::create_directories(album, ec);
    if (!ec && fs::is_directory(album)) return album;
  }
  const fs::path downloads = home / "Downloads";
  ec.clear();
  fs::create_directories(downloads, ec);
  // Something other than a folder at that name must count as a failure even when the call above
  // reported none.
  if (!ec && !fs::is_directory(downloads)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("无法创建保存目录：" + os_error_words(ec.value()));
  return downloads;
}

// Writes the whole buffer to a file that did not exist before. EEXIST is
// reported as such so the caller can move on to the next name.
std::expected<void, int> write_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL also refuses a link at the name, dangling or not, so nothing existing is overwritten or
  // written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the buffer; the loop goes on from what was taken.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close and unlink, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());  // no half-written receipt is left behind
      return std::unexpected(err);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so an error here means the receipt is
  // not saved.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return std::unexpected(err);
  }
  return {};
}

// A dangling link counts as taken. Any lstat error answers false, and the write that follows then
// reports the real trouble.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Compares whole components, so ".../TideMarkOld/a.png" is not inside ".../TideMark". It never
// touches the disk: both paths must already be canonical.
bool path_inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> home_dir() {
  if (const char* h = std::getenv("HOME")) return std::string(h);
  if (const char* h = std::getenv("USERPROFILE")) return std::string(h);
  return std::nullopt;
}

// Blanks between characters are skipped and missing padding is accepted. For "TWFu", T=19 and W=22
// make 12 bits, 1238; the top eight give 77 ('M') and the low four, 6, wait for the next
// character.
std::expected<std::string, std::string> decode_receipt_base64(std::string_view text) {
  auto input = trim_blanks(text);
  if (input.size() > 21 && input.starts_with(kDataPrefix)) input.remove_prefix(kDataPrefix.size());
  // Sized up front and filled by index: images reach 15 MB.
  std::string out(input.size() / 4 * 3 + 3, '\0');
  // The buffer covers a partial last group: 7 characters hold 42 bits, so 5 bytes, and it has room
  // for 6.
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (const char c : input) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    // Decoding ends at the first '='; what follows is not looked at, and leftover bits are
    // dropped.
    if (c == '=') break;
    const int v = base64_value(c);
    if (v < 0) return std::unexpected(std::string("图片数据编码无效"));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = static_cast<char>((acc >> bits) & 0xFF);
      // Drops the bits already written, so the next shift cannot overflow.
      acc &= (1u << bits) - 1;
    }
  }
  out.resize(n);
  return out;
}

// Working by bytes is sound in UTF-8, since ASCII values never occur inside a longer character. A
// two-byte control character becomes a single dash.
std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < name.size()) {
      const auto n = static_cast<unsigned char>(name[i + 1]);
      if (n >= 0x80 && n <= 0x9F) {
        out.push_back('-');
        ++i;
        continue;
      }
    }
    const bool bad = b < 0x20 || b == 0x7F || b == '"' || b == '*' || b == '/' || b == ':' || b == '<' || b == '>' ||
                     b == '?' || b == '\\' || b == '|';
    out.push_back(bad ? '-' : static_cast<char>(b));
  }
  return out;
}

std::string default_receipt_name(int64_t now_ms) {
  // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0.
  const std::time_t secs = static_cast<std::time_t>(now_ms >= 0 ? now_ms / 1000 : (now_ms - 999) / 1000);
  std::tm tm{};
  // Stays as the stamp if the local time cannot be worked out.
  char buf[32] = "19700101-000000";
  if (::localtime_r(&secs, &tm)) std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string("tidemark-receipt-") + buf + ".png";
}

std::expected<std::string, std::string> decode_receipt_png(std::string_view pngBase64) {
  auto bytes = decode_receipt_base64(pngBase64);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->empty()) return std::unexpected(std::string("图片数据为空"));
  // The limit is on decoded bytes, and an image of exactly that size passes.
  if (bytes->size() > kReceiptImageMaxBytes) return std::unexpected(std::string("图片体积过大，保存已取消"));
  if (bytes->size() < 8 || std::memcmp(bytes->data(), kPngSignature, 8) != 0)
    return std::unexpected(std::string("不是有效的 PNG 图片"));
  return bytes;
}

std::expected<std::string, std::string> save_receipt_image(std::string_view pngBase64,
                                                           const std::optional<std::string>& filename,
                                                           const std::optional<std::string>& home, int64_t now_ms) {
  // Checked before any folder is made, so a refused image leaves nothing on disk.
  auto bytes = decode_receipt_png(pngBase64);
  if (!bytes) return std::unexpected(bytes.error());
  if (!home) return std::unexpected(std::string("找不到用户主目录"));

  auto folder = receipt_folder(fs::path(*home));
  if (!folder) return std::unexpected(folder.error());

  const std::string name = chosen_name(filename, now_ms);
  const fs::path first = *folder / name;
  std::string stem = fs::path(name).stem().string();
  if (stem.empty()) stem = "tidemark-receipt";

  // The first free name; O_EXCL makes a name taken in between move on too.
  std::vector<fs::path> candidates;
  candidates.push_back(first);
  // Numbering starts at 2: "a.png", "a-2.png", up to "a-999.png".
  for (int n = 2; n <= 999; ++n) candidates.push_back(*folder / (stem + "-" + std::to_string(n) + ".png"));
  for (const auto& path : candidates) {
    if (exists_no_follow(path)) continue;
    auto written = write_new_file(path, *bytes);
    if (written) return lossy_utf8(path.string());
    if (written.error() == EEXIST) continue;
    // Any other error, such as a full disk, ends the search instead of being retried under each
    // name.
    return std::unexpected("写入图片失败：" + os_error_words_at(written.error(), path));
  }
  // With every numbered name taken, the time in milliseconds gets one try, and a clash there is
  // reported as a failure.
  const fs::path last = *folder / (stem + "-" + std::to_string(now_ms) + ".png");
  auto written = write_new_file(last, *bytes);
  if (!written) return std::unexpected("写入图片失败：" + os_error_words_at(written.error(), last));
  return lossy_utf8(last.string());
}

std::expected<std::string, std::string> receipt_reveal_target(std::string_view path,
                                                              const std::optional<std::string>& home) {
  std::error_code ec;
  // Resolves links and "..", so a link is judged by the file it leads to; a missing file fails
  // here.
  const fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::unexpected(std::string("找不到刚保存的小票图片"));
  const auto ext = canonical.extension().string();
  const bool png = ext.size() == 4 && ends_with_png(ext);
  if (!png || !fs::is_regular_file(canonical, ec)) return std::unexpected(std::string("只能定位已保存的 PNG 小票图片"));
  if (home) {
    const fs::path h(*home);
    std::vector<fs::path> folders = album_folders(h);
    // Accepted for showing, though saving never writes to these two.
    for (const char* older : {"Tide Mark", "汐屋"}) folders.push_back(h / "Pictures" / older);
    folders.push_back(h / "Downloads");
    bool inside = false;
    for (const auto& f : folders) {
      std::error_code fec;
      // The folder is resolved as well, or an album reached through a link would not match the
      // canonical file. One that does not exist is skipped.
      const auto cf = fs::canonical(f, fec);
      if (fec || !fs::is_directory(cf, fec)) continue;
      if (path_inside(canonical, cf)) {
        inside = true;
        break;
      }
    }
    if (!inside) return std::unexpected(std::string("只能定位小票相册中的图片"));
  }
  return canonical.string();
}

}  // namespace tide
