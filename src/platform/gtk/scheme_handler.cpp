#include "platform/gtk/scheme_handler.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <vector>

#include "config/config.hpp"
#include "core/text.hpp"
#include "platform/gtk/main_thread.hpp"

namespace nimbra::platform::gtk {

namespace {

constexpr size_t kBodyChunk = kBodyReadAhead;

bridge::ByteBudget& process_bodies() {
    static bridge::ByteBudget bodies(bridge::kBodyBytesInFlight);
    return bodies;
}

const char* reason_for(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        default: return "Internal Server Error";
    }
}

// Every answer: the type is never guessed from the bytes.
SchemeAnswer plain(int status, std::string content_type, std::string body, std::map<std::string, std::string> headers) {
    headers["X-Content-Type-Options"] = "nosniff";
    return {status, std::move(content_type), std::move(body), std::move(headers), nullptr};
}

// A command's answer is never cached: the same call answers differently each time.
SchemeAnswer bridge_answer(bridge::Reply reply) {
    SchemeAnswer out = plain(reply.status, std::move(reply.content_type), std::move(reply.body), {{"Cache-Control", "no-store"}});
    out.lease = std::move(reply.lease);
    return out;
}

// Answers at most once, always from the main thread, from whatever thread the service uses.
bridge::Respond responder(Finish finish) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<Finish>(std::move(finish));
    return [shared, answered](bridge::Reply reply) {
        if (answered->exchange(true)) return;
        post_to_main([shared, reply = std::move(reply)]() mutable { (*shared)(bridge_answer(std::move(reply))); });
    };
}

// The body is read in chunks without blocking the main thread: a data load can be ~100 MB.
// It is read into raw room, never zero-filled first: with a string, every read would clear
// all the room still spare, once more after each short read.
struct BodyRead {
    const bridge::Router* router;
    bridge::Call call;
    Finish finish;
    GInputStream* stream;
    size_t max_body;
    bridge::ByteBudget* budget;
    std::unique_ptr<char[]> room = nullptr;
    size_t room_size = 0;
    size_t filled = 0;
    // The room's bytes, reserved in the budget as it grows; given back once dispatched.
    std::vector<bridge::ByteBudget::Lease> leases = {};
    size_t reserved = 0;

    ~BodyRead() {
        g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        g_object_unref(stream);
    }

    // Moves the bytes read into room of `size` bytes; false when the budget has no room for it.
    [[nodiscard]] bool resize_room(size_t size) {
        if (size > reserved) {
            auto lease = budget->try_reserve(size - reserved);
            if (!lease) return false;
            leases.push_back(std::move(lease));
            reserved = size;
        }
        auto moved = std::make_unique_for_overwrite<char[]>(size);
        std::copy_n(room.get(), filled, moved.get());
        room = std::move(moved);
        room_size = size;
        return true;
    }

    // Reads on, or answers busy and ends the read when the room cannot grow.
    void next() {
        // Grown to twice its size when less than a chunk is spare, so a body never announced
        // is moved only a few times; never beyond the cap and one read, past which it is refused.
        if (room_size - filled < kBodyChunk &&
            !resize_room(std::min(std::max(filled + kBodyChunk, 2 * room_size), max_body + kBodyChunk))) {
            finish(bridge_answer(bridge::Reply::error(429, busy(budget->byte_limit()))));
            delete this;
            return;
        }
        // As much as the room holds in one read: each read is a trip through the main loop,
        // and a data load would otherwise take a hundred of them.
        g_input_stream_read_async(stream, room.get() + filled, room_size - filled, G_PRIORITY_DEFAULT, nullptr,
                                  &BodyRead::read, this);
    }

    static void read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<BodyRead*>(data);
        GError* error = nullptr;
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (n > 0) self->filled += static_cast<size_t>(n);
        if (error) {
            std::string text = std::string("cannot read the request: ") + error->message;
            g_error_free(error);
            self->finish(bridge_answer(bridge::Reply::error(400, text)));
            delete self;
        } else if (self->filled > self->max_body) {
            self->finish(bridge_answer(bridge::Reply::error(413, too_large(self->max_body))));
            delete self;
        } else if (n == 0) {
            // Trimmed only when much is spare: trimming copies the whole body (into less
            // room than is reserved already, so it always fits).
            if (self->room_size - self->filled > 2 * kBodyChunk) (void)self->resize_room(self->filled);
            std::shared_ptr<const char[]> owned = std::move(self->room);
            self->call.body = bridge::Body(owned.get(), self->filled, owned);
            self->router->dispatch(self->call, responder(std::move(self->finish)));
            delete self;
        } else {
            self->next();
        }
    }

    static std::string too_large(size_t max_body) {
        return "the request is larger than " + std::to_string(max_body >> 20) + " MiB";
    }
    static std::string busy(size_t budget) {
        return "the host is busy: requests of " + std::to_string(budget >> 20) + " MiB are being read";
    }
};

std::optional<size_t> declared_length(const std::map<std::string, std::string>& headers,
                                      const std::string& name = "content-length") {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    size_t value = 0;
    auto [end, error] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
    if (error != std::errc() || end != it->second.data() + it->second.size()) return std::nullopt;
    return value;
}

}  // namespace

void answer_request(const assets::ServeContext& assets, const bridge::Router& router, SchemeRequest request,
                    Finish finish, size_t max_body, bridge::ByteBudget* bodies) {
    // The body reference is ours from here on, whatever the answer.
    auto release_body = [&request] {
        if (request.body) g_object_unref(request.body);
        request.body = nullptr;
    };
    const std::string& verb = request.method.empty() ? std::string("GET") : request.method;
    auto command = bridge::command_from_path(request.path);
    if (!command) {
        release_body();
        if (verb != "GET" && verb != "HEAD") {
            finish(plain(405, "text/plain; charset=utf-8", "method not allowed", {}));
            return;
        }
        assets::Answer found = assets::serve(assets, request.path.empty() ? "/" : request.path);
        finish(plain(found.status, std::move(found.content_type), std::move(found.body), std::move(found.headers)));
        return;
    }
    if (verb != "POST") {
        release_body();
        finish(bridge_answer(bridge::Reply::error(405, "commands are sent with POST")));
        return;
    }
    max_body = std::min(max_body, router.max_body(*command));
    // A body announced beyond the cap is refused before a byte of it is read. The web view
    // sends no length of its own, so the page's announcement counts like the protocol's.
    for (const char* name : {"content-length", "x-body-length"}) {
        if (auto length = declared_length(request.headers, name); length && *length > max_body) {
            release_body();
            finish(bridge_answer(bridge::Reply::error(413, BodyRead::too_large(max_body))));
            return;
        }
    }

    // A call no service would take is answered before a byte of its body is read.
    if (auto refused = router.refusal(*command, request.caller)) {
        release_body();
        finish(bridge_answer(std::move(*refused)));
        return;
    }

    bridge::Call call{*command, {}, std::move(request.headers), std::move(request.caller)};
    if (!request.body) {
        router.dispatch(call, responder(std::move(finish)));
        return;
    }
    auto* read = new BodyRead{&router, std::move(call), std::move(finish), request.body, max_body,
                              bodies ? bodies : &process_bodies()};
    request.body = nullptr;
    // Room for the whole announced body and one read beyond it: a large body is never
    // moved while it grows. Within the cap the announcement only sizes the room; the bytes
    // read still decide.
    auto announced = declared_length(read->call.headers);
    if (!announced) announced = declared_length(read->call.headers, "x-body-length");
    if (announced && !read->resize_room(std::min(*announced, max_body) + kBodyChunk)) {
        read->finish(bridge_answer(bridge::Reply::error(429, BodyRead::busy(read->budget->byte_limit()))));
        delete read;
        return;
    }
    read->next();
}

bool is_local_caller(const char* origin_header, const char* referer_header, const char* view_uri) {
    const std::string prefix = std::string(config::kOrigin) + "/";
    if (origin_header && std::string_view(origin_header) != config::kOrigin) return false;
    if (!referer_header || !text::starts_with(referer_header, prefix)) return false;
    return view_uri && text::starts_with(view_uri, prefix);
}

namespace {

std::map<std::string, std::string> lower_case_headers(SoupMessageHeaders* headers) {
    std::map<std::string, std::string> out;
    if (!headers) return out;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out[text::ascii_lower(name)] = value;
    return out;
}

void send(WebKitURISchemeRequest* request, SchemeAnswer answer) {
    // The body moves into the bytes the web view reads, with its lease.
    struct Held {
        std::string body;
        std::shared_ptr<const void> lease;
    };
    auto* held = new Held{std::move(answer.body), std::move(answer.lease)};
    GBytes* bytes = g_bytes_new_with_free_func(held->body.data(), held->body.size(),
                                               [](gpointer data) { delete static_cast<Held*>(data); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason_for(answer.status));
    // With headers of our own the type must also stand as a header, or scripts are refused.
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void SchemeHandler::handle(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<SchemeHandler*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);

    SchemeRequest incoming;
    incoming.path = path ? path : "";
    incoming.method = method ? method : "GET";
    incoming.headers = lower_case_headers(headers);
    incoming.caller.window_label = view == self->main_view ? self->main_label : std::string();
    incoming.caller.local = is_local_caller(headers ? soup_message_headers_get_one(headers, "Origin") : nullptr,
                                            headers ? soup_message_headers_get_one(headers, "Referer") : nullptr,
                                            view ? webkit_web_view_get_uri(view) : nullptr);
    incoming.body = webkit_uri_scheme_request_get_http_body(request);

    g_object_ref(request);
    auto kept = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    answer_request(*self->assets, *self->router, std::move(incoming),
                   [kept](SchemeAnswer answer) { send(kept.get(), std::move(answer)); });
}

}  // namespace nimbra::platform::gtk
