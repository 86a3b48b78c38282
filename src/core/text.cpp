#include "core/text.hpp"

#include <glib.h>

namespace nimbra::text {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string concat(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string joined;
    joined.reserve(size);
    for (auto part : parts) joined.append(part);
    return joined;
}

std::string percent_decode_lossy(std::string_view encoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            int hi = hex_value(encoded[i + 1]);
            int lo = hex_value(encoded[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(encoded[i]);
    }
    std::string out;
    out.reserve(bytes.size());
    const char* cursor = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const gchar* end = nullptr;
        g_utf8_validate_len(cursor, left, &end);
        size_t good = static_cast<size_t>(end - cursor);
        out.append(cursor, good);
        cursor += good;
        left -= good;
        if (left > 0) {
            out.append("\xEF\xBF\xBD");  // U+FFFD for one invalid byte
            ++cursor;
            --left;
        }
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string cut_with_ellipsis(std::string_view text, size_t max_chars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A code point starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == max_chars) return std::string(text.substr(0, i)) + "\u2026";
        ++chars;
    }
    return std::string(text);
}

}  // namespace nimbra::text
