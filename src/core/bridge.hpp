#pragma once
// Routing of page-to-host commands: POST /ipc/<encoded command id>, checked against the
// permission set before any service sees it. Services answer with values, never throw.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/permissions.hpp"

namespace nimbra::bridge {

inline constexpr std::string_view kPathPrefix = "/ipc/";

// Request bytes, shared without copying (a request body can be ~100 MB).
class Body {
public:
    Body() = default;
    Body(const char* data, size_t size, std::shared_ptr<const void> owner)
        : data_(data), size_(size), owner_(std::move(owner)) {}
    static Body copy_of(std::string_view text);
    std::string_view view() const { return {data_, size_}; }

private:
    const char* data_ = "";
    size_t size_ = 0;
    std::shared_ptr<const void> owner_;
};

// Request bodies beyond this are refused (413) before any service sees them.
inline constexpr size_t kMaxRequestBody = size_t{512} << 20;
// The bytes of all bodies being read at once: the largest with its last read's room; a
// body beyond gets a busy reply (429) before any more of it is read. (The web view holds
// its own copies of a body in this process before the host sees the request.)
inline constexpr size_t kBodyBytesInFlight = kMaxRequestBody + (size_t{16} << 20);

struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body = "null";
    std::shared_ptr<const void> lease;  // kept as long as the body is: its bytes count against a budget

    static Reply json(std::string text) { return {200, "application/json", std::move(text), nullptr}; }
    static Reply bytes(std::string data) { return {200, "application/octet-stream", std::move(data), nullptr}; }
    static Reply error(int status, std::string text) {
        return {status, "text/plain; charset=utf-8", std::move(text), nullptr};
    }
};

struct Call {
    std::string command;
    Body body;
    std::map<std::string, std::string> headers;  // lower-case names
    permissions::Caller caller;

    std::optional<std::string> header(std::string_view name) const;
};

using Respond = std::function<void(Reply)>;
using Handler = std::function<void(const Call&, Respond)>;

// "/ipc/plugin%3Adialog%7Copen" -> "plugin:dialog|open"; nullopt for other paths.
std::optional<std::string> command_from_path(std::string_view path);

class Router {
public:
    explicit Router(const permissions::PermissionSet& permissions) : permissions_(permissions) {}

    // `max_body` bounds this command's request body below the bridge's own cap.
    void add(std::string command, Handler handler, size_t max_body = kMaxRequestBody);

    // The largest body `command` takes: refused beyond it before a byte is read.
    size_t max_body(std::string_view command) const;

    // The refusal of a call whatever its body holds: 403 for what the set does not grant,
    // 404 for a granted command nobody serves; nullopt when a service takes it.
    std::optional<Reply> refusal(std::string_view command, const permissions::Caller& caller) const;

    // Answers the refusal, or passes the call to its service.
    void dispatch(const Call& call, Respond respond) const;

private:
    const permissions::PermissionSet& permissions_;
    struct Entry {
        Handler handler;
        size_t max_body;
    };
    std::map<std::string, Entry, std::less<>> handlers_;
};

}  // namespace nimbra::bridge
