#include "store/meters_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "store/file_io.h"
#include "store/json_text.h"

namespace tide {

std::filesystem::path meters_file_for(const std::filesystem::path& dataFile) {
  std::filesystem::path p = dataFile;
  p.replace_extension("meters.json");
  return p;
}

std::filesystem::path meters_temp_file_for(const std::filesystem::path& dataFile) {
  std::filesystem::path p = dataFile;
  p.replace_extension("meters.tmp");
  return p;
}

std::string document_fingerprint(std::string_view text) {
  // Eight bytes a step: the whole document is hashed once per whole save.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
  std::size_t i = 0;
  auto mix = [&h](std::uint64_t w) {
    h ^= w + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
  };
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, 8);
    mix(w);
  }
  std::uint64_t tail = 0;
  if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
  mix(tail);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%zu-%016llx", text.size(), static_cast<unsigned long long>(h));
  return buf;
}

MetersFile meters_of(const StoreData& data, std::string base) {
  return MetersFile{std::move(base), data.care, data.runtime, data.context, data.segments, data.away, data.pet};
}

std::expected<void, std::string> write_meters_file(const std::filesystem::path& dataFile, const MetersFile& meters) {
  const std::string text = write_compact(meters);
  // A fixed name, so that what a cut-short save leaves is found and removed
  // (drop_meters_leftovers). The new one is created afresh: whatever stands
  // at the name (a leftover, a link, a FIFO, a folder) is moved out of the
  // way first, or every meters save would fail and ride on whole saves.
  const std::filesystem::path tmp = meters_temp_file_for(dataFile);
  if (auto written = write_fresh_file(tmp, text, Durability::synced); !written)
    return std::unexpected("写入失败：" + os_error_words_at(written.error(), tmp));
  if (auto renamed = rename_over(tmp, meters_file_for(dataFile)); !renamed) {
    ::unlink(tmp.c_str());  // created by this save a moment ago
    return std::unexpected("写入失败：" + os_error_words_at(renamed.error(), meters_file_for(dataFile)));
  }
  sync_dir(dataFile.parent_path());
  return {};
}

void drop_meters_leftovers(const std::filesystem::path& dataFile) {
  remove_if_regular(meters_temp_file_for(dataFile));
  // Earlier versions wrote through a randomly named sibling: "." + the meters
  // file's name + "." + six characters.
  const std::string prefix = "." + meters_file_for(dataFile).filename().string() + ".";
  const std::filesystem::path dir = dataFile.parent_path().empty() ? "." : dataFile.parent_path();
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) remove_if_regular(it->path());
  }
}

namespace {

// The fingerprint a meters file leads with, as its writer puts it first;
// none when the text starts otherwise.
std::optional<std::string> leading_base(std::string_view text) {
  json_detail::TextReader r(text);
  if (r.ws() != '{') return std::nullopt;
  r.eat();
  bool first = true;
  bool has = false;
  std::string key;
  if (!r.next_key(first, key, has) || !has || key != "base" || !r.object_colon() || r.ws() != '"') return std::nullopt;
  r.eat();
  std::string base;
  if (!r.string_body(base)) return std::nullopt;
  return base;
}

}  // namespace

bool fold_meters_file(const std::filesystem::path& dataFile, std::string_view fingerprint, StoreData& data) {
  const std::filesystem::path file = meters_file_for(dataFile);
  auto bytes = read_file_bytes(file);
  if (!bytes) {
    // A FIFO, a device or an endless file where the meters go is no meters
    // file: it goes, so that the next start does not meet it again.
    if (bytes.error() == EINVAL || bytes.error() == EFBIG) {
      struct stat st {};
      if (::lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(file.c_str());
    }
    return false;
  }
  // A stale file is known by its first key: the rest is not read.
  if (auto base = leading_base(*bytes); base && *base != fingerprint) return false;
  auto meters = read_text<MetersFile>(*bytes);
  if (!meters || meters->base != fingerprint) return false;
  data.care = std::move(meters->care);
  data.runtime = std::move(meters->runtime);
  data.context = std::move(meters->context);
  data.segments = std::move(meters->segments);
  data.away = std::move(meters->away);
  data.pet = std::move(meters->pet);
  return true;
}

}  // namespace tide
