#include "platform/gtk/gtk_desktop.hpp"

#include <cctype>
#include <memory>

#include "config/config.hpp"
#include "platform/gtk/main_thread.hpp"

namespace nimbra::platform::gtk {

std::string case_insensitive_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void GtkDesktop::choose_files(const FileDialogRequest& request, Chosen chosen) {
    const bool save = request.kind == FileDialogRequest::Kind::Save;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.empty() ? nullptr : request.title.c_str(), parent_,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    if (!request.default_path.empty()) {
        gchar* folder = g_path_get_dirname(request.default_path.c_str());
        gchar* name = g_path_get_basename(request.default_path.c_str());
        if (g_path_is_absolute(folder)) gtk_file_chooser_set_current_folder(chooser, folder);
        if (save)
            gtk_file_chooser_set_current_name(chooser, name);
        else if (g_path_is_absolute(request.default_path.c_str()))
            gtk_file_chooser_set_filename(chooser, request.default_path.c_str());
        g_free(folder);
        g_free(name);
    }

    auto* pending = new Chosen(std::move(chosen));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         std::unique_ptr<Chosen> chosen(static_cast<Chosen*>(data));
                         std::optional<std::vector<std::string>> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             paths.emplace();
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                             for (GSList* item = files; item; item = item->next) {
                                 paths->push_back(static_cast<char*>(item->data));
                                 g_free(item->data);
                             }
                             g_slist_free(files);
                         }
                         g_object_unref(native);
                         (*chosen)(std::move(paths));
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDesktop::show_message(const std::string& title, const std::string& message, Done done) {
    GtkWidget* box = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.empty() ? config::app_config().product_name.c_str() : title.c_str());
    auto* pending = new Done(std::move(done));
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
                         std::unique_ptr<Done> done(static_cast<Done*>(data));
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         (*done)(std::nullopt);
                     }),
                     pending);
    gtk_widget_show(box);
}

void GtkDesktop::open_url(const std::string& url, Done done) {
    auto* pending = new Done(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                (*done)(std::nullopt);
            } else {
                std::string text = error ? error->message : "no handler for this address";
                g_clear_error(&error);
                (*done)(text);
            }
        },
        pending);
}

void GtkDesktop::read_clipboard_text(Text text) {
    auto* pending = new Text(std::move(text));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* value, gpointer data) {
            std::unique_ptr<Text> text(static_cast<Text*>(data));
            (*text)(value ? std::optional<std::string>(value) : std::nullopt);
        },
        pending);
}

namespace {

// A world of its own: the page's scripts neither see nor answer the receipt.
constexpr const char* kReceiptWorld = "nimbra-receipt";

}  // namespace

struct GtkDesktop::Receipts {
    WebKitWebView* view = nullptr;  // a weak pointer
    // Waiters registered since the receipt in flight was asked for; they need the next one.
    std::vector<std::function<void()>> waiting;
    bool in_flight = false;

    ~Receipts() { watch(nullptr); }

    void watch(WebKitWebView* next) {
        if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
        view = next;
        if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }

    // The web view hands the page its messages in the order it was given them, so the answer
    // to a script asked for now comes after every answer whose bytes were handed over before.
    static void start(const std::shared_ptr<Receipts>& self) {
        auto waiters = std::make_unique<std::vector<std::function<void()>>>(std::move(self->waiting));
        self->waiting.clear();
        if (!self->view) {
            for (auto& waiter : *waiters) waiter();
            return;
        }
        self->in_flight = true;
        struct Pending {
            std::shared_ptr<Receipts> receipts;
            std::unique_ptr<std::vector<std::function<void()>>> waiters;
        };
        webkit_web_view_evaluate_javascript(
            self->view, "0", -1, kReceiptWorld, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                // A page that is gone or failed takes nothing more either: a failure is a receipt too.
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
                    g_object_unref(value);
                g_clear_error(&error);
                pending->receipts->in_flight = false;
                for (auto& waiter : *pending->waiters) waiter();
                if (!pending->receipts->waiting.empty()) start(pending->receipts);
            },
            new Pending{self, std::move(waiters)});
    }
};

GtkDesktop::GtkDesktop() : receipts_(std::make_shared<Receipts>()) {}
GtkDesktop::~GtkDesktop() = default;

void GtkDesktop::set_view(WebKitWebView* view) { receipts_->watch(view); }

void GtkDesktop::after_page_caught_up(std::function<void()> caught_up) {
    post_to_main([receipts = receipts_, caught_up = std::move(caught_up)]() mutable {
        receipts->waiting.push_back(std::move(caught_up));
        if (!receipts->in_flight) Receipts::start(receipts);
    });
}

}  // namespace nimbra::platform::gtk
