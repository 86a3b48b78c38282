// plugin:dialog|open, save and message. A chosen path joins the file-system scope as that
// one file, so the read (open) or write (save) that follows is admitted wherever the user
// picked it; a file picked to open never becomes writable by the page.
#include <deque>
#include <memory>

#include "core/json_arguments.hpp"
#include "core/text.hpp"
#include "services/services.hpp"

namespace nimbra::services {

using json = nlohmann::json;
using json_arguments::member;
using json_arguments::text_member;

namespace {

// A message box lays out its whole text at once: megabytes of it freeze the window.
constexpr size_t kShownMessageChars = 2000;
// Boxes waiting behind the one on screen; a page that floods alert gets refusals beyond.
constexpr size_t kWaitingMessages = 100;

std::optional<json> arguments(const bridge::Call& call, bridge::Respond& respond) {
    auto args = json_arguments::parse_object(call.body.view());
    if (!args) {
        respond(bridge::Reply::error(400, args.error()));
        return std::nullopt;
    }
    return std::move(args.value());
}

// Members are looked at in place: a typed default would throw on a stray type, inside a
// GTK callback, and a copy of a deep value recurses once per level.
std::optional<platform::FileDialogRequest> dialog_request(const json& args, platform::FileDialogRequest::Kind kind,
                                                          std::string& problem) {
    platform::FileDialogRequest request;
    request.kind = kind;
    static const json kNoOptions = json::object();
    static const json kNoFilters = json::array();
    const json* options = member(args, "options");
    if (!options) options = &kNoOptions;
    if (!options->is_object()) {
        problem = "options must be an object";
        return std::nullopt;
    }
    const json* multiple = member(*options, "multiple");
    if (multiple && !multiple->is_null() && !multiple->is_boolean()) {
        problem = "multiple must be true or false";
        return std::nullopt;
    }
    request.multiple = kind == platform::FileDialogRequest::Kind::Open && multiple && *multiple == true;
    request.title = text_member(*options, "title");
    request.default_path = text_member(*options, "defaultPath");
    const json* filters = member(*options, "filters");
    if (!filters) filters = &kNoFilters;
    if (!filters->is_array()) {
        problem = "filters must be a list";
        return std::nullopt;
    }
    for (const json& filter : *filters) {
        const json* extensions = member(filter, "extensions");
        if (!extensions || !extensions->is_array()) {
            problem = "a filter needs a name and a list of extensions";
            return std::nullopt;
        }
        platform::FileFilter entry{text_member(filter, "name"), {}};
        for (const json& extension : *extensions) {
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
    const auto access = kind == platform::FileDialogRequest::Kind::Open ? permissions::Access::Read
                                                                         : permissions::Access::Write;
    host.desktop.choose_files(*request, [&scope, multiple, access, respond](std::optional<std::vector<std::string>> paths) {
        if (!paths || paths->empty()) {
            respond(bridge::Reply::json("null"));
            return;
        }
        for (const auto& path : *paths) scope.grant(path, access);
        json answer = multiple ? json(*paths) : json(paths->front());
        respond(bridge::Reply::json(answer.dump(-1, ' ', false, json::error_handler_t::replace)));
    });
}

// One message box on screen at a time; the others wait their turn in order. Runs on the
// main thread only, as the router and the desktop's callbacks do.
class MessageBoxes : public std::enable_shared_from_this<MessageBoxes> {
public:
    explicit MessageBoxes(platform::Desktop& desktop) : desktop_(desktop) {}

    void add(std::string title, std::string message, bridge::Respond respond) {
        if (showing_ && waiting_.size() >= kWaitingMessages) {
            respond(bridge::Reply::error(429, "too many messages are waiting to be shown"));
            return;
        }
        waiting_.push_back({std::move(title), text::cut_with_ellipsis(message, kShownMessageChars), std::move(respond)});
        if (!showing_) show_next();
    }

private:
    struct Waiting {
        std::string title;
        std::string message;
        bridge::Respond respond;
    };

    void show_next() {
        if (waiting_.empty()) return;
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        showing_ = true;
        auto self = shared_from_this();
        desktop_.show_message(next.title, next.message, [self, respond = next.respond](std::optional<std::string> error) {
            self->showing_ = false;
            respond(error ? bridge::Reply::error(500, *error) : bridge::Reply::json("null"));
            self->show_next();
        });
    }

    platform::Desktop& desktop_;
    bool showing_ = false;
    std::deque<Waiting> waiting_;
};

}  // namespace

void register_dialog(ServiceHost& host) {
    host.router.add("plugin:dialog|open", [&host](const bridge::Call& call, bridge::Respond respond) {
        serve_file_dialog(host, call, std::move(respond), platform::FileDialogRequest::Kind::Open);
    });
    host.router.add("plugin:dialog|save", [&host](const bridge::Call& call, bridge::Respond respond) {
        serve_file_dialog(host, call, std::move(respond), platform::FileDialogRequest::Kind::Save);
    });
    auto boxes = std::make_shared<MessageBoxes>(host.desktop);
    host.router.add("plugin:dialog|message", [boxes](const bridge::Call& call, bridge::Respond respond) {
        auto args = arguments(call, respond);
        if (!args) return;
        const json* message = member(*args, "message");
        if (!message || !message->is_string()) {
            respond(bridge::Reply::error(400, "message must be a text"));
            return;
        }
        boxes->add(text_member(*args, "title"), message->get<std::string>(), std::move(respond));
    });
}

}  // namespace nimbra::services
