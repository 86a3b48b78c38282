#pragma once
// Answers the web view's requests at the application's origin: assets by GET, commands by
// POST to the bridge path.
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/asset_table.hpp"
#include "core/byte_budget.hpp"
#include "core/bridge.hpp"

namespace nimbra::platform::gtk {

// What the answer reads of one request, taken from the web view's request object.
struct SchemeRequest {
    std::string path;
    std::string method;
    std::map<std::string, std::string> headers;  // lower-case names
    permissions::Caller caller;
    GInputStream* body = nullptr;  // a reference the answer takes over; none without a body
};

struct SchemeAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;  // besides Content-Type
    std::shared_ptr<const void> lease;           // kept until the web view has the body
};

// Called once per request, always on the main thread.
using Finish = std::function<void(SchemeAnswer)>;

// Room read beyond an announced body's length, to see that nothing more follows.
inline constexpr size_t kBodyReadAhead = size_t{1} << 20;

// Serves an asset, or dispatches the command: a call the router refuses is answered before
// its body is read, and a body is read (at most `max_body` bytes) only while its room fits
// in `bodies`, the budget of all bodies being read (the process's own when null).
void answer_request(const assets::ServeContext& assets, const bridge::Router& router, SchemeRequest request,
                    Finish finish, size_t max_body = bridge::kMaxRequestBody, bridge::ByteBudget* bodies = nullptr);

struct SchemeHandler {
    const assets::ServeContext* assets = nullptr;
    const bridge::Router* router = nullptr;
    WebKitWebView* main_view = nullptr;  // the window labelled "main"
    std::string main_label;

    static void handle(WebKitURISchemeRequest* request, gpointer self);
};

// Whether a request comes from a page or worker served at the application's origin.
bool is_local_caller(const char* origin_header, const char* referer_header, const char* view_uri);

}  // namespace nimbra::platform::gtk
