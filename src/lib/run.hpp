#pragma once

namespace nimbra::app_lib {

// The host's run sequence; returns when the window has closed.
int run();

}  // namespace nimbra::app_lib

namespace nimbra::app {

int main();

}  // namespace nimbra::app
