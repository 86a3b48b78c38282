#include "lib/test_options.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace nimbra::app_lib {

namespace {
TestOptions& options() {
    static TestOptions value;
    return value;
}
}  // namespace

const TestOptions& test_options() { return options(); }

void read_test_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--automation")
            options().automation = true;
        else if (argument.starts_with("--dialog-answers="))
            options().dialog_answers = argument.substr(17);
        else if (argument.starts_with("--test-log="))
            options().test_log = argument.substr(11);
        else if (argument.starts_with("--engine-interpreter="))
            options().engine_interpreter = argument.substr(21);
        else if (argument.starts_with("--connect-origin=") && is_loopback_origin(argument.substr(17)))
            options().connect_origins.emplace_back(argument.substr(17));
    }
}

bool is_loopback_origin(std::string_view origin) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (!origin.starts_with(prefix)) return false;
    std::string_view port = origin.substr(prefix.size());
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

csp::Policy with_connect_origins(csp::Policy policy, const std::vector<std::string>& origins) {
    for (auto& directive : policy) {
        if (directive.name != "connect-src") continue;
        for (const auto& origin : origins)
            if (is_loopback_origin(origin)) directive.sources.push_back(origin);
    }
    return policy;
}

}  // namespace nimbra::app_lib
