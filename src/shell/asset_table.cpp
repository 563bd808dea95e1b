#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <utility>

namespace tide {

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  const AssetEntry* begin = table.entries;
  const AssetEntry* end = table.entries + table.count;
  const AssetEntry* it = std::lower_bound(
      begin, end, path, [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  if (it == end || std::string_view(it->path) != path) return nullptr;
  return it;
}

const AssetEntry* find_loop_video(const AssetTable& table, std::string_view scene) {
  if (scene.empty() || scene.size() > 32 ||
      !std::all_of(scene.begin(), scene.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return nullptr;
  const std::string stem = "/assets/rest-" + std::string(scene) + "-loop";
  for (std::size_t i = 0; i < table.count; ++i) {
    const std::string_view p = table.entries[i].path;
    if (!p.starts_with(stem) || !p.ends_with(".mp4")) continue;
    // The stem ends where the build's hash (or the extension) begins.
    const char next = p[stem.size()];
    if (next == '-' || next == '.') return &table.entries[i];
  }
  return nullptr;
}

std::expected<std::string, std::string> asset_bytes(const AssetTable& table, const AssetEntry& entry) {
  std::string out(entry.rawSize, '\0');
  std::size_t outSize = out.size();
  if (entry.rawSize == 0) return out;
  const BrotliDecoderResult r = BrotliDecoderDecompress(entry.size, table.blob + entry.offset, &outSize,
                                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || outSize != entry.rawSize) {
    return std::unexpected(std::string("asset ") + entry.path + " does not decompress");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string_view cache_control_for(std::string_view path) {
  if (content_type_for(path).starts_with("image/")) return "max-age=31536000, immutable";
  return "no-store";
}

std::string_view content_security_policy() {
  // No script-src: scripts fall back to 'self', so no inline script runs. The bridge
  // is a user script of the webview, which the policy does not govern. blob: in
  // media-src lets the page play sounds and videos it fetched from its own files.
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset:; "
         "connect-src 'self' ipc:; media-src 'self' blob:";
}

}  // namespace tide
