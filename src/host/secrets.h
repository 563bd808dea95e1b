// Secrets never leave for the page: the snapshot shows a set secret as a
// fixed mask, and settings sent back with the mask keep the stored secret.
#pragma once

#include <vector>

#include "core/text.h"
#include "net/url_userinfo.h"
#include "store/store_data.h"

namespace tide {

// Eight U+2022 bullets.
inline constexpr std::string_view kSecretMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
inline constexpr std::string_view kApiKeyAddressChanged = "接口地址已更改，请重新填写 API Key";
inline constexpr std::string_view kAddressUserinfoChanged = "地址已更改，请重新填写地址里的用户名和密码";
inline constexpr std::string_view kAgentTokenAddressChanged = "本机 Agent 网关地址已更改，请重新填写网关令牌";

// A set secret shows as the mask; an unset one stays empty.
inline void mask_secret(std::string& secret) {
  if (!secret.empty()) secret = std::string(kSecretMask);
}

// A user name and password in an address show as the mask too.
inline void mask_address_userinfo(AiSettings& ai) {
  for (std::string* address : {&ai.baseUrl, &ai.ollamaUrl, &ai.agentEndpoint})
    *address = net::url_mask_userinfo(*address, kSecretMask);
}

// The page shows the mask; when it comes back unchanged the stored secret
// stays, but only while the address it was stored for is unchanged: a key
// never follows a new address. Sent with a new address the mask is refused
// (the secret is left empty and a problem names the field).
inline std::vector<SettingsProblem> keep_masked_secrets(AiSettings& incoming, const AiSettings& stored) {
  std::vector<SettingsProblem> problems;
  // A masked user name and password come back as the stored ones while the
  // rest of the address is unchanged; otherwise they are dropped.
  auto keep_address = [&](std::string& address, const std::string& storedAddress, const char* path,
                           std::string_view refusal) {
    if (net::url_userinfo(address) != kSecretMask) return;
    if (trim_unicode(net::url_without_userinfo(address)) == trim_unicode(net::url_without_userinfo(storedAddress))) {
      address = storedAddress;
    } else {
      address = net::url_without_userinfo(address);
      problems.push_back(SettingsProblem{path, std::string(refusal)});
    }
  };
  keep_address(incoming.baseUrl, stored.baseUrl, "ai.baseUrl", kAddressUserinfoChanged);
  keep_address(incoming.ollamaUrl, stored.ollamaUrl, "ai.ollamaUrl", kAddressUserinfoChanged);
  keep_address(incoming.agentEndpoint, stored.agentEndpoint, "ai.agentEndpoint", kAddressUserinfoChanged);
  auto keep = [&](std::string& secret, const std::string& storedSecret, const std::string& address,
                  const std::string& storedAddress, const char* path, std::string_view refusal) {
    if (secret != kSecretMask) return;
    if (trim_unicode(address) == trim_unicode(storedAddress)) {
      secret = storedSecret;
    } else {
      secret.clear();
      problems.push_back(SettingsProblem{path, std::string(refusal)});
    }
  };
  keep(incoming.apiKey, stored.apiKey, incoming.baseUrl, stored.baseUrl, "ai.apiKey", kApiKeyAddressChanged);
  keep(incoming.agentToken, stored.agentToken, incoming.agentEndpoint, stored.agentEndpoint, "ai.agentToken",
       kAgentTokenAddressChanged);
  return problems;
}

// A secret goes into a request header: a line break or another control
// character (a careless paste) would only fail later as a connection
// problem, so it is refused where it is saved or tested, naming the field.
inline std::vector<SettingsProblem> secret_character_problems(const AiSettings& ai) {
  auto has_control = [](std::string_view s) {
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
  };
  std::vector<SettingsProblem> problems;
  if (has_control(ai.apiKey)) problems.push_back({"ai.apiKey", "API Key 里有换行或其他控制字符，请重新粘贴"});
  if (has_control(ai.agentToken)) problems.push_back({"ai.agentToken", "网关令牌里有换行或其他控制字符，请重新粘贴"});
  return problems;
}

}  // namespace tide
