#pragma once
// Options of the test build only: automation for the WebDriver, pre-answered file dialogs
// and a log of what went to the desktop. The release build reads no argument at all.
#include <string>

namespace nimbra::app_lib {

struct TestOptions {
    bool automation = false;     // --automation
    std::string dialog_answers;  // --dialog-answers=FILE: a JSON list, one answer per dialog
    std::string test_log;        // --test-log=FILE: JSON lines instead of messages and opened URLs
};

const TestOptions& test_options();
void read_test_arguments(int argc, char** argv);

}  // namespace nimbra::app_lib
