// The test build's widening of the page policy to a local fake service.
#include <gtest/gtest.h>

#include "lib/test_options.hpp"

namespace nimbra::app_lib {
namespace {

TEST(ConnectOrigins, OnlyAPlainLoopbackOriginWithAPortCounts) {
    for (const char* good : {"http://127.0.0.1:1", "http://127.0.0.1:65535"}) EXPECT_TRUE(is_loopback_origin(good)) << good;
    for (const char* bad : {"http://127.0.0.1", "http://127.0.0.1:", "http://127.0.0.1:80/x", "https://127.0.0.1:443",
                            "http://localhost:80", "http://127.0.0.1:8080 https://evil.example", "http://127.0.0.1:123456",
                            "http://127.0.0.10:80", "*"})
        EXPECT_FALSE(is_loopback_origin(bad)) << bad;
}

TEST(ConnectOrigins, WidensConnectSrcAloneAndDropsAnythingElse) {
    csp::Policy policy{{"default-src", {"'self'"}}, {"connect-src", {"'self'", "https://api.deepseek.com"}}};
    csp::Policy widened = with_connect_origins(policy, {"http://127.0.0.1:4321", "https://evil.example"});
    EXPECT_EQ(widened[0].sources, policy[0].sources);
    EXPECT_EQ(widened[1].sources, (std::vector<std::string>{"'self'", "https://api.deepseek.com", "http://127.0.0.1:4321"}));
}

}  // namespace
}  // namespace nimbra::app_lib
