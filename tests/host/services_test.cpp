// The bridge's routing and the services behind it, on a fake desktop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "core/bridge.hpp"
#include "core/engine_framing.hpp"
#include "core/json_arguments.hpp"
#include "core/recovery_store.hpp"
#include "core/text.hpp"
#include "lib/app_context.hpp"
#include "platform/gtk/scheme_handler.hpp"
#include "services/services.hpp"
#include "services/work_pool.hpp"

using namespace nimbra;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Records what the services ask of the desktop and answers from inside the call itself, so a test
// can look at the result as soon as its call returns. The two hold flags change that: message
// boxes and page receipts then stay pending until the test releases them.
class FakeDesktop : public platform::Desktop {
public:
    std::vector<platform::FileDialogRequest> dialogs;
    // Handed to the callback of each file dialog. Left unset it stands for a dialog the user
    // cancelled.
    std::optional<std::vector<std::string>> answer;
    std::vector<std::string> messages;
    std::vector<std::string> opened;

    // The request is recorded before the callback runs, so a test finds it in dialogs whatever the
    // service does with the answer.
    void choose_files(const platform::FileDialogRequest& request, Chosen chosen) override {
        dialogs.push_back(request);
        chosen(answer);
    }
    bool hold_messages = false;  // boxes stay open until a test closes them
    std::vector<Done> open_boxes;

    // The text is recorded when the box opens, not when it closes, which lets a test tell the
    // boxes on show from those still waiting in the service.
    void show_message(const std::string&, const std::string& message, Done done) override {
        messages.push_back(message);
        if (hold_messages)
            open_boxes.push_back(std::move(done));
        else
            done(std::nullopt);
    }
    // Closes the oldest open box. Its callback is moved out and erased from the list before it
    // runs, because running it can make the service show the next waiting message, which appends
    // to open_boxes during this very call.
    void close_box() {
        ASSERT_FALSE(open_boxes.empty());
        Done done = std::move(open_boxes.front());
        open_boxes.erase(open_boxes.begin());
        done(std::nullopt);
    }
    void open_url(const std::string& url, Done done) override {
        opened.push_back(url);
        done(std::nullopt);
    }
    void read_clipboard_text(Text text) override { text("clip"); }

    // The page takes everything at once unless a test holds the receipts back.
    bool hold_receipts = false;
    // Guards receipts and is held only to change or count the list. File replies may come from
    // worker threads while the test's own thread counts or releases what is held.
    std::mutex receipt_mutex;
    std::vector<std::function<void()>> receipts;
    // Either keeps the callback for give_receipts or runs it right away. In the second case the
    // lock is released first, so whatever the callback sets off can come back into this object
    // without deadlocking on receipt_mutex.
    void after_page_caught_up(std::function<void()> caught_up) override {
        std::unique_lock lock(receipt_mutex);
        if (hold_receipts) return receipts.push_back(std::move(caught_up));
        lock.unlock();
        caught_up();
    }
    size_t held_receipts() {
        std::lock_guard lock(receipt_mutex);
        return receipts.size();
    }
    // The list is swapped out under the lock and run after it is released. A receipt can free
    // budget and so bring on another reply, whose own receipt then goes into the now empty list
    // and waits for the next call of this method.
    void give_receipts() {
        std::vector<std::function<void()>> given;
        {
            std::lock_guard lock(receipt_mutex);
            given.swap(receipts);
        }
        for (auto& receipt : given) receipt();
    }
};

// Builds the router, the scope and four of the services anew for each test, over a folder of its
// own. Tests send commands through call and then look at the reply, the fake desktop and the files
// on disk.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running side by side out of each other's
        // folders. The remove_all that follows clears what an aborted run with the same id may
        // have left.
        root_ = fs::path(::testing::TempDir()) / ("services-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "picked");
        // The length is given because the content ends in a NUL, which a plain literal would lose:
        // 3 bytes for "a,b", 2 for the line end, 2 for "1,", 3 for the Chinese character and 1 for
        // the NUL make 11.
        std::ofstream(root_ / "picked" / "data.CSV", std::ios::binary) << std::string("a,b\r\n1,\xE4\xB8\xAD\0", 11);
        const auto& set = config::permission_set();
        // $APPDATA is mapped into the test folder, so a rule of the permission set that uses it
        // points there and not at the user's own data.
        scope_ = std::make_unique<permissions::FsScope>(set.fs_allow, set.fs_deny,
                                                        permissions::PathVariables{{"$APPDATA", (root_ / "app").string()}});
        router_ = std::make_unique<bridge::Router>(set);
        host_ = std::make_unique<services::ServiceHost>(services::ServiceHost{*router_, *scope_, set, desktop_});
        services::register_dialog(*host_);
        services::register_fs(*host_);
        services::register_opener(*host_);
        services::register_clipboard(*host_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Sends one command and blocks until its reply comes. The callback refers to a promise on this
    // stack, which holds because get() does not return before the reply is set. A command whose
    // answer the test itself keeps back would block here for good; such tests call dispatch
    // directly.
    bridge::Reply call(const std::string& command, const std::string& body,
                       std::map<std::string, std::string> headers = {}, permissions::Caller caller = {"main", true}) {
        std::promise<bridge::Reply> reply;
        router_->dispatch({command, bridge::Body::copy_of(body), std::move(headers), caller},
                          [&reply](bridge::Reply r) { reply.set_value(std::move(r)); });
        return reply.get_future().get();
    }

    // Members are destroyed in reverse order, so the service host goes first, then the router, the
    // scope and the desktop it was built from. Keep host_ last.
    fs::path root_;
    FakeDesktop desktop_;
    std::unique_ptr<permissions::FsScope> scope_;
    std::unique_ptr<bridge::Router> router_;
    std::unique_ptr<services::ServiceHost> host_;
};

}  // namespace

// %3A stands for the colon and %7C for the bar; an id with the two written plainly is read just
// the same. An empty id yields no command, and neither does a path such as /ipcx/, which shares
// only its first letters with the prefix.
TEST(BridgePath, CommandIdsAreDecodedFromTheIpcPath) {
    EXPECT_EQ(bridge::command_from_path("/ipc/plugin%3Adialog%7Copen"), "plugin:dialog|open");
    EXPECT_EQ(bridge::command_from_path("/ipc/plugin:engine|request"), "plugin:engine|request");
    EXPECT_EQ(bridge::command_from_path("/ipc/"), std::nullopt);
    EXPECT_EQ(bridge::command_from_path("/index.html"), std::nullopt);
    EXPECT_EQ(bridge::command_from_path("/ipcx/plugin%3Adialog%7Copen"), std::nullopt);
}

// Two different refusals are told apart. 403 means the permission set or the caller is wrong:
// dialog|open fails here for a caller that is not local and for a window other than main. 404
// means the command is granted but has no handler on this router.
TEST_F(ServicesTest, RefusedCommandsNeverReachAService) {
    struct Case {
        const char* command;
        permissions::Caller caller;
        int status;
    } cases[] = {
        {"plugin:dialog|confirm", {"main", true}, 403},
        {"plugin:window|close", {"main", true}, 403},
        {"plugin:dialog|open", {"main", false}, 403},
        {"plugin:dialog|open", {"second", true}, 403},
        {"plugin:engine|request", {"main", true}, 404},  // granted, but not served on this router
    };
    for (const auto& c : cases) {
        bridge::Reply reply = call(c.command, "{\"options\":{}}", {}, c.caller);
        EXPECT_EQ(reply.status, c.status) << c.command;
        EXPECT_EQ(reply.content_type.rfind("text/plain", 0), 0u) << c.command;
        EXPECT_FALSE(reply.body.empty());
    }
    // The dialog service is registered, so an empty list shows that the two refused dialog|open
    // calls were stopped before its handler.
    EXPECT_TRUE(desktop_.dialogs.empty());
}

// The grant comes from the dialog's answer, not from the file being there: the same read is
// refused with 403 before the dialog and served with 200 after it.
TEST_F(ServicesTest, AFileChosenInTheOpenDialogCanBeReadThenButNotBefore) {
    const std::string path = (root_ / "picked" / "data.CSV").string();
    const std::string read_args = json{{"path", path}}.dump();
    EXPECT_EQ(call("plugin:fs|read_file", read_args).status, 403);

    desktop_.answer = std::vector<std::string>{path};
    bridge::Reply chosen = call("plugin:dialog|open",
                                R"({"options":{"multiple":false,"filters":[{"name":"数据文件","extensions":["csv",".txt","xlsx"]}]}})");
    EXPECT_EQ(chosen.status, 200);
    // With multiple set to false the answer is a bare JSON string and not an array holding one
    // path.
    EXPECT_EQ(json::parse(chosen.body), path);
    ASSERT_EQ(desktop_.dialogs.size(), 1u);
    EXPECT_EQ(desktop_.dialogs[0].filters[0].name, "数据文件");
    // The page may write an extension with or without its dot: ".txt" arrives at the desktop as
    // "txt".
    EXPECT_EQ(desktop_.dialogs[0].filters[0].extensions, (std::vector<std::string>{"csv", "txt", "xlsx"}));

    bridge::Reply read = call("plugin:fs|read_file", read_args);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.content_type, "application/octet-stream");
    EXPECT_EQ(read.body, std::string("a,b\r\n1,\xE4\xB8\xAD\0", 11));  // bytes unchanged
    // Chosen to open is not chosen to overwrite.
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", path}}).status, 403);
}

// The default path is a mere suggestion. report.html is passed on to the dialog, yet naming it
// there gives the page no right to write it once the user has cancelled.
TEST_F(ServicesTest, ACancelledDialogAnswersNullAndGrantsNothing) {
    desktop_.answer = std::nullopt;
    bridge::Reply reply = call("plugin:dialog|save", R"({"options":{"defaultPath":"report.html","filters":[{"name":"文件","extensions":["html"]}]}})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(desktop_.dialogs.at(0).default_path, "report.html");
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", (root_ / "picked" / "report.html").string()}}).status, 403);
    EXPECT_FALSE(fs::exists(root_ / "picked" / "report.html"));
}

// The body is the file's content as it stands, while path and options travel in headers. One
// choice in the save dialog covers both writes of this test, the one that creates the file and the
// one that replaces it.
TEST_F(ServicesTest, WriteFileStoresTheRawBodyAtTheEncodedPathChosenOnSave) {
    const fs::path target = root_ / "picked" / "报告 1.html";
    desktop_.answer = std::vector<std::string>{target.string()};
    ASSERT_EQ(call("plugin:dialog|save", R"({"options":{"defaultPath":"报告 1.html"}})").status, 200);

    // Again an explicit length, as a NUL sits in the middle: 6 + 2 + 7 = 15 bytes. 0xFF cannot
    // occur in UTF-8, so a body handled as text on its way would not come back the same.
    const std::string bytes("<html>\0\xFF</html>", 15);
    // encodeURIComponent of the path, as the page sends it.
    std::string encoded;
    // The bytes are taken as unsigned because isalnum is undefined for negative values. Each UTF-8
    // byte is escaped by itself, so 报 becomes %E6%8A%A5, and the slashes of the path become %2F.
    for (unsigned char c : target.string()) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos)
            encoded += static_cast<char>(c);
        else {
            // Room for the percent sign, two hex digits and the closing zero that snprintf writes.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    // The round number at the end makes the two contents differ, so the second pass fails if the
    // old file was left in place.
    for (int round = 0; round < 2; ++round) {  // created, then replaced
        bridge::Reply written = call("plugin:fs|write_file", bytes + std::to_string(round),
                                     {{"path", encoded}, {"options", "{}"}});
        EXPECT_EQ(written.status, 200) << written.body;
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes + std::to_string(round));
    }
    EXPECT_EQ(call("plugin:fs|write_file", "x", {}).status, 400);  // no path header
    // Chosen to save is not chosen to read back.
    EXPECT_EQ(call("plugin:fs|read_file", json{{"path", target.string()}}.dump()).status, 403);
}

// Status 400 marks arguments the service does not accept, such as a missing message or the extra
// "with". 403 marks a well-formed request for an address it will not open.
TEST_F(ServicesTest, MessagesUrlsAndClipboard) {
    EXPECT_EQ(call("plugin:dialog|message", R"({"message":"导入失败：x"})").body, "null");
    EXPECT_EQ(desktop_.messages, (std::vector<std::string>{"导入失败：x"}));
    EXPECT_EQ(call("plugin:dialog|message", R"({"title":"x"})").status, 400);

    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.org/x"})").status, 200);
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})").status, 403);
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.org","with":"firefox"})").status, 400);
    // One entry proves that neither the file address nor the call with the extra argument got as
    // far as the desktop.
    EXPECT_EQ(desktop_.opened, (std::vector<std::string>{"https://example.org/x"}));

    // Clipboard text comes back as a JSON string, hence the quotes around clip.
    EXPECT_EQ(call("plugin:clipboard-manager|read_text", "{}").body, "\"clip\"");
    EXPECT_EQ(call("plugin:dialog|open", "not json").status, 400);
}

// Every row must end in a 400 with a text, leave no trace on the desktop and throw nothing out of
// dispatch. The deeply nested rows put the nesting both in arguments the service uses and in ones
// it has no use for, so the depth must be judged over the whole body.
TEST_F(ServicesTest, ArgumentsOfTheWrongTypeAreRefusedBeforeAnythingIsShown) {
    const std::string path = (root_ / "picked" / "data.CSV").string();
    scope_->grant(path, permissions::Access::Read);  // so a read_file refusal can only come from the argument check
    // Code that recursed once per level could run out of stack on this text, so it has to be
    // refused by other means than walking down into it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string command;
        std::string body;
    } cases[] = {
        {"plugin:dialog|open", R"({"options":{"multiple":1}})"},
        {"plugin:dialog|open", R"({"options":{"multiple":"yes"}})"},
        {"plugin:dialog|save", R"({"options":{"multiple":[true]}})"},
        {"plugin:dialog|open", R"({"options":{"filters":{"name":"x","extensions":["csv"]}}})"},
        {"plugin:dialog|save", R"({"options":{"filters":"csv"}})"},
        {"plugin:dialog|open", R"({"options":{"filters":{"data":{"name":"x","extensions":["csv"]}}}})"},
        {"plugin:dialog|open", R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"},
        {"plugin:dialog|save", R"({"options":{"filters":[{"name":"x","extensions":["csv",null]}]}})"},
        {"plugin:dialog|open", R"({"options":{"filters":[{"name":"x","extensions":"csv"}]}})"},
        {"plugin:dialog|open", R"({"options":{"filters":["csv"]}})"},
        {"plugin:dialog|open", R"({"options":"all"})"},
        {"plugin:dialog|save", R"({"options":[{"defaultPath":"a.csv"}]})"},
        {"plugin:dialog|open", R"({"options":null})"},
        {"plugin:dialog|message", R"({"message":["x"]})"},
        {"plugin:fs|read_file", R"({"path":7})"},
        {"plugin:fs|read_file", R"({"path":[")" + path + R"("]})"},
        {"plugin:opener|open_url", R"({"url":{"href":"https://example.org"}})"},
        // 100,000 levels of nesting where a value belongs, as a hostile page sends them.
        {"plugin:dialog|open", R"({"options":{"filters":)" + deep + "}}"},
        {"plugin:dialog|save", R"({"options":)" + deep + "}"},
        {"plugin:dialog|message", R"({"message":"x","title":)" + deep + "}"},
        {"plugin:opener|open_url", R"({"url":"https://example.org/","x":)" + deep + "}"},
        {"plugin:fs|read_file", R"({"path":")" + path + R"(","options":)" + deep + "}"},
    };
    desktop_.answer = std::vector<std::string>{path};
    for (const auto& c : cases) {
        bridge::Reply reply;
        // An exception from a wrongly typed JSON value would otherwise end the whole test; caught
        // here, it is reported with the row that caused it.
        EXPECT_NO_THROW(reply = call(c.command, c.body)) << c.body.substr(0, 80);
        EXPECT_EQ(reply.status, 400) << c.command << " " << c.body.substr(0, 80) << " " << reply.body;
        EXPECT_FALSE(reply.body.empty());
        // Nothing reached the desktop for this call, whatever the answer said.
        EXPECT_TRUE(desktop_.dialogs.empty() && desktop_.messages.empty() && desktop_.opened.empty())
            << c.command << " " << c.body.substr(0, 80);
        // Cleared after every row, so that one row which did reach the desktop does not make the
        // rows after it fail as well.
        desktop_.dialogs.clear();
        desktop_.messages.clear();
        desktop_.opened.clear();
    }

    // The same calls with well-typed arguments are served, a null `multiple` and nesting
    // well inside the limit included.
    const std::string nested = std::string(200, '[') + std::string(200, ']');
    // The 200 brackets sit inside two objects, which makes 202 levels against a limit of 256. A
    // null multiple is treated like a missing one.
    for (const std::string& body : {std::string(R"({"options":{"multiple":null}})"),
                                    R"({"options":{"filters":[{"name":"x","extensions":["csv"]}],"extra":)" + nested + "}}"}) {
        EXPECT_EQ(call("plugin:dialog|open", body).status, 200) << body.substr(0, 60);
    }
    EXPECT_EQ(desktop_.dialogs.size(), 2u);
    EXPECT_EQ(call("plugin:fs|read_file", json{{"path", path}}.dump()).status, 200);
}

// Message boxes are shown one by one: the next opens when the one before it is closed, and the
// reply to a call is sent at that moment. Statuses therefore grow in step with close_box.
TEST_F(ServicesTest, MessageBoxesOpenOneAtATimeInOrderWithLongTextsCut) {
    desktop_.hold_messages = true;
    std::vector<int> statuses;
    auto send = [&](const std::string& text) {
        // Goes to the router directly, since call would wait for a reply that comes only after
        // this same thread has closed the box.
        router_->dispatch({"plugin:dialog|message", bridge::Body::copy_of(json{{"message", text}}.dump()), {}, {"main", true}},
                          [&statuses](bridge::Reply r) { statuses.push_back(r.status); });
    };
    send("第一");
    send("第二");
    send(std::string(5 << 20, 'x'));
    EXPECT_EQ(desktop_.messages, (std::vector<std::string>{"第一"}));  // the others wait
    EXPECT_TRUE(statuses.empty());                                     // answered when closed
    // Closing the first box does two things within this one call: it answers the first message and
    // opens the second.
    desktop_.close_box();
    EXPECT_EQ(desktop_.messages.size(), 2u);
    EXPECT_EQ(desktop_.messages.back(), "第二");
    EXPECT_EQ(statuses, (std::vector<int>{200}));
    desktop_.close_box();
    ASSERT_EQ(desktop_.messages.size(), 3u);
    // Of the five million and more characters 2000 are kept and an ellipsis is added, so the cut
    // text is one character longer than the limit.
    EXPECT_EQ(desktop_.messages.back(), std::string(2000, 'x') + "…");
    EXPECT_EQ(desktop_.open_boxes.size(), 1u);

    // A flood beyond the waiting room is refused at once, not queued without end.
    for (int i = 0; i < 150; ++i) send("m" + std::to_string(i));
    // One box is open and none waits when the 150 messages arrive. The first 100 of them, m0 to
    // m99, are queued, and the remaining 50 are answered 429 without being shown.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 50);
    while (!desktop_.open_boxes.empty()) desktop_.close_box();
    // Three earlier messages and the 100 queued ones make 103, and the last to be shown is m99, as
    // m100 and later ones were turned away. Refused calls were answered then and there, so 103
    // replies carry status 200.
    EXPECT_EQ(desktop_.messages.size(), 103u);
    EXPECT_EQ(desktop_.messages.back(), "m99");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 103);
}

// The file is created after the dialog has granted its path, and is then given mode 0640. That
// differs from the 0644 a new file gets under the common umask of 022, so a write that lost the
// old mode would show.
TEST_F(ServicesTest, OverwritingAFileKeepsItsPermissions) {
    const fs::path target = root_ / "picked" / "kept.csv";
    desktop_.answer = std::vector<std::string>{target.string()};
    ASSERT_EQ(call("plugin:dialog|save", R"({"options":{}})").status, 200);
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(call("plugin:fs|write_file", "new", {{"path", target.string()}}).status, 200);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

// The scan works on the raw text before any parsing, so it has to know by itself where strings
// begin and end. A closing bracket lowers the count again: the three siblings in "[[],[],[]]"
// reach a depth of 2, not 4. With "]]][[" the count stays at 0 over the closers and then reaches
// 2, beyond the limit of 1; counted below zero it would have ended at -1.
TEST(JsonArguments, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        size_t limit;
        bool deeper;
    } cases[] = {
        {"{}", 1, false},
        {"{\"a\":[]}", 1, true},
        {"{\"a\":[]}", 2, false},
        {"[[[]]]", 2, true},
        {"[[],[],[]]", 2, false},
        {"{\"a\":\"[[[[{{{{\"}", 1, false},      // brackets inside a text
        {"{\"a\":\"\\\"[[[\"}", 1, false},      // after an escaped quote, still inside the text
        {"{\"a\\\\\":[[]]}", 2, true},         // an escaped backslash ends before the quote
        {"]]]][[", 1, true},                      // stray closers never go below zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_arguments::nested_deeper_than(c.text, c.limit), c.deeper) << c.text << " " << c.limit;
    // 256 levels are still within kMaxDepth and the 257th is beyond it. The second text has no
    // closing brackets at all, so the answer does not depend on the JSON being complete.
    EXPECT_FALSE(json_arguments::nested_deeper_than(std::string(256, '[') + std::string(256, ']'), json_arguments::kMaxDepth));
    EXPECT_TRUE(json_arguments::nested_deeper_than(std::string(257, '['), json_arguments::kMaxDepth));
    EXPECT_EQ(json_arguments::parse_object("[1]").error(), "arguments must be a JSON object");
    // The object adds one level to the 300 arrays. The text is valid JSON, so the depth is the
    // reason parse_object refuses it.
    EXPECT_FALSE(json_arguments::parse_object("{\"a\":" + std::string(300, '[') + "1" + std::string(300, ']') + "}").ok());
}

// The limit counts characters, not bytes, and the ellipsis comes on top of it. A text of exactly
// the limit is returned unchanged, and so is an empty one at limit 0.
TEST(Text, LongTextsAreCutAtACodePointWithAnEllipsis) {
    EXPECT_EQ(text::cut_with_ellipsis("abc", 3), "abc");
    EXPECT_EQ(text::cut_with_ellipsis("abcd", 3), "abc…");
    EXPECT_EQ(text::cut_with_ellipsis("导入失败了", 2), "导入…");  // three bytes a character, none split
    // The emoji takes four bytes in UTF-8 but counts as one character, so a limit of 2 keeps it
    // whole.
    EXPECT_EQ(text::cut_with_ellipsis("a😀b", 2), "a😀…");
    EXPECT_EQ(text::cut_with_ellipsis("", 0), "");
}

// The path header is percent-decoded exactly once, and the scope is asked about the decoded path.
// The options header may come plain or encoded, and an empty value or null counts as no options.
TEST_F(ServicesTest, WriteFileHeadersAreDecodedOnceAndExactly) {
    const fs::path folder = root_ / "picked";
    const fs::path target = folder / "a%2Fb 100%.csv";  // escapes in the name itself stay literal
    desktop_.answer = std::vector<std::string>{target.string()};
    ASSERT_EQ(call("plugin:dialog|save", R"({"options":{}})").status, 200);
    // A percent sign in the name is sent as %25. Decoded once, "a%252Fb" gives the real name
    // "a%2Fb"; decoded a second time it would become "a/b", a file in another folder.
    const std::string encoded = (folder / "a%252Fb%20100%25.csv").string();
    auto repeated = [](const std::string& unit, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += unit;
        return out;
    };

    struct Case {
        std::string options;
        int status;
    } cases[] = {
        {"{}", 200},
        {"%7B%7D", 200},  // encodeURIComponent(JSON.stringify({}))
        {"", 200},
        {"null", 200},
        {"[1]", 400},
        {"%5B1%5D", 400},
        {"not json", 400},
        // Nested beyond the limit, as is and encoded: refused before any parse of it.
        {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", 400},
        {"%7B%22a%22%3A" + repeated("%5B", 300) + repeated("%5D", 300) + "%7D", 400},
    };
    for (const auto& c : cases) {
        // Removed before each row, so the file being there afterwards can only come from this
        // row's write.
        fs::remove(target);
        bridge::Reply reply = call("plugin:fs|write_file", "x", {{"path", encoded}, {"options", c.options}});
        EXPECT_EQ(reply.status, c.status) << c.options.substr(0, 60) << " " << reply.body;
        EXPECT_EQ(fs::exists(target), c.status == 200) << c.options.substr(0, 60);
    }
    // A separator or NUL written as an escape is a separator or NUL, never a way out.
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", (folder / "..%2F..%2Fescaped.csv").string()}}).status, 403);
    // Decoded, this is the granted path followed by a NUL and ".txt". A C file call would stop at
    // the NUL and see just the granted part, so the whole decoded text has to be judged.
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", encoded + "%00.txt"}}).status, 403);
    // From picked the two steps up lead to the parent of the test folder, which is where the file
    // would have landed.
    EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped.csv"));
}

// The first half checks the threads: twelve tasks on three of them must overlap three at a time.
// The second half checks the budget: reserve blocks until its bytes fit in 100, and an amount
// larger than the whole budget gets through only when nothing else is held.
TEST(WorkPool, RunsOnItsThreadsWithinItsByteBudget) {
    services::WorkPool pool(3, 100);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most_running = 0, done = 0;
    for (int i = 0; i < 12; ++i) {
        pool.post([&] {
            {
                std::lock_guard lock(mutex);
                most_running = std::max(most_running, ++running);
            }
            // Sleeps with the mutex released, so that the tasks overlap. Sleeping under the lock
            // would let them through one at a time, and most_running would stay at 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::lock_guard lock(mutex);
            --running;
            // Counted and announced under the mutex, so the waiting test can miss neither the last
            // task nor its signal.
            if (++done == 12) changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return done == 12; }));
        EXPECT_EQ(most_running, 3);
        done = 0;
    }

    // Leases are moved out of their tasks into this list, so the bytes stay reserved after a task
    // has ended and until the test erases the entry.
    std::vector<services::WorkPool::Lease> held;
    for (int i = 0; i < 12; ++i) {
        pool.post([&, i] {
            // Reserved before the mutex is taken. A task that waited for room while holding it
            // would keep the test from ever dropping a lease.
            services::WorkPool::Lease lease = pool.reserve(i == 5 ? 250 : 40);  // one alone beyond the budget
            std::lock_guard lock(mutex);
            held.push_back(std::move(lease));
            ++done;
        });
    }
    std::unique_lock lock(mutex);
    // Two leases of 40 fit in 100; the third waits until the test drops one.
    auto settle = [&] { changed.wait_for(lock, std::chrono::milliseconds(200), [] { return false; }); };
    while (done < 12) {
        // The wait has a condition that is never true, so it lasts its full 200 milliseconds. The
        // mutex is free for that time, which the tasks need to store their leases.
        settle();
        const size_t held_bytes = pool.bytes_in_flight();
        // At most two leases of 40 are out together, or the one of 250 by itself. A sum such as
        // 290 would mean the large one had been let in beside another.
        EXPECT_TRUE(held_bytes <= 100 || held_bytes == 250) << held_bytes;
        ASSERT_FALSE(held.empty()) << "no work got room in the budget";
        // Dropping the oldest lease makes room for the reservations still waiting, so every pass
        // brings the loop closer to twelve.
        held.erase(held.begin());
    }
    held.clear();
    EXPECT_EQ(pool.bytes_in_flight(), 0u);
    EXPECT_EQ(pool.peak_bytes_in_flight(), 250u);  // the oversized one ran with nothing else held
}

// Each reply carries its share of the budget for as long as the receiver keeps it. The test
// collects replies and gives them up one at a time, which is what lets the remaining reads go on.
TEST(FileService, ABurstOfReadsHoldsNoMoreBytesThanTheBudget) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("burst-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "big.bin";
    std::string content(1 << 20, '\0');
    // The pattern repeats every 251 bytes, a prime, so a block put at the wrong power-of-two
    // offset would not match by chance.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(file, std::ios::binary) << content;

    const auto& set = config::permission_set();
    permissions::FsScope scope(set.fs_allow, set.fs_deny, {});
    scope.grant(file.string(), permissions::Access::Read);
    bridge::Router router(set);
    FakeDesktop desktop;
    services::ServiceHost host{router, scope, set, desktop};
    // The budget is 2.5 MiB and the file 1 MiB, so two replies fit and a third would need 3 MiB.
    // With four threads it is the budget, not the number of threads, that sets the limit.
    auto pool = std::make_shared<services::WorkPool>(4, (5 << 20) / 2);  // room for two replies
    services::register_fs(host, pool);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<bridge::Reply> replies;
    const int burst = 40;
    for (int i = 0; i < burst; ++i)
        router.dispatch({"plugin:fs|read_file", bridge::Body::copy_of(json{{"path", file.string()}}.dump()), {}, {"main", true}},
                        [&](bridge::Reply reply) {
                            std::lock_guard lock(mutex);
                            replies.push_back(std::move(reply));
                            arrived.notify_all();
                        });
    int checked = 0;
    std::unique_lock lock(mutex);
    while (checked < burst) {
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !replies.empty(); }));
        // Replies not yet given up hold their bytes: at most two are out at any time.
        arrived.wait_for(lock, std::chrono::milliseconds(20), [] { return false; });
        EXPECT_LE(replies.size(), 2u);
        EXPECT_LE(pool->bytes_in_flight(), size_t{5 << 20} / 2);
        // Moved into a local that ends with this pass; only then are its bytes given back and
        // another waiting read can proceed.
        bridge::Reply reply = std::move(replies.front());
        replies.erase(replies.begin());
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body == content) << "reply " << checked;
        ++checked;
    }
    // Exactly two files' worth: the budget was used as far as whole replies allow, and never
    // beyond that.
    EXPECT_EQ(pool->peak_bytes_in_flight(), size_t{2} << 20);
    fs::remove_all(folder);
}

// Follows one frame through the bridge: kept in two pieces, announced by restore, read back piece
// by piece, and still readable when a newer frame completes meanwhile. The store belongs to the
// test, so losing the page can be played by calling page_lost on it.
TEST_F(ServicesTest, WhatThePageKeepsForItsRecoveryComesBackPieceByPiece) {
    recovery::RecoveryStore store;
    services::register_recovery(*host_, store);
    // An empty store answers with null for the data and false for the record, and not with an
    // error, so a page starting for the first time can ask too.
    EXPECT_EQ(json::parse(call("plugin:recovery|restore", "{}").body),
              (json{{"lost", false}, {"dropped", false}, {"record", false}, {"data", nullptr}}));
    EXPECT_EQ(call("plugin:recovery|restore_record", "{}").body, "null");

    const std::string frame = "数据帧的字节";
    const size_t half = frame.size() / 2;
    // Six characters of three bytes make 18, so each half has 9. The prefix states the key, the
    // piece's index, the number of pieces, the offset and the total, and complete turns true only
    // with the second piece.
    auto first = call("plugin:recovery|keep_data", engine::data_piece_prefix({9, 0, 2, 0, frame.size(), 0}) + frame.substr(0, half));
    EXPECT_EQ(json::parse(first.body), (json{{"complete", false}}));
    auto second = call("plugin:recovery|keep_data", engine::data_piece_prefix({9, 1, 2, half, frame.size(), 0}) + frame.substr(half));
    EXPECT_EQ(json::parse(second.body), (json{{"complete", true}}));
    EXPECT_EQ(call("plugin:recovery|keep_data", "not a piece").status, 400);
    EXPECT_EQ(call("plugin:recovery|keep_record", R"({"version":1,"results":[]})").status, 200);

    store.page_lost();
    json answer = json::parse(call("plugin:recovery|restore", "{}").body);
    EXPECT_EQ(answer, (json{{"lost", true}, {"dropped", false}, {"record", true},
                            {"data", {{"key", 9}, {"pieces", 2}, {"total", frame.size()}}}}));
    std::string back;
    for (int index = 0; index < 2; ++index) {
        // The prefix sent with a piece is not part of the answer: the two bodies joined together
        // equal the frame itself.
        auto reply = call("plugin:recovery|restore_data", json{{"key", 9}, {"index", index}}.dump());
        EXPECT_EQ(reply.content_type, "application/octet-stream");
        back += reply.body;
    }
    EXPECT_EQ(back, frame);
    // 4294967305 is 2^32 + 9. Cut down to 32 bits it would be 9, the key that is kept, so the
    // range must be checked before the value is narrowed. Missing or malformed arguments get the
    // same 404 as a piece that does not exist.
    for (const char* wrong : {R"({"key":8,"index":0})", R"({"key":9,"index":2})", R"({"key":9})", "[]",
                              R"({"key":4294967305,"index":0})"})
        EXPECT_EQ(call("plugin:recovery|restore_data", wrong).status, 404) << wrong;
    // A newer frame completing between the answer and the read leaves the named one to read.
    call("plugin:recovery|restore", "{}");
    // A frame of a single piece is whole at once, so it takes the place of frame 9 right here.
    // Frame 9 can still be read because the restore just before named it to the page.
    EXPECT_EQ(call("plugin:recovery|keep_data", engine::data_piece_prefix({10, 0, 1, 0, 1, 0}) + "n").status, 200);
    EXPECT_EQ(call("plugin:recovery|restore_data", json{{"key", 9}, {"index", 0}}.dump()).body, frame.substr(0, half));
    EXPECT_EQ(call("plugin:recovery|restore_data", json{{"key", 10}, {"index", 0}}.dump()).body, "n");
    EXPECT_EQ(call("plugin:recovery|restore_record", "{}").body, R"({"version":1,"results":[]})");
    call("plugin:recovery|settled", "{}");
    EXPECT_FALSE(store.page_state().lost);

    // Only the main window's own page reaches any of it.
    EXPECT_EQ(call("plugin:recovery|restore", "{}", {}, {"main", false}).status, 403);
    // A local caller is not enough: the window has to be main, and an empty name does not pass for
    // it.
    EXPECT_EQ(call("plugin:recovery|keep_record", "{}", {}, {"", true}).status, 403);
}

// Sends the record through the scheme handler and not straight to the router, because the
// announced length is judged there, before there is a body to dispatch. The bound in force is the
// store's record cap of 64 bytes.
TEST_F(ServicesTest, AWorkspaceRecordAnnouncedBeyondItsCapIsRefusedBeforeAnyOfItIsRead) {
    const size_t cap = 64;
    recovery::RecoveryStore store(1024, cap);
    services::register_recovery(*host_, store);
    app_lib::AppContext context = app_lib::build_app_context();
    // Posts one record, runs the main loop until the answer is there and returns its status. The
    // stream is handed back through kept with a reference of its own, which the caller has to
    // release.
    auto post = [&](const std::string& body, const std::string& announced, GInputStream** kept) {
        GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                                   static_cast<gssize>(body.size()), g_free);
        // Keeps the stream alive beyond the request, so that its read position can still be asked
        // for.
        g_object_ref(stream);
        *kept = stream;
        platform::gtk::SchemeRequest request{"/ipc/plugin%3Arecovery%7Ckeep_record", "POST",
                                             {{"x-body-length", announced}}, {"main", true}, stream};
        std::optional<platform::gtk::SchemeAnswer> answer;
        platform::gtk::answer_request(context.assets, *router_, std::move(request),
                                      [&answer](platform::gtk::SchemeAnswer a) { answer = std::move(a); });
        for (int spins = 0; !answer && spins < 100000; ++spins) g_main_context_iteration(nullptr, TRUE);
        return answer.value_or(platform::gtk::SchemeAnswer{}).status;
    };
    struct Case {
        size_t size;
        int status;
    } cases[] = {{cap - 1, 200}, {cap, 200}, {cap + 1, 413}};
    for (const auto& c : cases) {
        GInputStream* stream = nullptr;
        const std::string record(c.size, 'r');
        EXPECT_EQ(post(record, std::to_string(c.size), &stream), c.status) << c.size;
        if (c.status == 413) {
            EXPECT_EQ(g_seekable_tell(G_SEEKABLE(stream)), 0) << c.size;  // not a byte read
        }
        g_object_unref(stream);
        // After the refusal the store still holds the 64 bytes of the row before, which differ
        // from the 65 just sent. One check thus covers both the record stored and the record left
        // alone.
        EXPECT_EQ(store.record() && store.record()->view() == record, c.status == 200) << c.size;
    }
    // An announcement that understates the body does not get it past the cap.
    GInputStream* stream = nullptr;
    // The announced length of 1 passes the first check, so here it is the count of bytes really
    // read that leads to the 413.
    EXPECT_EQ(post(std::string(cap + 1, 'u'), "1", &stream), 413);
    g_object_unref(stream);
    // The refused body has not touched the last record that was accepted.
    EXPECT_EQ(store.record()->view(), std::string(cap, 'r'));
}

namespace {

// A service host of its own, with a budget and limits a test chooses.
struct FileRig {
    // Runs after the members below have been initialised, so host is complete when the file
    // service registers with it. The folder's name depends on the process alone: two rigs alive at
    // once would share it, and the first to go would delete the other's files.
    FileRig(size_t budget, services::FileLimits limits) {
        folder = fs::path(::testing::TempDir()) / ("rig-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        pool = std::make_shared<services::WorkPool>(2, budget);
        services::register_fs(host, pool, limits);
    }
    ~FileRig() {
        pool.reset();
        fs::remove_all(folder);
    }
    // Grants reading along with creating the file, which spares the tests a trip through the open
    // dialog.
    std::string file(const std::string& name, const std::string& content) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        scope.grant(path.string(), permissions::Access::Read);
        return path.string();
    }
    void dispatch(const std::string& command, const json& args, bridge::Respond respond) {
        router.dispatch({command, bridge::Body::copy_of(args.dump()), {}, {"main", true}}, std::move(respond));
    }
    // Blocks until the reply is there. It must not be used for a read that waits for budget which
    // only the calling thread can release.
    bridge::Reply call(const std::string& command, const json& args) {
        std::promise<bridge::Reply> reply;
        dispatch(command, args, [&reply](bridge::Reply r) { reply.set_value(std::move(r)); });
        return reply.get_future().get();
    }

    fs::path folder;
    // Stands ahead of scope, router and host because members are initialised in the order they are
    // declared, and all three are built from it.
    const permissions::PermissionSet& set = config::permission_set();
    permissions::FsScope scope{set.fs_allow, set.fs_deny, {}};
    bridge::Router router{set};
    FakeDesktop desktop;
    services::ServiceHost host{router, scope, set, desktop};
    std::shared_ptr<services::WorkPool> pool;
};

// Reads the eight bytes ahead of a range reply as a little-endian number, starting from the
// highest. For 300 these are 2C 01 and six zeros, giving 1 * 256 + 44. The cast keeps bytes above
// 0x7F from turning negative. The body must have at least eight bytes.
uint64_t size_ahead(const std::string& body) {
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(body[static_cast<size_t>(i)]);
    return size;
}

}  // namespace

// A range is cut at the end of the file instead of being refused: 64 bytes asked for at 250 of 300
// give 50. At the end or past it the reply is just the eight bytes of the size, which tells a
// reader that it is done.
TEST(FileService, ARangeReadAnswersTheFileSizeAndThePieceAskedFor) {
    FileRig rig(1 << 20, {.whole_read = 1 << 20, .range_read = 64, .waiting_reads = 8});
    std::string content(300, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 256);
    const std::string path = rig.file("piece.bin", content);
    struct Case {
        uint64_t offset;
        uint64_t length;
        size_t from, count;  // the bytes expected after the size
    } cases[] = {
        {0, 64, 0, 64}, {250, 64, 250, 50}, {299, 1, 299, 1}, {300, 8, 300, 0}, {4096, 64, 300, 0},
    };
    for (const auto& c : cases) {
        bridge::Reply reply = rig.call("plugin:fs|read_file_range", {{"path", path}, {"offset", c.offset}, {"length", c.length}});
        ASSERT_EQ(reply.status, 200) << c.offset << " " << reply.body;
        EXPECT_EQ(reply.content_type, "application/octet-stream");
        ASSERT_EQ(reply.body.size(), 8 + c.count) << c.offset;
        EXPECT_EQ(size_ahead(reply.body), content.size());
        EXPECT_TRUE(reply.body.substr(8) == content.substr(c.from, c.count)) << c.offset;
    }

    // A piece beyond the limit, of no bytes, or at a position that is no count is refused.
    for (const json& args : {json{{"path", path}, {"offset", 0}, {"length", 65}}, json{{"path", path}, {"offset", 0}, {"length", 0}},
                             json{{"path", path}, {"offset", -1}, {"length", 8}}, json{{"path", path}, {"offset", 1.5}, {"length", 8}},
                             json{{"path", path}, {"length", 8}}, json{{"path", path}, {"offset", "0"}, {"length", 8}},
                             json{{"offset", 0}, {"length", 8}}})
        EXPECT_EQ(rig.call("plugin:fs|read_file_range", args).status, 400) << args.dump();
    // The scope holds for pieces as for whole files.
    const fs::path outside = rig.folder / "not-chosen.bin";
    // The file exists and has the same content, but nothing granted it, so both refusals come from
    // the scope.
    std::ofstream(outside, std::ios::binary) << content;
    EXPECT_EQ(rig.call("plugin:fs|read_file_range", {{"path", outside.string()}, {"offset", 0}, {"length", 8}}).status, 403);
    EXPECT_EQ(rig.call("plugin:fs|read_file", {{"path", outside.string()}}).status, 403);
}

// The bound on whole reads is exact: 1 MiB is served and one byte more is answered 413. The same
// file can still be read to its end in ranges.
TEST(FileService, AWholeReadBeyondItsBoundIsRefusedWhileRangesReadTheFile) {
    FileRig rig(size_t{4} << 20, {.whole_read = 1 << 20, .range_read = 1 << 20, .waiting_reads = 8});
    const std::string at_bound = rig.file("at.bin", std::string(1 << 20, 'a'));
    const std::string beyond = rig.file("beyond.bin", std::string((1 << 20) + 1, 'b'));
    bridge::Reply whole = rig.call("plugin:fs|read_file", {{"path", at_bound}});
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), size_t{1} << 20);
    bridge::Reply refused = rig.call("plugin:fs|read_file", {{"path", beyond}});
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body.rfind("file too large to read whole: ", 0), 0u) << refused.body;
    std::string read;
    // Three replies are needed for 1 MiB and one byte: a full piece, a piece of one byte, and at
    // offset 2 MiB one with the size alone, which ends the loop.
    for (uint64_t offset = 0;; offset += 1 << 20) {
        bridge::Reply piece = rig.call("plugin:fs|read_file_range", {{"path", beyond}, {"offset", offset}, {"length", 1 << 20}});
        ASSERT_EQ(piece.status, 200);
        if (piece.body.size() == 8) break;
        read += piece.body.substr(8);
    }
    EXPECT_EQ(read, std::string((1 << 20) + 1, 'b'));
    EXPECT_EQ(rig.pool->bytes_in_flight(), size_t{1} << 20);  // the whole read's reply, still held here
    // Assigning an empty reply destroys the old body, and its share of the budget goes with it.
    whole = {};
    EXPECT_EQ(rig.pool->bytes_in_flight(), 0u);
}

// Two limits work together here. The queue decides how many reads may wait, and those beyond it
// are answered 429 at once. The budget decides how many are carried out, and with receipts held
// back a reply goes on counting after its bytes have been dropped.
TEST(FileService, ReadsHoldTheirBudgetUntilThePageHasTakenThemAndABurstBeyondTheQueueIsRefused) {
    const size_t piece = 1 << 20;
    // Two range replies fit exactly, each the piece with its eight bytes of size. Whole reads need
    // eight bytes less, so any two replies fit and a third does not.
    FileRig rig(2 * (piece + 8), {.whole_read = 1 << 20, .range_read = 1 << 20, .waiting_reads = 12});
    const std::string path = rig.file("burst.bin", std::string(piece, 'z'));
    rig.desktop.hold_receipts = true;

    std::mutex mutex;
    std::condition_variable arrived;
    int ok = 0, busy = 0;
    const int burst = 20;
    for (int i = 0; i < burst; ++i)
        rig.dispatch(i % 2 ? "plugin:fs|read_file" : "plugin:fs|read_file_range",
                     {{"path", path}, {"offset", 0}, {"length", piece}}, [&](bridge::Reply reply) {
                         // The web view has read the reply's bytes and dropped them here; its
                         // copies now wait for the page.
                         std::lock_guard lock(mutex);
                         (reply.status == 200 ? ok : busy) += 1;
                         if (reply.status != 200) {
                             EXPECT_EQ(reply.status, 429);
                         }
                         arrived.notify_all();
                     });
    std::unique_lock lock(mutex);
    // Beyond the twelve the queue admits (two more once the first two are answered), reads
    // are refused at once; two replies' worth of budget lets two through.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return busy >= burst - 14 && ok == 2; }));
    // Twelve of the twenty are admitted in any case, so at most 8 are refused. Up to two more get
    // in if the first two replies leave the queue early enough, so at least 6 are.
    EXPECT_LE(busy, burst - 12);
    auto settle = [&] { arrived.wait_for(lock, std::chrono::milliseconds(50), [] { return false; }); };
    while (ok + busy < burst) {
        settle();
        // Taken after one pause and compared after a second, so a read finishing without a receipt
        // would show as a higher count.
        const int answered = ok;
        if (ok + busy == burst) break;
        // Nothing more is read while the page has not taken the replies.
        settle();
        EXPECT_EQ(ok, answered);
        EXPECT_LE(rig.pool->bytes_in_flight(), 2 * (piece + 8));
        // The lock is released before the receipts are given: they let waiting reads finish, and
        // the callbacks of those take this same mutex.
        lock.unlock();
        ASSERT_GT(rig.desktop.held_receipts(), 0u);
        rig.desktop.give_receipts();
        lock.lock();
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return ok > answered; }));
    }
    lock.unlock();
    // The last reply may still be on its way out of its callback when the count says so.
    for (int tries = 0; tries < 200 && rig.pool->bytes_in_flight() > 0; ++tries) {
        // Repeated, because a receipt handed in after the previous round is still in the list. 200
        // tries of 5 milliseconds allow about a second for the count to reach zero.
        rig.desktop.give_receipts();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(rig.pool->bytes_in_flight(), 0u);
    EXPECT_LE(rig.pool->peak_bytes_in_flight(), 2 * (piece + 8));
}

// Fifty reads go through a queue of two, each sent after the one before is answered. If any kind
// of answer failed to free its place, a 429 would soon turn up in place of the expected status.
TEST(FileService, EveryAnsweredReadLetsTheNextInWhateverItsAnswer) {
    FileRig rig(1 << 20, {.whole_read = 64, .range_read = 64, .waiting_reads = 2});
    const std::string small = rig.file("small.bin", "abc");
    const std::string large = rig.file("large.bin", std::string(65, 'l'));
    const std::string pipe = (rig.folder / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Granted, so that the 400 below is about what the pipe is and not about the scope. Nobody
    // opens it for writing, and a plain blocking open for reading would wait for that.
    rig.scope.grant(pipe, permissions::Access::Read);
    // Many times the bound, one after another: each answer, served or refused, leaves the queue.
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(rig.call("plugin:fs|read_file", {{"path", small}}).status, 200) << round;
        EXPECT_EQ(rig.call("plugin:fs|read_file_range", {{"path", small}, {"offset", 0}, {"length", 2}}).status, 200) << round;
        EXPECT_EQ(rig.call("plugin:fs|read_file", {{"path", large}}).status, 413) << round;
        EXPECT_EQ(rig.call("plugin:fs|read_file", {{"path", pipe}}).status, 400) << round;
        EXPECT_EQ(rig.call("plugin:fs|read_file_range", {{"path", pipe}, {"offset", 0}, {"length", 2}}).status, 400) << round;
    }
}

// Checks one below the bound, the bound itself and one above: of five reads sent to a queue of
// four, exactly one is refused.
TEST(FileService, TheReadQueueAdmitsExactlyItsBound) {
    const size_t bound = 4;
    struct Case {
        size_t sent;
        int busy;
    } cases[] = {{bound - 1, 0}, {bound, 0}, {bound + 1, 1}};
    for (const auto& c : cases) {
        // The budget equals the size of the file, so a single reply that has not been taken uses
        // it up.
        FileRig rig(8, {.whole_read = 64, .range_read = 64, .waiting_reads = bound});
        const std::string path = rig.file("eight.bin", std::string(8, 'e'));
        rig.desktop.hold_receipts = true;
        // The first reply holds the whole budget until the page takes it, so the reads
        // sent after it wait, admitted, in the queue.
        ASSERT_EQ(rig.call("plugin:fs|read_file", {{"path", path}}).status, 200);
        std::mutex mutex;
        std::condition_variable arrived;
        int ok = 0, busy = 0;
        for (size_t i = 0; i < c.sent; ++i)
            rig.dispatch("plugin:fs|read_file", {{"path", path}}, [&](bridge::Reply reply) {
                std::lock_guard lock(mutex);
                (reply.status == 200 ? ok : busy) += 1;
                arrived.notify_all();
            });
        {
            std::unique_lock lock(mutex);
            // Waits the full time on purpose: it gives reads that should stay queued the chance to
            // be answered by mistake before the counts are checked.
            arrived.wait_for(lock, std::chrono::milliseconds(100), [] { return false; });
            EXPECT_EQ(busy, c.busy) << c.sent;
            EXPECT_EQ(ok, 0) << c.sent;
        }
        // Taken one by one, every admitted read is served.
        const int admitted = static_cast<int>(c.sent) - c.busy;
        // A round of receipts frees the budget for one read, whose own receipt is then held in
        // turn, so the release has to be repeated. The lock is taken after the receipts are given,
        // as the callbacks need it.
        for (int tries = 0; tries < 400; ++tries) {
            rig.desktop.give_receipts();
            std::unique_lock lock(mutex);
            if (arrived.wait_for(lock, std::chrono::milliseconds(10), [&] { return ok == admitted; })) break;
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(ok, admitted) << c.sent;
        EXPECT_EQ(busy, c.busy) << c.sent;
    }
}

// Pipe, socket, folder and device are all granted, so what refuses them is the check of the file's
// type. It has to come before anything that could wait or go on without end, such as reading
// /dev/zero.
TEST(FileService, WhatIsNoRegularFileIsRefusedAtOnceAndLaterReadsGoOn) {
    FileRig rig(1 << 20, {.whole_read = 1 << 20, .range_read = 64, .waiting_reads = 2});
    const std::string normal = rig.file("normal.csv", "a,b\n1,2\n");
    const std::string fifo = (rig.folder / "chosen.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = (rig.folder / "chosen.sock").string();
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zero-filled address then supplies the
    // end of the name. The bind that follows creates the socket's entry in the folder.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string folder = (rig.folder / "a-folder").string();
    fs::create_directories(folder);
    for (const std::string& path : {fifo, socket_path, folder, std::string("/dev/zero")})
        rig.scope.grant(path, permissions::Access::Read);
    // Granted for writing as well, so that the write further down gets past the scope and meets
    // the check of the type.
    rig.scope.grant(fifo, permissions::Access::Write);

    for (const std::string& path : {fifo, socket_path, folder, std::string("/dev/zero")}) {
        // More of them than the file threads and the queue: none may wait for a writer.
        for (int i = 0; i < 6; ++i) {
            for (const char* command : {"plugin:fs|read_file", "plugin:fs|read_file_range"}) {
                // A promise with a time limit is used here in place of rig.call: a read that hangs
                // fails the test after five seconds and does not block it for good.
                std::promise<bridge::Reply> answered;
                rig.dispatch(command, {{"path", path}, {"offset", 0}, {"length", 8}},
                             [&answered](bridge::Reply r) { answered.set_value(std::move(r)); });
                auto future = answered.get_future();
                ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << command << " " << path;
                bridge::Reply reply = future.get();
                EXPECT_EQ(reply.status, 400) << command << " " << path;
                EXPECT_EQ(reply.body, "not a regular file: " + path) << command;
            }
        }
    }
    // A write to the pipe is refused too, without waiting for a reader.
    std::promise<bridge::Reply> written;
    rig.router.dispatch({"plugin:fs|write_file", bridge::Body::copy_of("x"), {{"path", fifo}}, {"main", true}},
                        [&written](bridge::Reply r) { written.set_value(std::move(r)); });
    auto write_future = written.get_future();
    ASSERT_EQ(write_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(write_future.get().status, 400);
    // Still a pipe: the refused write has not put a regular file in its place.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

    // Both file threads and the queue must be free again after all the refusals, or this read
    // would be refused or never answered.
    bridge::Reply later = rig.call("plugin:fs|read_file", {{"path", normal}});
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(later.body, "a,b\n1,2\n");
    ::close(listening);
}

// 65535 is the highest number a 16-bit port can have, so 65536 is refused although it is made of
// digits only. Raw angle brackets in the path are refused as well, and the list of opened links
// shows that nothing was passed on before the last, accepted call.
TEST_F(ServicesTest, TheOpenerHandsTheDesktopOnlyLinksWithARealPortAndNoRawBrackets) {
    for (const char* url : {"https://example.org:65536/", "https://example.org/<b>", "https://example.org/a>b"})
        EXPECT_EQ(call("plugin:opener|open_url", json{{"url", url}}.dump()).status, 403) << url;
    EXPECT_TRUE(desktop_.opened.empty());
    EXPECT_EQ(call("plugin:opener|open_url", json{{"url", "https://example.org:65535/"}}.dump()).status, 200);
    EXPECT_EQ(desktop_.opened, std::vector<std::string>{"https://example.org:65535/"});
}
