#pragma once
// The desktop services on GTK: native file dialogs, message boxes, the system's URL
// handler and the clipboard.
#include <gtk/gtk.h>

#include "platform/desktop.hpp"

namespace nimbra::platform::gtk {

class GtkDesktop : public Desktop {
public:
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    void choose_files(const FileDialogRequest& request, Chosen chosen) override;
    void show_message(const std::string& title, const std::string& message, Done done) override;
    void open_url(const std::string& url, Done done) override;
    void read_clipboard_text(Text text) override;

private:
    GtkWindow* parent_ = nullptr;
};

// "*.[cC][sS][vV]": file-chooser patterns are case-sensitive, extensions are not.
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace nimbra::platform::gtk
