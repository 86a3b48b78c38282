#include "platform/test_desktop.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace nimbra::platform {

using json = nlohmann::json;

namespace {

class TestDesktop : public Desktop {
public:
    TestDesktop(std::unique_ptr<Desktop> real, TestDesktopOptions options, Post post)
        : real_(std::move(real)), options_(std::move(options)), post_(std::move(post)) {}

    void choose_files(const FileDialogRequest& request, Chosen chosen) override {
        if (options_.dialog_answers.empty()) return real_->choose_files(request, std::move(chosen));
        json filters = json::array();
        for (const auto& filter : request.filters) filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
        // One entry is used up per dialog, with or without a log. From ["/a", ["/b", "/c"], null]
        // the first dialog gets "/a", the second two paths, and the third none, like a cancelled
        // dialog.
        json answer = next_answer();
        log({{"service", "dialog"},
             {"command", request.kind == FileDialogRequest::Kind::Save ? "save" : "open"},
             {"multiple", request.multiple},
             {"defaultPath", request.default_path},
             {"filters", filters},
             {"answer", answer}});
        // Stays empty for null and for any answer that is neither a text nor a list.
        std::optional<std::vector<std::string>> paths;
        if (answer.is_string()) paths = std::vector<std::string>{answer.get<std::string>()};
        if (answer.is_array()) paths = answer.get<std::vector<std::string>>();
        post_([chosen = std::move(chosen), paths] { chosen(paths); });
    }

    void show_message(const std::string& title, const std::string& message, Done done) override {
        if (options_.log.empty()) return real_->show_message(title, message, std::move(done));
        log({{"service", "dialog"}, {"command", "message"}, {"message", message}});
        post_([done = std::move(done)] { done(std::nullopt); });
    }

    void open_url(const std::string& url, Done done) override {
        if (options_.log.empty()) return real_->open_url(url, std::move(done));
        log({{"service", "opener"}, {"command", "open_url"}, {"url", url}});
        post_([done = std::move(done)] { done(std::nullopt); });
    }

    void read_clipboard_text(Text text) override { real_->read_clipboard_text(std::move(text)); }
    void after_page_caught_up(std::function<void()> caught_up) override {
        real_->after_page_caught_up(std::move(caught_up));
    }

private:
    // Takes the first entry of the answers file and writes the rest back.
    json next_answer() {
        std::ifstream in(options_.dialog_answers);
        std::stringstream text;
        text << in.rdbuf();
        json answers = json::parse(text.str(), nullptr, false);
        // A missing file, invalid JSON and a used-up list all end here as null; parsing with
        // exceptions off yields a value that is not an array.
        if (!answers.is_array() || answers.empty()) return nullptr;
        json first = answers.front();
        answers.erase(answers.begin());
        std::ofstream(options_.dialog_answers, std::ios::trunc) << answers.dump();
        return first;
    }

    void log(const json& line) {
        if (options_.log.empty()) return;
        // The file is opened and closed for each line, so a reader finds it written out at once.
        // Invalid UTF-8 is replaced, where dump would otherwise throw.
        std::ofstream(options_.log, std::ios::app) << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }

    std::unique_ptr<Desktop> real_;
    TestDesktopOptions options_;
    Post post_;
};

}  // namespace

std::unique_ptr<Desktop> make_test_desktop(std::unique_ptr<Desktop> real, TestDesktopOptions options, Post post) {
    return std::make_unique<TestDesktop>(std::move(real), std::move(options), std::move(post));
}

}  // namespace nimbra::platform
