// The bridge's routing and the services behind it, on a fake desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "core/bridge.hpp"
#include "services/services.hpp"

using namespace nimbra;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class FakeDesktop : public platform::Desktop {
public:
    std::vector<platform::FileDialogRequest> dialogs;
    std::optional<std::vector<std::string>> answer;
    std::vector<std::string> messages;
    std::vector<std::string> opened;

    void choose_files(const platform::FileDialogRequest& request, Chosen chosen) override {
        dialogs.push_back(request);
        chosen(answer);
    }
    void show_message(const std::string&, const std::string& message, Done done) override {
        messages.push_back(message);
        done(std::nullopt);
    }
    void open_url(const std::string& url, Done done) override {
        opened.push_back(url);
        done(std::nullopt);
    }
    void read_clipboard_text(Text text) override { text("clip"); }
};

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("services-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "picked");
        std::ofstream(root_ / "picked" / "data.CSV", std::ios::binary) << std::string("a,b\r\n1,\xE4\xB8\xAD\0", 11);
        const auto& set = config::permission_set();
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

    bridge::Reply call(const std::string& command, const std::string& body,
                       std::map<std::string, std::string> headers = {}, permissions::Caller caller = {"main", true}) {
        std::promise<bridge::Reply> reply;
        router_->dispatch({command, bridge::Body::copy_of(body), std::move(headers), caller},
                          [&reply](bridge::Reply r) { reply.set_value(std::move(r)); });
        return reply.get_future().get();
    }

    fs::path root_;
    FakeDesktop desktop_;
    std::unique_ptr<permissions::FsScope> scope_;
    std::unique_ptr<bridge::Router> router_;
    std::unique_ptr<services::ServiceHost> host_;
};

}  // namespace

TEST(BridgePath, CommandIdsAreDecodedFromTheIpcPath) {
    EXPECT_EQ(bridge::command_from_path("/ipc/plugin%3Adialog%7Copen"), "plugin:dialog|open");
    EXPECT_EQ(bridge::command_from_path("/ipc/plugin:engine|request"), "plugin:engine|request");
    EXPECT_EQ(bridge::command_from_path("/ipc/"), std::nullopt);
    EXPECT_EQ(bridge::command_from_path("/index.html"), std::nullopt);
    EXPECT_EQ(bridge::command_from_path("/ipcx/plugin%3Adialog%7Copen"), std::nullopt);
}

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
    EXPECT_TRUE(desktop_.dialogs.empty());
}

TEST_F(ServicesTest, AFileChosenInTheOpenDialogCanBeReadThenButNotBefore) {
    const std::string path = (root_ / "picked" / "data.CSV").string();
    const std::string read_args = json{{"path", path}}.dump();
    EXPECT_EQ(call("plugin:fs|read_file", read_args).status, 403);

    desktop_.answer = std::vector<std::string>{path};
    bridge::Reply chosen = call("plugin:dialog|open",
                                R"({"options":{"multiple":false,"filters":[{"name":"数据文件","extensions":["csv",".txt","xlsx"]}]}})");
    EXPECT_EQ(chosen.status, 200);
    EXPECT_EQ(json::parse(chosen.body), path);
    ASSERT_EQ(desktop_.dialogs.size(), 1u);
    EXPECT_EQ(desktop_.dialogs[0].filters[0].name, "数据文件");
    EXPECT_EQ(desktop_.dialogs[0].filters[0].extensions, (std::vector<std::string>{"csv", "txt", "xlsx"}));

    bridge::Reply read = call("plugin:fs|read_file", read_args);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.content_type, "application/octet-stream");
    EXPECT_EQ(read.body, std::string("a,b\r\n1,\xE4\xB8\xAD\0", 11));  // bytes unchanged
}

TEST_F(ServicesTest, ACancelledDialogAnswersNullAndGrantsNothing) {
    desktop_.answer = std::nullopt;
    bridge::Reply reply = call("plugin:dialog|save", R"({"options":{"defaultPath":"report.html","filters":[{"name":"文件","extensions":["html"]}]}})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(desktop_.dialogs.at(0).default_path, "report.html");
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", (root_ / "picked" / "report.html").string()}}).status, 403);
    EXPECT_FALSE(fs::exists(root_ / "picked" / "report.html"));
}

TEST_F(ServicesTest, WriteFileStoresTheRawBodyAtTheEncodedPathChosenOnSave) {
    const fs::path target = root_ / "picked" / "报告 1.html";
    desktop_.answer = std::vector<std::string>{target.string()};
    ASSERT_EQ(call("plugin:dialog|save", R"({"options":{"defaultPath":"报告 1.html"}})").status, 200);

    const std::string bytes("<html>\0\xFF</html>", 15);
    // encodeURIComponent of the path, as the page sends it.
    std::string encoded;
    for (unsigned char c : target.string()) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos)
            encoded += static_cast<char>(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    for (int round = 0; round < 2; ++round) {  // created, then replaced
        bridge::Reply written = call("plugin:fs|write_file", bytes + std::to_string(round),
                                     {{"path", encoded}, {"options", "{}"}});
        EXPECT_EQ(written.status, 200) << written.body;
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes + std::to_string(round));
    }
    EXPECT_EQ(call("plugin:fs|write_file", "x", {}).status, 400);  // no path header
}

TEST_F(ServicesTest, MessagesUrlsAndClipboard) {
    EXPECT_EQ(call("plugin:dialog|message", R"({"message":"导入失败：x"})").body, "null");
    EXPECT_EQ(desktop_.messages, (std::vector<std::string>{"导入失败：x"}));
    EXPECT_EQ(call("plugin:dialog|message", R"({"title":"x"})").status, 400);

    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.org/x"})").status, 200);
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})").status, 403);
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.org","with":"firefox"})").status, 400);
    EXPECT_EQ(desktop_.opened, (std::vector<std::string>{"https://example.org/x"}));

    EXPECT_EQ(call("plugin:clipboard-manager|read_text", "{}").body, "\"clip\"");
    EXPECT_EQ(call("plugin:dialog|open", "not json").status, 400);
}

TEST_F(ServicesTest, ArgumentsOfTheWrongTypeAreRefusedNotFatal) {
    struct Case {
        const char* command;
        const char* body;
    } cases[] = {
        {"plugin:dialog|open", R"({"options":{"multiple":1}})"},
        {"plugin:dialog|open", R"({"options":{"multiple":"yes"}})"},
        {"plugin:dialog|open", R"({"options":{"multiple":null}})"},
        {"plugin:dialog|save", R"({"options":{"multiple":[true]}})"},
        {"plugin:dialog|open", R"({"options":{"filters":{"name":"x"}}})"},
        {"plugin:dialog|open", R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"},
        {"plugin:dialog|open", R"({"options":"all"})"},
        {"plugin:dialog|message", R"({"message":["x"]})"},
        {"plugin:fs|read_file", R"({"path":7})"},
        {"plugin:opener|open_url", R"({"url":{"href":"https://example.org"}})"},
    };
    desktop_.answer = std::nullopt;
    for (const auto& c : cases) {
        bridge::Reply reply;
        EXPECT_NO_THROW(reply = call(c.command, c.body)) << c.body;
        EXPECT_TRUE(reply.status == 400 || (reply.status == 200 && reply.body == "null")) << c.body << " " << reply.status;
    }
}

TEST_F(ServicesTest, WriteFileHeadersAreDecodedOnceAndExactly) {
    const fs::path folder = root_ / "picked";
    const fs::path target = folder / "a%2Fb 100%.csv";  // escapes in the name itself stay literal
    desktop_.answer = std::vector<std::string>{target.string()};
    ASSERT_EQ(call("plugin:dialog|save", R"({"options":{}})").status, 200);
    const std::string encoded = (folder / "a%252Fb%20100%25.csv").string();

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
    };
    for (const auto& c : cases) {
        fs::remove(target);
        bridge::Reply reply = call("plugin:fs|write_file", "x", {{"path", encoded}, {"options", c.options}});
        EXPECT_EQ(reply.status, c.status) << c.options << " " << reply.body;
        EXPECT_EQ(fs::exists(target), c.status == 200) << c.options;
    }
    // A separator or NUL written as an escape is a separator or NUL, never a way out.
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", (folder / "..%2F..%2Fescaped.csv").string()}}).status, 403);
    EXPECT_EQ(call("plugin:fs|write_file", "x", {{"path", encoded + "%00.txt"}}).status, 403);
    EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped.csv"));
}
