// The window's navigation rules, who counts as a local caller, and the dialog filter patterns.
#include <gtest/gtest.h>

#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/scheme_handler.hpp"
#include "platform/gtk/web_window.hpp"

using namespace nimbra::platform::gtk;

TEST(Navigation, TheOneWindowNeverLeavesTheAppOrigin) {
    struct Case {
        const char* uri;
        bool user;
        bool new_window;
        NavigationVerdict verdict;
        // Rows are filled by position, so this field stays last: a row that leaves it out
        // describes a plain navigation, not a submitted form.
        bool form = false;
    } cases[] = {
        {"nimbra://localhost/index.html", false, false, NavigationVerdict::Load},
        {"nimbra://localhost/help.html", true, false, NavigationVerdict::Load},  // the manual's own frame
        {"about:blank", false, false, NavigationVerdict::Load},
        {"https://example.org/", true, false, NavigationVerdict::HandToOpener},
        {"HTTP://example.org/", true, false, NavigationVerdict::HandToOpener},
        {"https://example.org/", false, false, NavigationVerdict::Refuse},  // a script's redirect opens nothing
        {"https://example.org/", true, true, NavigationVerdict::HandToOpener},
        {"nimbra://localhost/help.html", true, true, NavigationVerdict::Refuse},  // no second window
        {"mailto:a@example.org", true, false, NavigationVerdict::Refuse},
        {"file:///etc/passwd", true, false, NavigationVerdict::Refuse},
        {"nimbra://localhostile/", true, false, NavigationVerdict::Refuse},
        {"data:text/html,x", true, false, NavigationVerdict::Refuse},
        // A submitted form would reload the one page in place, even at the app origin.
        {"nimbra://localhost/index.html?q=1", true, false, NavigationVerdict::Refuse, true},
        {"https://example.org/search", true, false, NavigationVerdict::Refuse, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_navigation(c.uri, c.user, c.new_window, c.form), c.verdict) << c.uri;
}

// Both cases of a letter go into one bracket, so "csv" turns into "*.[cC][sS][vV]" and matches
// data.CSV too. A dot inside the extension stays outside the brackets.
TEST(FileDialog, ExtensionPatternsIgnoreCase) {
    EXPECT_EQ(case_insensitive_pattern("csv"), "*.[cC][sS][vV]");
    EXPECT_EQ(case_insensitive_pattern("XLSX"), "*.[xX][lL][sS][xX]");
    EXPECT_EQ(case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    // A star in the extension is put in brackets, where a glob reads it as a plain star and not as
    // "anything".
    EXPECT_EQ(case_insensitive_pattern("a*b"), "*.[aA][*][bB]");
}

// Referer and view must both be at the app origin, and a missing one refuses the call. Origin may
// be absent, but the text "null" counts as a foreign origin, not as an absent one.
TEST(BridgeCaller, OnlyPagesAndWorkersOfTheAppOriginAreLocal) {
    struct Case {
        const char* origin;
        const char* referer;
        const char* view;
        bool local;
    } cases[] = {
        {nullptr, "nimbra://localhost/", "nimbra://localhost/", true},  // same-origin POSTs send no Origin
        {nullptr, "nimbra://localhost/assets/worker-B-VX3Ywd.js", "nimbra://localhost/", true},
        {"nimbra://localhost", "nimbra://localhost/index.html", "nimbra://localhost/index.html", true},
        {"null", "nimbra://localhost/", "nimbra://localhost/", false},
        {"https://example.org", "nimbra://localhost/", "nimbra://localhost/", false},
        {nullptr, nullptr, "nimbra://localhost/", false},
        {nullptr, "https://example.org/", "nimbra://localhost/", false},
        {nullptr, "nimbra://localhostile/", "nimbra://localhost/", false},
        {nullptr, "nimbra://localhost/", "https://example.org/", false},  // the window has left the app
        {nullptr, "nimbra://localhost/", nullptr, false},
    };
    // Null pointers are printed as "-", since streaming a null char pointer is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(is_local_caller(c.origin, c.referer, c.view), c.local)
            << (c.origin ? c.origin : "-") << " " << (c.referer ? c.referer : "-") << " " << (c.view ? c.view : "-");
}
