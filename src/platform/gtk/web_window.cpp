/*
 * Builds the application's one GTK window around a WebKit view and decides where that view may go.
 * WebWindow::create works in order: profile folder, web context, scheme handler, page scripts,
 * view, signals, window and last the first load, which then finds its handlers in place. After
 * that, control comes back through signal callbacks: navigations are put to judge_navigation, the
 * context menu is trimmed, and a lost web process leads back to the start page. GLib holds raw
 * pointers to the WebWindow and its scheme_ member, so the object must stay at one address.
 */
#include "platform/gtk/web_window.hpp"

#include <glib/gstdio.h>

#include "config/config.hpp"
#include "core/text.hpp"

namespace nimbra::platform::gtk {

NavigationVerdict judge_navigation(std::string_view uri, bool user_initiated, bool new_window, bool form_submission) {
    if (form_submission) return NavigationVerdict::Refuse;
    // The slash keeps out a longer host name that merely begins with the origin's text; the bare
    // origin is therefore compared separately.
    const std::string app_prefix = std::string(config::kOrigin) + "/";
    if (!new_window && (text::starts_with(uri, app_prefix) || uri == config::kOrigin)) return NavigationVerdict::Load;
    if (!new_window && (uri == "about:blank" || uri == "about:srcdoc")) return NavigationVerdict::Load;
    const std::string lower = text::ascii_lower(uri.substr(0, 8));
    bool web = text::starts_with(lower, "http://") || text::starts_with(lower, "https://");
    return web && user_initiated ? NavigationVerdict::HandToOpener : NavigationVerdict::Refuse;
}

namespace {

#ifdef NIMBRA_TEST_BUILD
// Gives the automation session the application's name and version to report. The data pointer is
// the AppContext passed at connect time, so that must outlive the signal connection.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto* context = static_cast<const app_lib::AppContext*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context->package.name.c_str());
    webkit_application_info_set_version(info, context->package.version.major, context->package.version.minor,
                                        context->package.version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
}
#endif

// Returns a reference the caller must release, or null when the text is empty, no SVG loader is
// installed, or the image cannot be decoded.
GdkPixbuf* icon_from_svg(const std::string& svg, int size) {
    if (svg.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) return nullptr;
    // The size has to be set before the first write, so that the drawing is rendered at this size.
    gdk_pixbuf_loader_set_size(loader, size, size);
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns its pixbuf, which would go with it at the unref below; this extra
        // reference keeps it for the caller.
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

// The context in the setup must not be null, as it is dereferenced at once. The setup is copied,
// but the context, router and desktop it points to are not, so they must outlive the window. On an
// early Error the destructor runs on a half-built object, which is why it tests its members for
// null.
Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSetup& setup) {
    std::unique_ptr<WebWindow> self(new WebWindow());
    self->setup_ = setup;
    const app_lib::AppContext& context = *setup.context;
    const config::WindowConfig& window = context.config->window;

    // The profile persists, so local storage survives restarts.
    const std::string profile = config::profile_folder();
    // A folder that already exists counts as success and keeps its permissions; newly made ones
    // are open to their owner only.
    if (g_mkdir_with_parents(profile.c_str(), 0700) != 0)
        return Error{"cannot create the web view profile folder " + profile};
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", profile.c_str(), "base-cache-directory", (profile + "/cache").c_str(), nullptr);
    self->web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    if (!self->web_context_) return Error{"cannot create the web view context"};

    // The handler gets the address of scheme_, which stays valid when the unique_ptr is returned,
    // since only the pointer moves. main_view is still null here and is filled in once the view
    // exists, before anything is loaded.
    self->scheme_.assets = &context.assets;
    self->scheme_.router = setup.router;
    self->scheme_.main_label = window.label;
    webkit_web_context_register_uri_scheme(self->web_context_, std::string(config::kScheme).c_str(),
                                           SchemeHandler::handle, &self->scheme_, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(self->web_context_),
                                                          std::string(config::kScheme).c_str());

#ifdef NIMBRA_TEST_BUILD
    if (setup.automation) {
        webkit_web_context_set_automation_allowed(self->web_context_, TRUE);
        g_signal_connect(self->web_context_, "automation-started", G_CALLBACK(on_automation_started),
                         const_cast<app_lib::AppContext*>(&context));
    }
#endif

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (std::string_view script : setup.page_scripts) {
        // A string_view need not end in a null byte, which the C function relies on, hence the
        // copy.
        std::string source(script);
        WebKitUserScript* user_script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }
#ifdef NIMBRA_TEST_BUILD
    // Marks the page as driven by the end-to-end tests; the interface then hands them its stores.
    if (setup.automation) {
        WebKitUserScript* seam =
            webkit_user_script_new("window.__NIMBRA_TEST__ = {};", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, seam);
        webkit_user_script_unref(seam);
    }
#endif

    // These properties can only be given at construction, so the view is made with g_object_new
    // and all three at once.
    self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context_,
                                               "user-content-manager", content, "is-controlled-by-automation",
                                               setup.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    // A new widget has a floating reference. Sinking it makes it this object's own, so that the
    // container added below takes a second one and view_ stays valid until the destructor releases
    // it.
    g_object_ref_sink(self->view_);
    self->scheme_.main_view = self->view_;

    WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
#ifdef NIMBRA_DEVTOOLS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    g_signal_connect(self->view_, "decide-policy", G_CALLBACK(decide_policy), self.get());
    g_signal_connect(self->view_, "context-menu", G_CALLBACK(context_menu), self.get());
    g_signal_connect(self->view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) {
                         return static_cast<GtkWidget*>(nullptr);  // one window only
                     }),
                     nullptr);
    g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(web_process_ended), self.get());

#ifdef NIMBRA_TEST_BUILD
    // The driver's new session takes over the main view rather than opening a window.
    if (setup.automation) {
        // This is a second handler on the signal, beside on_automation_started. WebKit accepts the
        // returned view only because it was built with is-controlled-by-automation set.
        g_signal_connect(self->web_context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) {
                                                  return static_cast<WebKitWebView*>(v);
                                              }),
                                              view);
                         }),
                         self->view_);
    }
#endif

    self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(self->window_, window.title.c_str());
    gtk_window_set_default_size(self->window_, window.width, window.height);
    GdkGeometry hints{};
    hints.min_width = window.min_width;
    hints.min_height = window.min_height;
    // Only the minimum size is flagged as set, so the other, zeroed fields of the hints are
    // ignored.
    gtk_window_set_geometry_hints(self->window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (window.centred) gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
    // Without an icon the window still opens; the default icon also serves any later window of the
    // process.
    if (GdkPixbuf* icon = icon_from_svg(context.window_icon_svg, 256)) {
        gtk_window_set_default_icon(icon);
        gtk_window_set_icon(self->window_, icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
    // Closing the window ends the GTK main loop.
    g_signal_connect(self->window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(self->view_, (std::string(config::kOrigin) + "/" + window.page).c_str());
    return self;
}

WebWindow::~WebWindow() {
    if (view_) g_object_unref(view_);
    if (web_context_) g_object_unref(web_context_);
}

// Shows the children too: the web view inside would stay hidden if only the window were shown.
void WebWindow::show() { gtk_widget_show_all(GTK_WIDGET(window_)); }

// Returning FALSE leaves the decision to WebKit, whose default is to go ahead; TRUE says it was
// settled here. Other decision types, such as responses, are left to WebKit before the cast below,
// which holds only for navigation and new-window decisions.
gboolean WebWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* self = static_cast<WebWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    // A followed link counts as the user's act even when WebKit reports no gesture for it.
    bool user = webkit_navigation_action_is_user_gesture(action) || kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    bool form = kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    switch (judge_navigation(uri ? uri : "", user, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, form)) {
        case NavigationVerdict::Load:
            return FALSE;
        case NavigationVerdict::HandToOpener:
            // The address cannot be null here, because a null one is judged as empty and refused.
            // The opener's result is dropped, and without a desktop the navigation is simply
            // refused.
            if (self->setup_.desktop) self->setup_.desktop->open_url(uri, [](std::optional<std::string>) {});
            [[fallthrough]];
        case NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
    return FALSE;
}

void WebWindow::web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    g_printerr("nimbra: the web view's process ended (%d)\n", static_cast<int>(reason));
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Crashed or over its memory limit: the window would freeze on its last frame. The page
    // comes back instead and asks for what it kept in the host.
    auto* self = static_cast<WebWindow*>(data);
    // The host is told before the load starts, so that it can settle its state for the lost page
    // before the new one asks for anything.
    if (self->setup_.page_lost) self->setup_.page_lost();
    const std::string start = std::string(config::kOrigin) + "/" + self->setup_.context->config->window.page;
    webkit_web_view_load_uri(view, start.c_str());
}

gboolean WebWindow::context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Items that would load another page into the one window, or open another one, go.
    static const WebKitContextMenuAction kRemoved[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,          WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,            WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,               WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
    };
    // Removing an entry changes the menu's own list, so the loop walks a copy. The copy is
    // shallow: only its links are freed afterwards, not the entries.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
        // An action stands in the table only once, so an entry is removed at most once and not
        // touched after the menu lets go of it.
        for (auto removed : kRemoved)
            if (action == removed) webkit_context_menu_remove(menu, entry);
    }
    g_list_free(items);
    // FALSE lets the menu appear with the items that remain.
    return FALSE;
}

}  // namespace nimbra::platform::gtk
