// What every AI feature shares around a request: the persona and tone
// lines, the closing and strict-JSON instructions, the sentence a user sees
// for a failure, and the reading and cleaning of model-written text.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"  // compact_json: values in prompts are written as the document writes them

namespace tide {

extern const std::string_view kAiPersonaPrompt;
inline constexpr std::string_view kAiToneGentle = "语感：温和、细腻，像低声说话，句子短而有余温。";
inline constexpr std::string_view kAiToneConcise = "语感：简洁、干净，一句话能说完就不写第二句。";
inline constexpr std::string_view kAiOutputOnlyLine = "只输出任务要求的内容，不要解释你的思路。";
inline constexpr std::string_view kAiJsonOnlyPrefix =
    "严格只输出一个 JSON 对象，不要 markdown 代码块、不要额外说明。结构：";

// Persona, tone line and the closing line, one per line.
std::string ai_system_prompt(std::string_view toneLine);
// The strict-JSON prefix followed by the example, written as given.
std::string ai_json_instruction(std::string_view example);

// The one sentence a user sees for any AI failure text.
std::string describe_ai_error(std::string_view failure);

// A JSON value from a model reply: a fenced block first, else the span from
// the first "{" to the last "}".
std::optional<nlohmann::json> extract_json_object(std::string_view reply);

// A model-written line made fit to show: list markers, numbering, runs of
// white space and wrapping quotes removed; banned phrases give none; longer
// than maxChars: maxChars - 1 characters and "…".
std::optional<std::string> clean_model_line(std::string_view text, int maxChars);

// clean_model_line of the string value[key]; empty when it is missing, not a
// string or refused.
std::string cleaned_or_empty(const nlohmann::json& value, const char* key, int maxChars);

// The cleaned string elements of value[key] (an array), at most maxCount.
std::vector<std::string> read_clean_lines(const nlohmann::json& value, std::string_view key, int maxChars,
                                          std::size_t maxCount);

// Runs of Unicode white space become one space; none at the ends.
std::string collapse_white_space(std::string_view text);

}  // namespace tide
