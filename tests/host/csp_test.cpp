// The page security policy text and the build-time scan of HTML pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config.hpp"
#include "core/csp.hpp"
#include "nimbra_version.hpp"

using namespace nimbra;

TEST(Policy, ConfiguredPolicyRendersInOrderWithItsSeparators) {
    // The feedback service stands in the policy only when the build names one.
    const std::string feedback = std::string(NIMBRA_FEEDBACK_ORIGIN).empty() ? "" : " " NIMBRA_FEEDBACK_ORIGIN;
    EXPECT_EQ(csp::render(config::app_config().policy),
              "default-src 'self'; script-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob:; font-src 'self' data:; "
              "connect-src 'self'" + feedback + " https://api.deepseek.com https://api.moonshot.cn "
              "https://open.bigmodel.cn; worker-src 'self' blob: data:; child-src 'self' blob: data:; "
              "media-src 'self' data: blob:; object-src 'none'; base-uri 'self'; form-action 'self'; "
              "frame-ancestors 'self'");
}

TEST(Policy, NoncesAndHashesJoinTheirDirectives) {
    const std::string_view global[] = {"sha256-G"};
    const std::string_view page[] = {"sha256-P"};
    struct Case {
        csp::Policy configured;
        csp::PageSources sources;
        const char* expected;
    } cases[] = {
        // Nothing to add: sent as configured.
        {{{"script-src", {"blob:"}}}, {}, "script-src blob:"},
        // 'self' is made sure of, then nonces, global hashes, page hashes.
        {{{"script-src", {"blob:"}}, {"style-src", {"'self'"}}},
         {{"7"}, {"9"}, global, page},
         "script-src 'self' blob: 'nonce-7' 'sha256-G' 'sha256-P'; style-src 'self' 'nonce-9'"},
        // A directive that is missing is added at the end.
        {{{"default-src", {"'self'"}}},
         {{}, {}, global, {}},
         "default-src 'self'; script-src 'self' 'sha256-G'"},
    };
    for (const auto& c : cases) EXPECT_EQ(csp::render(csp::apply(c.configured, c.sources)), c.expected);
}

TEST(Policy, EachPlaceholderGetsItsOwnNonce) {
    int counter = 0;
    auto page = csp::fill_nonces(
        "<style nonce=\"__NIMBRA_STYLE_NONCE__\"></style><script nonce=\"__NIMBRA_SCRIPT_NONCE__\"></script>"
        "<style nonce=\"__NIMBRA_STYLE_NONCE__\"></style>",
        [&] { return std::to_string(++counter); });
    EXPECT_EQ(page.html, "<style nonce=\"1\"></style><script nonce=\"2\"></script><style nonce=\"3\"></style>");
    EXPECT_EQ(page.style_nonces, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(page.script_nonces, (std::vector<std::string>{"2"}));
    EXPECT_NE(csp::random_nonce(), csp::random_nonce());
}

TEST(Policy, Sha256SourcesMatchTheStandardDigests) {
    // FIPS 180-2 example digests of "" and "abc", written in Base64.
    EXPECT_EQ(csp::sha256_source(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(csp::sha256_source("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(HtmlScan, InlineScriptsAreTakenVerbatimAndStylesGetPlaceholders) {
    const char* html =
        "<head><script type=\"module\" src=\"/a.js\"></script><SCRIPT>\n  var a = 1;\n</SCRIPT>"
        "<script type=\"application/json\">{}</script><style>p{}</style><style nonce=\"x\">q{}</style>"
        "<stylesheet></stylesheet></head>";
    EXPECT_EQ(csp::inline_scripts(html), (std::vector<std::string>{"\n  var a = 1;\n", "{}"}));
    EXPECT_EQ(csp::add_style_nonce_placeholders(html),
              "<head><script type=\"module\" src=\"/a.js\"></script><SCRIPT>\n  var a = 1;\n</SCRIPT>"
              "<script type=\"application/json\">{}</script><style nonce=\"__NIMBRA_STYLE_NONCE__\">p{}</style>"
              "<style nonce=\"x\">q{}</style><stylesheet></stylesheet></head>");
}

TEST(HtmlScan, ServedScriptsStillMatchTheirBuildTimeHashes) {
    // A page as the generator prepares it, then as one answer serves it: every inline script
    // must still hash to a listed source, and every real style element carries the nonce.
    const char* pages[] = {
        "<style>p{}</style><script>document.head.insertAdjacentHTML('beforeend', '<style>q{}</style>');</script>",
        "<script>const css = `<STYLE media=\"print\">`;</script><style>p{}</style>",
        "<!-- <style>old</style> --><style>p{}</style><script>1</script>",
    };
    for (const char* source : pages) {
        std::string prepared = csp::add_style_nonce_placeholders(source);
        std::vector<std::string> hashes;
        for (const auto& script : csp::inline_scripts(prepared)) hashes.push_back(csp::sha256_source(script));

        auto served = csp::fill_nonces(prepared, [] { return std::string("4242"); });
        for (const auto& script : csp::inline_scripts(served.html))
            EXPECT_NE(std::find(hashes.begin(), hashes.end(), csp::sha256_source(script)), hashes.end())
                << source << "\n" << served.html;
        EXPECT_EQ(served.style_nonces.size(), 1u) << served.html;
        EXPECT_NE(served.html.find("<style nonce=\"4242\">p{}</style>"), std::string::npos) << served.html;
    }
}
