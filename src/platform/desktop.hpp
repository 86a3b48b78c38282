#pragma once
// The narrow interface between the host services and the desktop they run on. The GTK
// backend implements it; a test build can wrap it to pre-answer the file dialogs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots, matched case-insensitively
};

struct FileDialogRequest {
    enum class Kind { Open, Save } kind = Kind::Open;
    bool multiple = false;
    std::string title;
    std::string default_path;  // a file name, or a path with its folder
    std::vector<FileFilter> filters;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Every callback is called on the main thread; none before the call returns.
    using Chosen = std::function<void(std::optional<std::vector<std::string>> paths)>;  // nullopt: cancelled
    using Done = std::function<void(std::optional<std::string> error)>;
    using Text = std::function<void(std::optional<std::string> text)>;

    virtual void choose_files(const FileDialogRequest& request, Chosen chosen) = 0;
    virtual void show_message(const std::string& title, const std::string& message, Done done) = 0;
    virtual void open_url(const std::string& url, Done done) = 0;
    virtual void read_clipboard_text(Text text) = 0;

    // Calls `caught_up` (on the main thread) once the page has taken every answer handed to
    // the web view before this call: until then the web view's copies of those answers wait
    // in this process. May be called from any thread.
    virtual void after_page_caught_up(std::function<void()> caught_up) = 0;
};

}  // namespace nimbra::platform
