#include "core/engine_framing.hpp"

#include <nlohmann/json.hpp>

namespace nimbra::engine {

using json = nlohmann::json;

std::array<unsigned char, 4> frame_header(uint32_t length) {
    return {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

uint32_t frame_length(std::span<const unsigned char, 4> header) {
    return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
           uint32_t{header[3]};
}

std::string boot_frame(std::span<const SourceFile> sources) {
    json files = json::object();
    for (const auto& source : sources) files[std::string(source.name)] = std::string(source.text);
    return json{{"kind", "boot"}, {"sources", std::move(files)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

BootAnswer parse_boot_answer(std::string_view frame) {
    json answer = json::parse(frame, nullptr, false);
    if (!answer.is_object() || answer.value("kind", "") != "boot")
        return {false, "engine answered the boot with an unexpected message"};
    if (answer.value("ok", false)) return {true, {}};
    auto error = answer.find("error");
    return {false, error != answer.end() && error->is_string() ? error->get<std::string>()
                                                               : "engine boot failed"};
}

namespace {

// Stops the parse as soon as the top-level "id" value has been read.
class IdFinder : public json::json_sax_t {
public:
    std::optional<std::string> id;

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override { return scalar(json(v)); }
    bool binary(binary_t&) override { return scalar(json(nullptr)); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // top level must be an object
        return open();
    }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        want_ = depth_ == 1 && k == "id";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int depth_ = 0;
    bool want_ = false;

    bool open() {
        ++depth_;
        want_ = false;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool scalar(const json& value) {
        if (depth_ == 0) return false;
        if (want_ && depth_ == 1) {
            id = value.dump(-1, ' ', false, json::error_handler_t::replace);
            return false;  // found: stop reading the body
        }
        return true;
    }
};

}  // namespace

std::optional<std::string> request_id(std::string_view request) {
    IdFinder finder;
    json::sax_parse(request, &finder);
    return finder.id;
}

std::string error_reply(const std::optional<std::string>& id, std::string_view error) {
    std::string out = "{\"id\":" + id.value_or("null") + ",\"ok\":false,\"error\":";
    out += json(std::string(error)).dump(-1, ' ', false, json::error_handler_t::replace);
    out += "}";
    return out;
}

bool is_no_reply(std::string_view frame) {
    // Only a small frame can be the marker; a real reply is never re-parsed.
    if (frame.size() > 256 || frame.find("noReply") == std::string_view::npos) return false;
    json message = json::parse(frame, nullptr, false);
    return message.is_object() && message.value("noReply", false) == true;
}

}  // namespace nimbra::engine
