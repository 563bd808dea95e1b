// Shared pieces of the development harness. Each group of subcommands lives
// in its own harness_<group>.cpp and is listed in harness_main.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tide::harness {

using Args = std::span<const std::string_view>;

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;  // the operation answered an error
inline constexpr int kUsage = 2;   // the harness was called wrongly

// Groups; each gets the arguments after its own name.
int doc_main(Args args);
int settings_main(Args args);
int backup_main(Args args);
int run_main(Args args);
int travel_main(Args args);

// One line on standard output (the text, then a line break).
void print_line(std::string_view text);
// A usage problem: a "[tide] " line on standard error, and kUsage.
int usage(std::string_view message);
// An operation's error: the text alone on one line, and kFailed.
int fail(std::string_view message);

// The whole content of a file, or none.
bool read_file(const std::string& path, std::string& out);

}  // namespace tide::harness
