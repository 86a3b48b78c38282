#include "core/bridge.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace nimbra::bridge {

Body Body::copy_of(std::string_view text) {
    auto owned = std::make_shared<const std::string>(text);
    return Body(owned->data(), owned->size(), owned);
}

std::optional<std::string> Call::header(std::string_view name) const {
    auto it = headers.find(text::ascii_lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> command_from_path(std::string_view path) {
    if (!text::starts_with(path, kPathPrefix)) return std::nullopt;
    std::string command = text::percent_decode_lossy(path.substr(kPathPrefix.size()));
    if (command.empty()) return std::nullopt;
    return command;
}

void Router::add(std::string command, Handler handler, size_t max_body) {
    handlers_[std::move(command)] = {std::move(handler), std::min(max_body, kMaxRequestBody)};
}

size_t Router::max_body(std::string_view command) const {
    auto it = handlers_.find(command);
    return it == handlers_.end() ? kMaxRequestBody : it->second.max_body;
}

std::optional<Reply> Router::refusal(std::string_view command, const permissions::Caller& caller) const {
    if (auto refused = permissions::check_command(permissions_, command, caller)) return Reply::error(403, *refused);
    if (!handlers_.contains(command)) return Reply::error(404, "command " + std::string(command) + " not found");
    return std::nullopt;
}

void Router::dispatch(const Call& call, Respond respond) const {
    if (auto refused = refusal(call.command, call.caller)) {
        respond(std::move(*refused));
        return;
    }
    handlers_.find(call.command)->second.handler(call, std::move(respond));
}

}  // namespace nimbra::bridge
