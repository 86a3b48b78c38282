#pragma once
// Answers the web view's requests at the application's origin: assets by GET, commands by
// POST to the bridge path.
#include <webkit2/webkit2.h>

#include <string>

#include "core/asset_table.hpp"
#include "core/bridge.hpp"

namespace nimbra::platform::gtk {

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
