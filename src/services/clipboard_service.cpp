// plugin:clipboard-manager|read_text: the clipboard's text, or null when it holds none.
#include <nlohmann/json.hpp>

#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;

// The handler keeps a reference to the host, which must therefore outlive the router's use of it.
void register_clipboard(ServiceHost& host) {
    host.router.add("plugin:clipboard-manager|read_text", [&host](const bridge::Call&, bridge::Respond respond) {
        host.desktop.read_clipboard_text([respond](std::optional<std::string> text) {
            // Tests the optional, not the text: an empty text answers "", not null. Invalid UTF-8
            // is replaced instead of throwing.
            respond(bridge::Reply::json(text ? json(*text).dump(-1, ' ', false, json::error_handler_t::replace)
                                             : std::string("null")));
        });
    });
}

}  // namespace nimbra::services
