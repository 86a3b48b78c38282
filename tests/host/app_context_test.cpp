// The context build on its own thread, the exit code of a failed build, and the
// compiled-in configuration.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "config/config.hpp"
#include "lib/app_context.hpp"

using namespace nimbra;

TEST(ContextBuild, AFailureInsideTheBuildEndsWithExitCode101AfterOneLine) {
    struct Case {
        const char* reason;
        const char* line;
    } cases[] = {
        {"boom", "^nimbra: the generated application context failed during creation: boom\n$"},
        {"two\nlines\r\n", "^nimbra: the generated application context failed during creation: two lines  \n$"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(app_lib::build_on_context_thread(
                        [&]() -> app_lib::AppContext { throw std::runtime_error(c.reason); }),
                    ::testing::ExitedWithCode(101), c.line)
            << c.reason;
}

TEST(ContextBuild, AThreadThatCannotStartIsAFatalStop) {
    // A forked child would reuse the stacks of the parent's other threads; start afresh.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto starved = [] {
        // Leave the process too little address space for an 8 MiB stack.
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(3);
        std::fclose(statm);
        rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
        rlimit address_space{limit, limit};
        if (setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(3);
        app_lib::build_on_context_thread([] { return app_lib::AppContext{}; });
        std::_Exit(0);
    };
    EXPECT_EXIT(starved(), ::testing::ExitedWithCode(101), "^nimbra: unable to create thread with 8MiB stack\n$");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(ContextBuild, RunsOnAThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    char name[32] = {};
    app_lib::build_on_context_thread([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
        return app_lib::AppContext{};
    });
    EXPECT_GE(stack, size_t{8388608});
    EXPECT_STREQ(name, "gen-app-context");
}

TEST(ContextBuild, TheRealContextHoldsConfigurationAssetsAndIcon) {
    app_lib::AppContext context = app_lib::build_on_context_thread(app_lib::build_app_context);
    ASSERT_NE(context.config, nullptr);
    const auto& window = context.config->window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Nimbra 衡析 · AI 可核验统计分析平台");
    EXPECT_EQ(std::tie(window.width, window.height, window.min_width, window.min_height, window.centred),
              std::make_tuple(1440, 920, 1100, 700, true));
    EXPECT_EQ(context.config->identifier, "com.nimbra.desktop");
    EXPECT_EQ(context.config->version, "0.1.2");
    EXPECT_EQ(std::tie(context.package.version.major, context.package.version.minor, context.package.version.patch),
              std::make_tuple(0, 1, 2));
    EXPECT_NE(context.window_icon_svg.find("viewBox=\"0 0 128 128\""), std::string::npos);
    EXPECT_EQ(config::python_interpreter(), "/usr/bin/python3");
    EXPECT_TRUE(config::profile_folder().ends_with("/com.nimbra.desktop/EBWebView"));
}
