// plugin:dialog|open, save and message. A chosen path joins the file-system scope as that
// one file, so the read or write that follows is admitted wherever the user picked it.
#include <nlohmann/json.hpp>

#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;

namespace {

std::optional<json> arguments(const bridge::Call& call, bridge::Respond& respond) {
    json args = json::parse(call.body.view(), nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        respond(bridge::Reply::error(400, "arguments must be a JSON object"));
        return std::nullopt;
    }
    return args;
}

std::string string_member(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<platform::FileDialogRequest> dialog_request(const json& args, platform::FileDialogRequest::Kind kind,
                                                          std::string& problem) {
    platform::FileDialogRequest request;
    request.kind = kind;
    const json options = args.value("options", json::object());
    if (!options.is_object()) {
        problem = "options must be an object";
        return std::nullopt;
    }
    // Read by hand: a typed default would throw on a non-boolean value, inside a GTK callback.
    const json multiple = options.value("multiple", json());
    if (!multiple.is_null() && !multiple.is_boolean()) {
        problem = "multiple must be true or false";
        return std::nullopt;
    }
    request.multiple = kind == platform::FileDialogRequest::Kind::Open && multiple == true;
    request.title = string_member(options, "title");
    request.default_path = string_member(options, "defaultPath");
    const json filters = options.value("filters", json::array());
    if (!filters.is_array()) {
        problem = "filters must be a list";
        return std::nullopt;
    }
    for (const json& filter : filters) {
        if (!filter.is_object() || !filter.value("extensions", json()).is_array()) {
            problem = "a filter needs a name and a list of extensions";
            return std::nullopt;
        }
        platform::FileFilter entry{string_member(filter, "name"), {}};
        for (const json& extension : filter["extensions"]) {
            if (!extension.is_string()) {
                problem = "extensions must be texts";
                return std::nullopt;
            }
            std::string text = extension.get<std::string>();
            while (!text.empty() && text.front() == '.') text.erase(0, 1);
            if (!text.empty()) entry.extensions.push_back(text);
        }
        request.filters.push_back(std::move(entry));
    }
    return request;
}

void serve_file_dialog(ServiceHost& host, const bridge::Call& call, bridge::Respond respond,
                       platform::FileDialogRequest::Kind kind) {
    auto args = arguments(call, respond);
    if (!args) return;
    std::string problem;
    auto request = dialog_request(*args, kind, problem);
    if (!request) {
        respond(bridge::Reply::error(400, problem));
        return;
    }
    bool multiple = request->multiple;
    permissions::FsScope& scope = host.scope;
    host.desktop.choose_files(*request, [&scope, multiple, respond](std::optional<std::vector<std::string>> paths) {
        if (!paths || paths->empty()) {
            respond(bridge::Reply::json("null"));
            return;
        }
        for (const auto& path : *paths) scope.grant(path);
        json answer = multiple ? json(*paths) : json(paths->front());
        respond(bridge::Reply::json(answer.dump(-1, ' ', false, json::error_handler_t::replace)));
    });
}

}  // namespace

void register_dialog(ServiceHost& host) {
    host.router.add("plugin:dialog|open", [&host](const bridge::Call& call, bridge::Respond respond) {
        serve_file_dialog(host, call, std::move(respond), platform::FileDialogRequest::Kind::Open);
    });
    host.router.add("plugin:dialog|save", [&host](const bridge::Call& call, bridge::Respond respond) {
        serve_file_dialog(host, call, std::move(respond), platform::FileDialogRequest::Kind::Save);
    });
    host.router.add("plugin:dialog|message", [&host](const bridge::Call& call, bridge::Respond respond) {
        auto args = arguments(call, respond);
        if (!args) return;
        auto message = args->find("message");
        if (message == args->end() || !message->is_string()) {
            respond(bridge::Reply::error(400, "message must be a text"));
            return;
        }
        host.desktop.show_message(string_member(*args, "title"), message->get<std::string>(),
                                  [respond](std::optional<std::string> error) {
                                      respond(error ? bridge::Reply::error(500, *error) : bridge::Reply::json("null"));
                                  });
    });
}

}  // namespace nimbra::services
