// Secrets never leave for the page: the snapshot shows a set secret as a
// fixed mask, and settings sent back with the mask keep the stored secret.
#pragma once

#include "store/store_data.h"

namespace tide {

// Eight U+2022 bullets.
inline constexpr std::string_view kSecretMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// A set secret shows as the mask; an unset one stays empty.
inline void mask_secret(std::string& secret) {
  if (!secret.empty()) secret = std::string(kSecretMask);
}

// The page shows the mask; when it comes back unchanged the stored secret stays.
inline void keep_masked_secrets(AiSettings& incoming, const AiSettings& stored) {
  if (incoming.apiKey == kSecretMask) incoming.apiKey = stored.apiKey;
  if (incoming.agentToken == kSecretMask) incoming.agentToken = stored.agentToken;
}

}  // namespace tide
