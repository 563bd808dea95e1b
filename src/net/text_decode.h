// Reply bodies as UTF-8 text, decoded by the charset of their Content-Type.
#pragma once

#include <string>
#include <string_view>

namespace tide::net {

// A byte-order mark at the start wins; else the charset parameter of
// contentType when it is a known encoding label; else UTF-8. Malformed
// sequences become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view contentType);

// The charset parameter of a Content-Type value, unquoted; empty when none.
std::string content_type_charset(std::string_view contentType);

}  // namespace tide::net
