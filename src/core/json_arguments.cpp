#include "core/json_arguments.hpp"

namespace nimbra::json_arguments {

bool nested_deeper_than(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return false;
}

Result<json> parse_object(std::string_view text) {
    if (nested_deeper_than(text, kMaxDepth))
        return Error{"arguments nest deeper than " + std::to_string(kMaxDepth) + " levels"};
    json args = json::parse(text, nullptr, false);
    if (args.is_discarded() || !args.is_object()) return Error{"arguments must be a JSON object"};
    return args;
}

const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string text_member(const json& object, const char* name) {
    const json* value = member(object, name);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace nimbra::json_arguments
