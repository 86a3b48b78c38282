// The window's navigation rules and the dialog filter patterns.
#include <gtest/gtest.h>

#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/web_window.hpp"

using namespace nimbra::platform::gtk;

TEST(Navigation, TheOneWindowNeverLeavesTheAppOrigin) {
    struct Case {
        const char* uri;
        bool user;
        bool new_window;
        NavigationVerdict verdict;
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_navigation(c.uri, c.user, c.new_window), c.verdict) << c.uri;
}

TEST(FileDialog, ExtensionPatternsIgnoreCase) {
    EXPECT_EQ(case_insensitive_pattern("csv"), "*.[cC][sS][vV]");
    EXPECT_EQ(case_insensitive_pattern("XLSX"), "*.[xX][lL][sS][xX]");
    EXPECT_EQ(case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    EXPECT_EQ(case_insensitive_pattern("a*b"), "*.[aA][*][bB]");
}
