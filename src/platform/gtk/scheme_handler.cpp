#include "platform/gtk/scheme_handler.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "config/config.hpp"
#include "core/text.hpp"
#include "platform/gtk/main_thread.hpp"

namespace nimbra::platform::gtk {

namespace {

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef keep(WebKitURISchemeRequest* request) {
    g_object_ref(request);
    return RequestRef(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
}

const char* reason_for(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        default: return "Internal Server Error";
    }
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::map<std::string, std::string>& extra_headers) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_for(status));
    // With headers of our own the type must also stand as a header, or scripts are refused.
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : extra_headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void finish_reply(WebKitURISchemeRequest* request, const bridge::Reply& reply) {
    finish(request, reply.status, reply.content_type, reply.body, {{"Cache-Control", "no-store"}});
}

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

struct PendingCall {
    RequestRef request;
    bridge::Call call;
    const bridge::Router* router;
    GOutputStream* sink;
};

// Answers at most once, always from the main thread, from whatever thread the service uses.
bridge::Respond responder(RequestRef request) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [request, answered](bridge::Reply reply) {
        if (answered->exchange(true)) return;
        post_to_main([request, reply = std::move(reply)] { finish_reply(request.get(), reply); });
    };
}

void dispatch_with_body(PendingCall* pending, GBytes* bytes) {
    if (bytes) {
        auto owner = std::shared_ptr<GBytes>(bytes, g_bytes_unref);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        pending->call.body = bridge::Body(data ? data : "", size, owner);
    }
    pending->router->dispatch(pending->call, responder(pending->request));
    delete pending;
}

}  // namespace

bool is_local_caller(const char* origin_header, const char* referer_header, const char* view_uri) {
    const std::string prefix = std::string(config::kOrigin) + "/";
    if (origin_header && std::string_view(origin_header) != config::kOrigin) return false;
    if (!referer_header || !text::starts_with(referer_header, prefix)) return false;
    return view_uri && text::starts_with(view_uri, prefix);
}

void SchemeHandler::handle(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<SchemeHandler*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view verb = method ? method : "GET";
    auto command = bridge::command_from_path(path ? path : "");

    if (!command) {
        if (verb != "GET" && verb != "HEAD") {
            finish(request, 405, "text/plain; charset=utf-8", "method not allowed", {});
            return;
        }
        assets::Answer answer = assets::serve(*self->assets, path ? path : "/");
        finish(request, answer.status, answer.content_type, std::move(answer.body), answer.headers);
        return;
    }
    if (verb != "POST") {
        finish(request, 405, "text/plain; charset=utf-8", "commands are sent with POST", {});
        return;
    }

    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* pending = new PendingCall{keep(request), {}, self->router, nullptr};
    pending->call.command = *command;
    pending->call.headers = lower_case_headers(headers);
    pending->call.caller.window_label = view == self->main_view ? self->main_label : std::string();
    pending->call.caller.local =
        is_local_caller(headers ? soup_message_headers_get_one(headers, "Origin") : nullptr,
                        headers ? soup_message_headers_get_one(headers, "Referer") : nullptr,
                        view ? webkit_web_view_get_uri(view) : nullptr);

    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        dispatch_with_body(pending, nullptr);
        return;
    }
    // The body is read without blocking the main thread: a data load can be ~100 MB.
    pending->sink = g_memory_output_stream_new_resizable();
    g_output_stream_splice_async(
        pending->sink, body,
        static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<PendingCall*>(data);
            GError* error = nullptr;
            g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
            if (error) {
                std::string text = std::string("cannot read the request: ") + error->message;
                g_error_free(error);
                finish_reply(pending->request.get(), bridge::Reply::error(400, text));
                g_object_unref(pending->sink);
                delete pending;
                return;
            }
            GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(pending->sink));
            g_object_unref(pending->sink);
            dispatch_with_body(pending, bytes);
        },
        pending);
    g_object_unref(body);
}

}  // namespace nimbra::platform::gtk
