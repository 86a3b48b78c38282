#pragma once
// Small text helpers shared by the asset lookup, the bridge and the scopes.
#include <initializer_list>
#include <string>
#include <string_view>

namespace nimbra::text {

// Decodes %XX escapes; invalid UTF-8 in the result is replaced by U+FFFD, never refused.
std::string percent_decode_lossy(std::string_view encoded);

bool ends_with(std::string_view text, std::string_view suffix);
bool starts_with(std::string_view text, std::string_view prefix);
std::string ascii_lower(std::string_view text);

// The parts joined in one allocation. GCC 12 reports a false -Wrestrict on
// `"literal" + std::string(...)`; text built here never takes that path.
std::string concat(std::initializer_list<std::string_view> parts);

// UTF-8 text cut after `max_chars` code points, with "…" appended when it was longer.
std::string cut_with_ellipsis(std::string_view text, size_t max_chars);

}  // namespace nimbra::text
