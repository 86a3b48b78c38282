#pragma once
// Options of the test build only: automation for the WebDriver, pre-answered file dialogs
// and a log of what went to the desktop. The release build reads no argument at all.
#include <string>
#include <vector>

#include "core/csp.hpp"

namespace nimbra::app_lib {

struct TestOptions {
    bool automation = false;     // --automation
    std::string dialog_answers;  // --dialog-answers=FILE: a JSON list, one answer per dialog
    std::string test_log;        // --test-log=FILE: JSON lines instead of messages and opened URLs
    // --connect-origin=http://127.0.0.1:PORT: a local fake service the page may also reach.
    std::vector<std::string> connect_origins;
    // --engine-interpreter=PATH: the program the engine child runs instead of the built-in
    // interpreter, to see how the window meets an engine that cannot start.
    std::string engine_interpreter;
};

// True for an origin of the form http://127.0.0.1:PORT; no other origin may widen the policy.
bool is_loopback_origin(std::string_view origin);

// The policy with each loopback origin added to its connect-src directive.
csp::Policy with_connect_origins(csp::Policy policy, const std::vector<std::string>& origins);

const TestOptions& test_options();
void read_test_arguments(int argc, char** argv);

}  // namespace nimbra::app_lib
