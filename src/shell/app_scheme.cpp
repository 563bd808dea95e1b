#include "shell/app_scheme.h"

#include "shell/glib_handles.h"
#include "shell/ipc.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace tide {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const AssetEntry* entry = nullptr;
  if (assets && uri && is_app_uri(uri) && path) entry = find_asset(*assets, path);
  std::string body;
  int status = 200;
  const char* reason = "OK";
  std::string type = "text/plain; charset=utf-8";
  if (entry) {
    auto bytes = asset_bytes(*assets, *entry);
    if (bytes) {
      body = std::move(*bytes);
      type = std::string(content_type_for(entry->path));
    } else {
      std::fprintf(stderr, "[tide] %s\n", bytes.error().c_str());
      status = 500;
      reason = "Internal Server Error";
    }
  } else {
    status = 404;
    reason = "Not Found";
  }
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control",
                              status == 200 ? std::string(cache_control_for(entry->path)).c_str() : "no-cache");
  if (status == 200 && type.starts_with("text/html")) {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(content_security_policy()).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable* assets) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, const_cast<AssetTable*>(assets), nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
}

}  // namespace tide
