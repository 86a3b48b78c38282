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

// Admission needs three things at once: a granted command, the window label "main" and a local
// caller. The rows after the plain grants break one of these at a time, so "plugin:engine|request"
// is admitted for main, then refused for an empty label and again for a caller that is not local.
// An empty command name is refused too.
TEST(CommandGrants, OnlyGrantedCommandsFromTheLocalMainWindow) {
    // The set comes from the program's configuration, not from a list built here, so a change to
    // the granted commands there has to be matched by the rows below.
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
    // check_command returns a value when it refuses and an empty result when it admits, hence the
    // negation before comparing with admitted.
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

// An admitted scheme is not enough; the rest of the link must be well formed for that scheme.
// Unlike the scheme, the name of a mail field is matched without regard to case, as the row with
// "SUBJECT" shows. An escaped line break, %0A, is accepted in a mail body, while a raw one is
// refused in a web address.
TEST(OpenerScope, OnlyWellFormedLinksReachTheDesktop) {
    const auto& set = config::permission_set();
    struct Case {
        std::string url;
        bool admitted;
    } cases[] = {
        {"https://example.org:8443/a/b?q=1&r=%E4%B8%AD#part", true},
        {"https://user@example.org/", true},
        {"http://[::1]:8080/", true},
        {"https://xn--fiqs8s.example/", true},
        {"mailto:a@example.org,b@example.org?subject=Hi%20there&body=Line%0Anext", true},
        {"mailto:a@example.org?SUBJECT=x", true},
        {"tel:+86-10-1234(5678)", true},
        // white space and control characters, raw or where a handler would read them
        {"https://example.org/a b", false},
        {"https://example.org/\n--new-window", false},
        {"https://example.org/\tx", false},
        {std::string("https://example.org/\0x", 21), false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\xE4\xB8\xAD", false},  // raw, not escaped
        {"https://example.org/%zz", false},
        {"https://example.org/%4", false},
        {"https://example.org/\"onclick", false},
        // no host, or a host that is not one
        {"https:", false},
        {"https:/example.org", false},
        {"https:///path", false},
        {"https://exa_mple.org/", false},
        {"https://example.org:99999/", false},
        {"https://example.org:/", false},
        {"https://[::1/", false},
        // mail: only addresses, a subject and a body
        {"mailto:a@example.org?attach=/etc/passwd", false},
        {"mailto:a@example.org?subject=x&attach=%2Fetc%2Fpasswd", false},
        {"mailto:a@example.org?cc=b@example.org", false},
        {"mailto:a@example.org?subject", false},
        {"mailto:?subject=x", false},
        {"mailto:not-an-address", false},
        {"mailto:a@example.org#x", false},
        // telephone: a number only
        {"tel:", false},
        {"tel:+", false},
        {"tel:123;phone-context=x", false},
        {"tel:123?x=1", false},
        {"https://example.org/" + std::string(70000, 'a'), false},
    };
    // The last row is 20 + 70000 = 70020 characters long and holds nothing but characters that
    // other rows admit, so its refusal comes from its length.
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

// Gives each test a fresh folder tree on disk and a scope built over it from the configured
// patterns. Real files and links are needed because the answers depend on where a path leads, not
// just on its text. Tests may change the tree, since it is rebuilt for the next one.
class FsScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's trees.
        root_ = fs::path(::testing::TempDir()) / ("scope-" + std::to_string(::getpid()));
        // Clears what an interrupted run with the same process id may have left; create_symlink
        // would otherwise fail on a link that already exists.
        fs::remove_all(root_);
        app_ = root_ / "data" / "com.nimbra.desktop";
        // The folders must come before the files, because an ofstream does not create missing
        // parents and touch would then write nothing without reporting it.
        fs::create_directories(app_ / "EBWebView" / "Default");
        fs::create_directories(root_ / "home" / "Documents");
        fs::create_directories(root_ / "elsewhere");
        touch(app_ / "settings.json");
        touch(app_ / "EBWebView" / "Default" / "Local Storage");
        touch(root_ / "home" / "Documents" / "survey.csv");
        touch(root_ / "elsewhere" / "secret.txt");
        // Three links that sit inside the allowed folder but lead elsewhere: to a file outside the
        // scope, into the denied profile, and to a target that does not exist. The last matters
        // for writing, since opening a dangling link for writing would create the file in
        // "elsewhere".
        fs::create_symlink(root_ / "elsewhere" / "secret.txt", app_ / "link-out");
        fs::create_symlink(app_ / "EBWebView", app_ / "profile-link");
        fs::create_symlink(root_ / "elsewhere" / "not-there", app_ / "dangling");
        const auto& set = config::permission_set();
        // $APPDATA and $APPLOCALDATA name the same folder, so one place is reached by patterns
        // written with either variable. The config, cache and log folders are not created, so the
        // scope is also built with folders that are missing.
        permissions::PathVariables variables{
            {"$APPCONFIG", (root_ / "config" / "com.nimbra.desktop").string()},
            {"$APPDATA", app_.string()},
            {"$APPLOCALDATA", app_.string()},
            {"$APPCACHE", (root_ / "cache" / "com.nimbra.desktop").string()},
            {"$APPLOG", (app_ / "logs").string()},
        };
        scope_ = std::make_unique<permissions::FsScope>(set.fs_allow, set.fs_deny, variables);
    }
    // remove_all deletes the links themselves and does not follow them.
    void TearDown() override { fs::remove_all(root_); }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when touch returns. An existing file is overwritten.
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
    // Joins without normalizing, so "." and ".." reach admit exactly as the rows write them. The
    // argument must be relative: joining an absolute path would discard root_.
    std::string at(const fs::path& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    fs::path app_;
    std::unique_ptr<permissions::FsScope> scope_;
};

// Reading and writing differ on a file that is not there. A read of "missing.json" is refused,
// while a write to "new.json" is admitted because its folder exists; a write into "no-folder" is
// refused because the folder does not.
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
    // Shows the file is outside the configured scope, so the later admission can come from nothing
    // but the grant.
    EXPECT_FALSE(scope_->admit(survey, Access::Read).ok());
    scope_->grant(survey, Access::Read);
    scope_->grant(report, Access::Write);
    EXPECT_TRUE(scope_->admit(survey, Access::Read).ok());
    // A grant holds for the file and not for one spelling of it: this path resolves to the same
    // survey.csv.
    EXPECT_TRUE(scope_->admit(at("home/Documents/../Documents/survey.csv"), Access::Read).ok());
    EXPECT_TRUE(scope_->admit(report, Access::Write).ok());
    EXPECT_FALSE(scope_->admit(at("elsewhere/secret.txt"), Access::Read).ok());  // its neighbour is not
    // Granting a file does not open the folder that holds it.
    EXPECT_FALSE(scope_->admit(at("home/Documents"), Access::Read).ok());
    // Chosen to open is read only; chosen to save is write only.
    EXPECT_FALSE(scope_->admit(survey, Access::Write).ok());
    // The file has to exist before the read is tried; a missing file is refused for reading
    // anyway, and the check would not show that the grant is limited to writing.
    std::ofstream(report) << "x";
    EXPECT_FALSE(scope_->admit(report, Access::Read).ok());

    // A link put in the granted file's place no longer names the granted file.
    fs::remove(survey);
    // The path is spelled as it was when granted, but it now resolves to secret.txt, which was not
    // granted.
    fs::create_symlink(at("elsewhere/secret.txt"), survey);
    EXPECT_FALSE(scope_->admit(survey, Access::Read).ok());

    // Even a dialog cannot open the profile.
    const std::string storage = at("data/com.nimbra.desktop/EBWebView/Default/Local Storage");
    // Both kinds of access are granted first, so the two refusals below show that the deny
    // patterns outrank a grant.
    scope_->grant(storage, Access::Read);
    scope_->grant(storage, Access::Write);
    EXPECT_FALSE(scope_->admit(storage, Access::Read).ok());
    EXPECT_FALSE(scope_->admit(storage, Access::Write).ok());
}

TEST(FsScopeFolders, AProfileMadeAfterTheScopeIsStillDeniedThroughALinkedDataFolder) {
    // The user's data folder is reached through a link, and the profile does not exist yet
    // when the scope is built (a first run); the host makes it afterwards.
    const fs::path root = fs::path(::testing::TempDir()) / ("scope-link-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real" / "com.nimbra.desktop");
    fs::create_directory_symlink(root / "real", root / "linked");
    // The path keeps "linked" in it, so the scope is given a folder whose spelling differs from
    // its resolved place under "real".
    const fs::path app = root / "linked" / "com.nimbra.desktop";
    const auto& set = config::permission_set();
    // The scope must be built before the profile folders are made below; with the order reversed,
    // the deny pattern would be tested against a folder that already exists.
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
    // The profile is tried by its linked and its real spelling. The settings.json row guards
    // against a false pass: it shows that this scope does admit files in the folder, so the
    // refusals are not those of a scope that matches nothing.
    for (const auto& c : cases) EXPECT_EQ(scope.admit(c.path.string(), c.access).ok(), c.admitted) << c.path;
    fs::remove_all(root);
}

TEST(FsScopeFolders, APathVariableIsNeverTakenForThePrefixOfALongerOne) {
    // "$A" is the start of "$AB": "$AB/**" must be read as the folder of "$AB", never as the
    // folder of "$A" followed by "B"; a name no variable holds is no folder at all.
    const fs::path root = fs::path(::testing::TempDir()) / ("scope-prefix-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* folder : {"a", "ab", "aB"}) {
        fs::create_directories(root / folder);
        std::ofstream(root / folder / "f.csv") << "x";
    }
    const std::string a = (root / "a").string(), ab = (root / "ab").string();
    const std::string in_a = a + "/f.csv", in_ab = ab + "/f.csv", in_a_b = (root / "aB" / "f.csv").string();
    struct Case {
        std::vector<std::string> allow;
        permissions::PathVariables variables;
        std::string path;
        bool admitted;
    } cases[] = {
        {{"$AB/**"}, {{"$A", a}, {"$AB", ab}}, in_ab, true},
        {{"$AB/**"}, {{"$A", a}, {"$AB", ab}}, in_a_b, false},
        {{"$AB/**"}, {{"$A", a}, {"$AB", ab}}, in_a, false},
        {{"$A/**"}, {{"$A", a}, {"$AB", ab}}, in_a, true},
        {{"$A/**"}, {{"$A", a}, {"$AB", ab}}, in_ab, false},
        {{"$A/**"}, {{"$A", a}, {"$AB", ab}}, in_a_b, false},
        {{"$AB/**"}, {{"$A", a}}, in_a_b, false},
        {{"$AB/**"}, {{"$A", a}}, in_ab, false},
        {{"$AB/**"}, {{"$AB", ab}}, in_ab, true},
    };
    for (const auto& c : cases) {
        permissions::FsScope scope(c.allow, {}, c.variables);
        EXPECT_EQ(scope.admit(c.path, Access::Read).ok(), c.admitted)
            << c.allow[0] << " with " << c.variables.size() << " variables: " << c.path;
    }
    fs::remove_all(root);
}

// Ports are admitted from 0 to 65535, and the limit is the same after a bracketed IPv6 host. A
// sign is refused even when the number behind it is in range, as in "+80", which a lenient number
// parser would accept.
TEST(OpenerScope, APortIsANumberUpToItsLargestAndAngleBracketsAreNeverRaw) {
    const auto& set = config::permission_set();
    struct Case {
        const char* url;
        bool admitted;
    } cases[] = {
        {"https://example.org:65534/", true},
        {"https://example.org:65535/", true},
        {"https://example.org:65536/", false},
        {"http://[::1]:65535/", true},
        {"http://[::1]:65536/", false},
        {"https://example.org:0/", true},
        {"https://example.org:-1/", false},
        {"https://example.org:+80/", false},
        {"https://example.org/a%3Cb%3E", true},  // escaped, they are text
        {"https://example.org/a<b", false},
        {"https://example.org/a>b", false},
        {"https://example.org/?q=<script>", false},
        {"https://example.org/#>", false},
        {"mailto:a@example.org?subject=<x>", false},
    };
    // A raw angle bracket is tried in the path, the query, the fragment and a mail subject, and is
    // refused in each; %3C and %3E in a path are admitted.
    for (const auto& c : cases) EXPECT_EQ(permissions::url_admitted(set, c.url), c.admitted) << c.url;
}
