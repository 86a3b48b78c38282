#pragma once
// Test build only: a desktop whose file dialogs are answered from a file the test writes
// beforehand, and whose message boxes and opened URLs go to a log the test reads.
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace nimbra::platform {

struct TestDesktopOptions {
    std::string dialog_answers;  // JSON list: each dialog takes the first entry (a path, a list, or null)
    std::string log;             // JSON lines: {"service":…,…}
};

using Post = std::function<void(std::function<void()>)>;

std::unique_ptr<Desktop> make_test_desktop(std::unique_ptr<Desktop> real, TestDesktopOptions options, Post post);

}  // namespace nimbra::platform
