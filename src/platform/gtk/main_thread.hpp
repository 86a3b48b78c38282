#pragma once
// Hands work to the GTK main thread from any thread.
#include <functional>

namespace nimbra::platform::gtk {

void post_to_main(std::function<void()> work);

}  // namespace nimbra::platform::gtk
