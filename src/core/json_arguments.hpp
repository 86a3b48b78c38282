#pragma once
// Command arguments as the page sends them: a JSON object, read with a nesting limit so a
// hostile body cannot exhaust the stack, and members looked at in place, never copied.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace nimbra::json_arguments {

using json = nlohmann::json;

// No command needs more than a handful of levels; copying or destroying deeper values
// recurses once per level.
inline constexpr size_t kMaxDepth = 256;

// Whether arrays and objects nest deeper than `limit` anywhere in the text. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nested_deeper_than(std::string_view text, size_t limit);

// The arguments object, or the error text for a 400 reply.
Result<json> parse_object(std::string_view text);

// The member, or nullptr when absent: a pointer into `object`, so nothing is copied.
const json* member(const json& object, const char* name);

// The member's text, or "" when it is absent or not a text.
std::string text_member(const json& object, const char* name);

}  // namespace nimbra::json_arguments
