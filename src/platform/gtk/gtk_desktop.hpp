#pragma once
// The desktop services on GTK: native file dialogs, message boxes, the system's URL
// handler and the clipboard, and the page's receipt of what the host answered it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "platform/desktop.hpp"

namespace nimbra::platform::gtk {

class GtkDesktop : public Desktop {
public:
    GtkDesktop();
    ~GtkDesktop() override;
    void set_parent(GtkWindow* parent) { parent_ = parent; }
    // The page whose receipts `after_page_caught_up` waits for; forgotten when it goes.
    void set_view(WebKitWebView* view);

    void choose_files(const FileDialogRequest& request, Chosen chosen) override;
    void show_message(const std::string& title, const std::string& message, Done done) override;
    void open_url(const std::string& url, Done done) override;
    void read_clipboard_text(Text text) override;
    void after_page_caught_up(std::function<void()> caught_up) override;

private:
    struct Receipts;  // shared with the receipts in flight, which may outlive the desktop

    GtkWindow* parent_ = nullptr;
    std::shared_ptr<Receipts> receipts_;
};

// "*.[cC][sS][vV]": file-chooser patterns are case-sensitive, extensions are not.
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace nimbra::platform::gtk
