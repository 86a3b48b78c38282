#pragma once
// The application context, built once at start on a thread of its own, and the host's
// fatal stops.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/asset_table.hpp"
#include "lib/embedded.hpp"

namespace nimbra::app_lib {

struct PackageInfo {
    std::string name;
    config::SemanticVersion version;
    std::string authors;
    std::string description;
};

struct AppContext {
    const config::AppConfig* config = nullptr;
    const permissions::PermissionSet* permissions = nullptr;
    permissions::PathVariables path_variables;
    assets::ServeContext assets;
    std::span<const embedded::PageScript> page_scripts;
    PackageInfo package;
    std::string window_icon_svg;  // the default window icon, from the asset table
};

// Throws when the compiled-in tables are unusable.
AppContext build_app_context();

inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `build` on a thread with an 8 MiB stack and waits for it. A failure inside writes one
// line on standard error and ends the process with exit code 101.
AppContext build_on_context_thread(const std::function<AppContext()>& build);

[[noreturn]] void fatal(std::string_view message);

}  // namespace nimbra::app_lib
