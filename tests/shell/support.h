#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tide::test {

// The throw-away home of this test run (HOME and the XDG folders point inside it).
const std::filesystem::path& test_home();

// Runs the GTK main loop until pred is true or the time is up; returns pred().
bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20));
void spin_for(std::chrono::milliseconds time);

// Runs the body of an async function in the page (it may await) and answers its
// result as JSON: the body should `return` a JSON-serialisable value.
std::expected<nlohmann::json, std::string> page_call(WebKitWebView* view, const std::string& body,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tide::test
