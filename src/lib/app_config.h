#pragma once
// The application's fixed identity and page settings.

#include "shell/asset_table.h"

#include <string>

namespace tide {

struct AppConfig {
  std::string productName;  // "TideMark"
  std::string version;      // "1.0.1"
  std::string identifier;   // names the data folder and keys the single instance
  std::string description;  // "潮井"
  std::string packageName;  // "tide-well"
  std::string contentSecurityPolicy;
  const AssetTable* assets = nullptr;
};

AppConfig build_app_context(const AssetTable& assets);

}  // namespace tide
