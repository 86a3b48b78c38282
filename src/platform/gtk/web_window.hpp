#pragma once
// The one main window with its web view, its persistent profile, the page scripts, the
// navigation rules, and (test build) the automation hooks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/app_context.hpp"
#include "platform/desktop.hpp"
#include "platform/gtk/scheme_handler.hpp"

namespace nimbra::platform::gtk {

struct WindowSetup {
    const app_lib::AppContext* context = nullptr;
    const bridge::Router* router = nullptr;
    std::vector<std::string_view> page_scripts;  // in injection order
    Desktop* desktop = nullptr;                  // hands refused external navigations to the opener
    bool automation = false;
    // Called when the page's web process ended unexpectedly, before the page is loaded again.
    std::function<void()> page_lost;
};

class WebWindow {
public:
    static Result<std::unique_ptr<WebWindow>> create(const WindowSetup& setup);
    ~WebWindow();

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    void show();

private:
    WebWindow() = default;
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static void web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

    WindowSetup setup_;
    SchemeHandler scheme_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
};

// What to do with a navigation of the window: load it, refuse it, or refuse it and hand it
// to the system's handler. A form submission is always refused: the one page never posts to
// itself, and loading the answer would replace the page and lose the workspace.
enum class NavigationVerdict { Load, Refuse, HandToOpener };
NavigationVerdict judge_navigation(std::string_view uri, bool user_initiated, bool new_window,
                                   bool form_submission = false);

}  // namespace nimbra::platform::gtk
