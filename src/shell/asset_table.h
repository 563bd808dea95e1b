#pragma once
// The page's files, compressed with brotli at build time and linked into the
// executable; looked up by exact path and decompressed when served.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tide {

struct AssetEntry {
  const char* path;       // absolute path inside the page, e.g. "/index.html"
  std::uint32_t offset;   // into the table's blob
  std::uint32_t size;     // compressed size
  std::uint32_t rawSize;  // decompressed size
};

struct AssetTable {
  const AssetEntry* entries;  // sorted by path (byte order)
  std::size_t count;
  const unsigned char* blob;
};

// Exact match only: no index fallback, no normalisation.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

std::expected<std::string, std::string> asset_bytes(const AssetTable& table, const AssetEntry& entry);

// A rest-room scene's loop video among the page's files ("/assets/rest-{scene}-loop-{hash}.mp4").
// The scene is a bare name of lower-case letters; anything else finds nothing.
const AssetEntry* find_loop_video(const AssetTable& table, std::string_view scene);

// The content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

// How long the web engine may keep an answer. The page's files are built into the program
// and never change while it runs: its pictures are kept for good, so a picture shown again
// is taken from the engine's cache, decoded already. The rest is read once (the scripts and
// styles) or fetched and let go by the page (sounds, videos): the engine keeps none of it,
// which would only raise the memory of a page that waits hidden.
std::string_view cache_control_for(std::string_view path);

// The policy every HTML answer carries.
std::string_view content_security_policy();

// The table built from the page (or the small built-in page when the page is not built).
const AssetTable& app_assets();

}  // namespace tide
