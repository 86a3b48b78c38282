#pragma once
// The compiled-in configuration and permission set; nothing here changes at run time.
#include <string>
#include <string_view>

#include "core/csp.hpp"
#include "core/permissions.hpp"

namespace nimbra::config {

struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool centred;
};

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    SemanticVersion package_version;
    std::string identifier;
    std::string description;
    std::string authors;
    WindowConfig window;
    csp::Policy policy;
};

// The one origin every page, asset and bridge call lives at.
inline constexpr std::string_view kScheme = "nimbra";
inline constexpr std::string_view kOrigin = "nimbra://localhost";

const AppConfig& app_config();
const permissions::PermissionSet& permission_set();

// "$APPCONFIG" … "$APPLOG" resolved to the current user's folders for the identifier.
permissions::PathVariables path_variables();

// The web view's persistent profile: the local-data folder's "EBWebView".
std::string profile_folder();

// The interpreter the engine runs on, fixed at build time.
std::string python_interpreter();
// Where the engine child keeps its compiled sources, one folder per version of them.
std::string engine_cache_folder();

}  // namespace nimbra::config
