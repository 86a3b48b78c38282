#include "lib/test_options.hpp"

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
    }
}

}  // namespace nimbra::app_lib
