// plugin:opener|open_url: a URL inside the opener scope goes to the system's handler.
#include <nlohmann/json.hpp>

#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;

void register_opener(ServiceHost& host) {
    host.router.add("plugin:opener|open_url", [&host](const bridge::Call& call, bridge::Respond respond) {
        json args = json::parse(call.body.view(), nullptr, false);
        if (!args.is_object() || !args.value("url", json()).is_string()) {
            respond(bridge::Reply::error(400, "open_url needs a url"));
            return;
        }
        if (args.contains("with") && !args["with"].is_null()) {
            respond(bridge::Reply::error(400, "opening with a named program is not supported"));
            return;
        }
        std::string url = args["url"].get<std::string>();
        if (!permissions::url_admitted(host.permissions, url)) {
            respond(bridge::Reply::error(403, "url not allowed: " + url));
            return;
        }
        host.desktop.open_url(url, [respond](std::optional<std::string> error) {
            respond(error ? bridge::Reply::error(500, *error) : bridge::Reply::json("null"));
        });
    });
}

}  // namespace nimbra::services
