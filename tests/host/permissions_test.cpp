// The permission checker and the file-system and opener scopes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config.hpp"
#include "core/permissions.hpp"

using namespace nimbra;
using permissions::Access;
namespace fs = std::filesystem;

TEST(CommandGrants, OnlyGrantedCommandsFromTheLocalMainWindow) {
    const auto& set = config::permission_set();
    const permissions::Caller main{"main", true};
    struct Case {
        const char* command;
        permissions::Caller caller;
        bool admitted;
    } cases[] = {
        {"plugin:dialog|open", main, true},
        {"plugin:dialog|save", main, true},
        {"plugin:dialog|message", main, true},
        {"plugin:fs|read_file", main, true},
        {"plugin:fs|read_file_range", main, true},
        {"plugin:fs|write_file", main, true},
        {"plugin:opener|open_url", main, true},
        {"plugin:clipboard-manager|read_text", main, true},
        {"plugin:engine|request", main, true},
        {"plugin:dialog|confirm", main, false},  // no ask or confirm command
        {"plugin:dialog|ask", main, false},
        {"plugin:window|close", main, false},  // the page cannot close or resize the window
        {"plugin:window|set_size", main, false},
        {"plugin:fs|remove", main, false},
        {"plugin:shell|execute", main, false},
        {"", main, false},
        {"plugin:dialog|open", {"other", true}, false},
        {"plugin:engine|request", {"", true}, false},
        {"plugin:engine|request", {"main", false}, false},  // a remote page gets nothing
        {"plugin:fs|read_file", {"main", false}, false},
        {"plugin:fs|read_file_range", {"main", false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!permissions::check_command(set, c.command, c.caller).has_value(), c.admitted)
            << c.command << " from " << c.caller.window_label << (c.caller.local ? " local" : " remote");
}

TEST(OpenerScope, WebMailAndTelephoneOnly) {
    const auto& set = config::permission_set();
    struct Case {
        const char* url;
        bool admitted;
    } cases[] = {
        {"https://example.org/a?b", true}, {"http://example.org", true}, {"mailto:a@example.org", true},
        {"tel:+861234", true},             {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"nimbra://localhost/", false},    {"HTTPS://example.org", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(permissions::url_admitted(set, c.url), c.admitted) << c.url;
}

TEST(Glob, PathStarsStayInASegmentDoubleStarsDoNot) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"/a/**", "/a/b", true},   {"/a/**", "/a/b/c", true}, {"/a/**", "/a", false}, {"/a/**", "/ab/c", false},
        {"/a/*", "/a/b", true},    {"/a/*", "/a/b/c", false}, {"/a", "/a", true},      {"/a", "/a/b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(permissions::glob_match(c.pattern, c.text, true), c.match) << c.pattern << " " << c.text;
}

class FsScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("scope-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        app_ = root_ / "data" / "com.nimbra.desktop";
        fs::create_directories(app_ / "EBWebView" / "Default");
        fs::create_directories(root_ / "home" / "Documents");
        fs::create_directories(root_ / "elsewhere");
        touch(app_ / "settings.json");
        touch(app_ / "EBWebView" / "Default" / "Local Storage");
        touch(root_ / "home" / "Documents" / "survey.csv");
        touch(root_ / "elsewhere" / "secret.txt");
        fs::create_symlink(root_ / "elsewhere" / "secret.txt", app_ / "link-out");
        fs::create_symlink(app_ / "EBWebView", app_ / "profile-link");
        fs::create_symlink(root_ / "elsewhere" / "not-there", app_ / "dangling");
        const auto& set = config::permission_set();
        permissions::PathVariables variables{
            {"$APPCONFIG", (root_ / "config" / "com.nimbra.desktop").string()},
            {"$APPDATA", app_.string()},
            {"$APPLOCALDATA", app_.string()},
            {"$APPCACHE", (root_ / "cache" / "com.nimbra.desktop").string()},
            {"$APPLOG", (app_ / "logs").string()},
        };
        scope_ = std::make_unique<permissions::FsScope>(set.fs_allow, set.fs_deny, variables);
    }
    void TearDown() override { fs::remove_all(root_); }
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
    std::string at(const fs::path& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    fs::path app_;
    std::unique_ptr<permissions::FsScope> scope_;
};

TEST_F(FsScopeTest, CanonicalPathsDecideAndTheProfileStaysOut) {
    struct Case {
        std::string path;
        Access access;
        bool admitted;
    } cases[] = {
        {at("data/com.nimbra.desktop/settings.json"), Access::Read, true},
        {at("data/com.nimbra.desktop/new.json"), Access::Write, true},
        {at("data/com.nimbra.desktop/./settings.json"), Access::Read, true},
        // The profile is denied although the application's data folder is allowed.
        {at("data/com.nimbra.desktop/EBWebView/Default/Local Storage"), Access::Read, false},
        {at("data/com.nimbra.desktop/EBWebView/Default/new"), Access::Write, false},
        // Neither ".." nor a link escapes the scope or reaches the profile.
        {at("data/com.nimbra.desktop/../../elsewhere/secret.txt"), Access::Read, false},
        {at("data/com.nimbra.desktop/link-out"), Access::Read, false},
        {at("data/com.nimbra.desktop/link-out"), Access::Write, false},
        {at("data/com.nimbra.desktop/profile-link/Default/Local Storage"), Access::Read, false},
        {at("data/com.nimbra.desktop/dangling"), Access::Write, false},
        // The user's folders are not listed: reachable only through a dialog.
        {at("home/Documents/survey.csv"), Access::Read, false},
        {"relative/path.csv", Access::Read, false},
        {at("data/com.nimbra.desktop/missing.json"), Access::Read, false},
        {at("data/com.nimbra.desktop/no-folder/new.json"), Access::Write, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope_->admit(c.path, c.access).ok(), c.admitted)
            << c.path << (c.access == Access::Read ? " read" : " write");
}

TEST_F(FsScopeTest, ADialogGrantsExactlyTheChosenFile) {
    const std::string survey = at("home/Documents/survey.csv");
    const std::string report = at("elsewhere/report.html");  // a save target that does not exist yet
    EXPECT_FALSE(scope_->admit(survey, Access::Read).ok());
    scope_->grant(survey);
    scope_->grant(report);
    EXPECT_TRUE(scope_->admit(survey, Access::Read).ok());
    EXPECT_TRUE(scope_->admit(at("home/Documents/../Documents/survey.csv"), Access::Read).ok());
    EXPECT_TRUE(scope_->admit(report, Access::Write).ok());
    EXPECT_FALSE(scope_->admit(at("elsewhere/secret.txt"), Access::Read).ok());  // its neighbour is not
    EXPECT_FALSE(scope_->admit(at("home/Documents"), Access::Read).ok());

    // A link put in the granted file's place no longer names the granted file.
    fs::remove(survey);
    fs::create_symlink(at("elsewhere/secret.txt"), survey);
    EXPECT_FALSE(scope_->admit(survey, Access::Read).ok());

    // Even a dialog cannot open the profile.
    const std::string storage = at("data/com.nimbra.desktop/EBWebView/Default/Local Storage");
    scope_->grant(storage);
    EXPECT_FALSE(scope_->admit(storage, Access::Read).ok());
}

TEST(FsScopeFolders, AProfileMadeAfterTheScopeIsStillDeniedThroughALinkedDataFolder) {
    // The user's data folder is reached through a link, and the profile does not exist yet
    // when the scope is built (a first run); the host makes it afterwards.
    const fs::path root = fs::path(::testing::TempDir()) / ("scope-link-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real" / "com.nimbra.desktop");
    fs::create_directory_symlink(root / "real", root / "linked");
    const fs::path app = root / "linked" / "com.nimbra.desktop";
    const auto& set = config::permission_set();
    permissions::FsScope scope(set.fs_allow, set.fs_deny, {{"$APPDATA", app.string()}, {"$APPLOCALDATA", app.string()}});

    fs::create_directories(app / "EBWebView" / "localstorage");
    std::ofstream(app / "EBWebView" / "localstorage" / "store") << "x";
    std::ofstream(app / "settings.json") << "x";
    struct Case {
        fs::path path;
        Access access;
        bool admitted;
    } cases[] = {
        {app / "EBWebView" / "localstorage" / "store", Access::Read, false},
        {root / "real" / "com.nimbra.desktop" / "EBWebView" / "localstorage" / "store", Access::Read, false},
        {app / "EBWebView" / "localstorage" / "new", Access::Write, false},
        {app / "settings.json", Access::Read, true},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.admit(c.path.string(), c.access).ok(), c.admitted) << c.path;
    fs::remove_all(root);
}
