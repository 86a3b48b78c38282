#include "core/engine_framing.hpp"

#include <algorithm>
#include <map>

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

std::string boot_frame(std::span<const SourceFile> sources, std::string_view cache) {
    json files = json::object();
    for (const auto& source : sources) files[std::string(source.name)] = std::string(source.text);
    json frame{{"kind", "boot"}, {"sources", std::move(files)}};
    if (!cache.empty()) frame["cache"] = std::string(cache);
    return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

BootAnswer parse_boot_answer(std::string_view frame) {
    // Members are compared, not read with typed defaults, which throw on a stray type.
    json answer = json::parse(frame, nullptr, false);
    if (!answer.is_object() || answer.value("kind", json()) != "boot")
        return {false, "engine answered the boot with an unexpected message", {}};
    if (answer.value("ok", json()) == true) return {true, {}, {}};
    auto error = answer.find("error");
    auto library = answer.find("library");
    return {false,
            error != answer.end() && error->is_string() ? error->get<std::string>() : "engine boot failed",
            library != answer.end() && library->is_string() ? library->get<std::string>() : std::string()};
}

namespace {

// Reads the scalar values of a few top-level keys and stops as soon as all are seen, so a
// data load of many megabytes is not parsed for its id and kind.
class HeadFinder : public json::json_sax_t {
public:
    explicit HeadFinder(std::initializer_list<std::string_view> keys) : keys_(keys) {}
    std::map<std::string, json, std::less<>> found;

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
        want_.clear();
        if (depth_ == 1 && std::find(keys_.begin(), keys_.end(), k) != keys_.end() && !found.contains(k)) want_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    std::vector<std::string_view> keys_;
    int depth_ = 0;
    std::string want_;

    bool open() {
        ++depth_;
        want_.clear();
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool scalar(const json& value) {
        if (depth_ == 0) return false;
        if (!want_.empty() && depth_ == 1) {
            found.emplace(std::move(want_), value);
            want_.clear();
            return found.size() < keys_.size();  // all seen: stop reading the body
        }
        return true;
    }
};

}  // namespace

bool is_data_frame(std::string_view request) { return request.substr(0, kDataFrameMagic.size()) == kDataFrameMagic; }

namespace {

uint32_t little_u32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

namespace {

uint64_t little_u64(std::string_view bytes, size_t at) {
    return uint64_t{little_u32(bytes, at)} | (uint64_t{little_u32(bytes, at + 4)} << 32);
}

void put_little(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::optional<DataPiece> data_piece(std::string_view request) {
    if (request.size() < kDataPiecePrefix || request.substr(0, kDataPieceMagic.size()) != kDataPieceMagic)
        return std::nullopt;
    DataPiece piece;
    piece.id = little_u32(request, 4);
    piece.index = little_u32(request, 8);
    piece.count = little_u32(request, 12);
    piece.offset = little_u64(request, 16);
    piece.total = little_u64(request, 24);
    piece.size = request.size() - kDataPiecePrefix;
    if (piece.index >= piece.count || piece.offset > piece.total || piece.size > piece.total - piece.offset)
        return std::nullopt;
    return piece;
}

std::string data_piece_prefix(const DataPiece& piece) {
    std::string out(kDataPieceMagic);
    put_little(out, piece.id, 4);
    put_little(out, piece.index, 4);
    put_little(out, piece.count, 4);
    put_little(out, piece.offset, 8);
    put_little(out, piece.total, 8);
    return out;
}

std::optional<std::string> request_id(std::string_view request) {
    if (request.substr(0, kDataPieceMagic.size()) == kDataPieceMagic) {
        auto piece = data_piece(request);
        if (!piece || piece->id == kNoFrameId) return std::nullopt;
        return std::to_string(piece->id);
    }
    if (is_data_frame(request)) {
        if (request.size() < kDataFramePrefix) return std::nullopt;
        uint32_t id = little_u32(request, 4);
        if (id == kNoFrameId) return std::nullopt;
        return std::to_string(id);
    }
    HeadFinder finder{"id"};
    json::sax_parse(request, &finder);
    auto id = finder.found.find("id");
    if (id == finder.found.end()) return std::nullopt;
    return id->second.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_data_load(std::string_view request) {
    if (is_data_frame(request) || data_piece(request)) return true;
    HeadFinder finder{"kind"};
    json::sax_parse(request, &finder);
    auto kind = finder.found.find("kind");
    return kind != finder.found.end() && kind->second == "loadData";
}

bool is_success(std::string_view reply) {
    HeadFinder finder{"ok"};
    json::sax_parse(reply, &finder);
    auto ok = finder.found.find("ok");
    return ok != finder.found.end() && ok->second == true;
}

std::string error_reply(const std::optional<std::string>& id, std::string_view error) {
    std::string out = "{\"id\":" + id.value_or("null") + ",\"ok\":false,\"error\":";
    out += json(std::string(error)).dump(-1, ' ', false, json::error_handler_t::replace);
    out += "}";
    return out;
}

std::string error_reply(const std::optional<std::string>& id, const HostProblem& problem) {
    json host{{"key", problem.key}};
    for (const auto& [name, value] : problem.params) host[name] = value;
    std::string out = "{\"id\":" + id.value_or("null") + ",\"ok\":false,\"error\":";
    out += json(problem.text).dump(-1, ' ', false, json::error_handler_t::replace);
    out += ",\"host\":" + host.dump(-1, ' ', false, json::error_handler_t::replace) + "}";
    return out;
}

std::string stopped_reply(const std::optional<std::string>& id) {
    return "{\"id\":" + id.value_or("null") + ",\"ok\":false,\"stopped\":true,\"error\":\"分析已停止\"}";
}

std::optional<uint32_t> kept_load_key(std::string_view request) {
    HeadFinder kind_finder{"kind"};
    json::sax_parse(request, &kind_finder);
    auto kind = kind_finder.found.find("kind");
    if (kind == kind_finder.found.end() || kind->second != "loadKept") return std::nullopt;
    HeadFinder key_finder{"key"};
    json::sax_parse(request, &key_finder);
    auto key = key_finder.found.find("key");
    if (key == key_finder.found.end() || !key->second.is_number_unsigned()) return std::nullopt;
    uint64_t value = key->second.get<uint64_t>();
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string not_kept_reply(const std::optional<std::string>& id) {
    return "{\"id\":" + id.value_or("null") + ",\"ok\":false,\"notKept\":true,\"error\":\"数据未保留\"}";
}

std::optional<std::string> with_reply_id(std::string_view reply, const std::string& id) {
    json message = json::parse(reply, nullptr, false);
    json parsed_id = json::parse(id, nullptr, false);
    if (!message.is_object() || parsed_id.is_discarded()) return std::nullopt;
    message["id"] = std::move(parsed_id);
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_no_reply(std::string_view frame) {
    // Only a small frame can be the marker; a real reply is never re-parsed.
    if (frame.size() > 256 || frame.find("noReply") == std::string_view::npos) return false;
    json message = json::parse(frame, nullptr, false);
    return message.is_object() && message.value("noReply", json()) == true;
}

}  // namespace nimbra::engine
