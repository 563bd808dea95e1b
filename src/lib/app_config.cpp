#include "lib/app_config.h"

namespace tide {

AppConfig build_app_context(const AssetTable& assets) {
  AppConfig c;
  c.productName = "TideMark";
  c.version = "1.0.1";
  c.identifier = "app.tidemark.TideWell";
  c.description = "潮井";
  c.packageName = "tide-well";
  c.contentSecurityPolicy = std::string(content_security_policy());
  c.assets = &assets;
  return c;
}

}  // namespace tide
