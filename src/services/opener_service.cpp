// plugin:opener|open_url: a URL inside the opener scope goes to the system's handler.
#include "core/json_arguments.hpp"
#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;
using json_arguments::member;

void register_opener(ServiceHost& host) {
    host.router.add("plugin:opener|open_url", [&host](const bridge::Call& call, bridge::Respond respond) {
        auto args = json_arguments::parse_object(call.body.view());
        const json* url = args ? member(args.value(), "url") : nullptr;
        if (!url || !url->is_string()) {
            respond(bridge::Reply::error(400, args ? std::string("open_url needs a url") : args.error()));
            return;
        }
        if (const json* with = member(args.value(), "with"); with && !with->is_null()) {
            respond(bridge::Reply::error(400, "opening with a named program is not supported"));
            return;
        }
        std::string text = url->get<std::string>();
        if (!permissions::url_admitted(host.permissions, text)) {
            respond(bridge::Reply::error(403, "url not allowed: " + text));
            return;
        }
        host.desktop.open_url(text, [respond](std::optional<std::string> error) {
            respond(error ? bridge::Reply::error(500, *error) : bridge::Reply::json("null"));
        });
    });
}

}  // namespace nimbra::services
