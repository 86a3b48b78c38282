#include "config/config.hpp"

#include <glib.h>

#include "nimbra_version.hpp"

namespace nimbra::config {

namespace {

// Origins the page may connect to besides its own: the feedback service, when the build
// names one, and the chat APIs of the three provider presets. The interface's settings
// must use the same addresses.
constexpr std::string_view kFeedbackOrigin = NIMBRA_FEEDBACK_ORIGIN;
constexpr const char* kDeepSeekOrigin = "https://api.deepseek.com";
constexpr const char* kKimiOrigin = "https://api.moonshot.cn";
constexpr const char* kZhipuOrigin = "https://open.bigmodel.cn";

std::vector<std::string> connect_sources() {
    std::vector<std::string> sources{"'self'"};
    if (!kFeedbackOrigin.empty()) sources.emplace_back(kFeedbackOrigin);
    for (const char* origin : {kDeepSeekOrigin, kKimiOrigin, kZhipuOrigin}) sources.emplace_back(origin);
    return sources;
}

csp::Policy page_policy() {
    // No WebAssembly runtime is served (the engine runs natively), so neither
    // 'wasm-unsafe-eval' nor a runtime mirror appears here.
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'", "blob:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "blob:"}},
        {"font-src", {"'self'", "data:"}},
        {"connect-src", connect_sources()},
        {"worker-src", {"'self'", "blob:", "data:"}},
        {"child-src", {"'self'", "blob:", "data:"}},
        {"media-src", {"'self'", "data:", "blob:"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"form-action", {"'self'"}},
        {"frame-ancestors", {"'self'"}},
    };
}

std::string under(const char* base, std::string_view leaf = {}) {
    std::string folder = std::string(base) + "/" + app_config().identifier;
    if (!leaf.empty()) folder.append("/").append(leaf);
    return folder;
}

// Built by value and then kept: GCC 12 reports a false -Wmaybe-uninitialized on the
// unwinding path of a function-local static initialised from a braced list of strings.
AppConfig built_app_config() {
    return {
        "Nimbra",
        NIMBRA_VERSION,
        {NIMBRA_VERSION_MAJOR, NIMBRA_VERSION_MINOR, NIMBRA_VERSION_PATCH},
        "com.nimbra.desktop",
        "Nimbra 衡析 - AI 可核验统计分析平台（本地优先，结果可审计、可发表）",
        "Nimbra",
        {"main", "index.html", "Nimbra 衡析 · AI 可核验统计分析平台", 1440, 920, 1100, 700, true},
        page_policy(),
    };
}

}  // namespace

const AppConfig& app_config() {
    static const AppConfig config = built_app_config();
    return config;
}

const permissions::PermissionSet& permission_set() {
    // Only the commands this host serves; the user's own files are reachable only as paths
    // chosen in a dialog, so no folder of the user is listed.
    static const permissions::PermissionSet set{
        {
            {"plugin:dialog|message", {"main"}},
            {"plugin:dialog|open", {"main"}},
            {"plugin:dialog|save", {"main"}},
            {"plugin:fs|read_file", {"main"}},
            {"plugin:fs|read_file_range", {"main"}},
            {"plugin:fs|write_file", {"main"}},
            {"plugin:opener|open_url", {"main"}},
            {"plugin:clipboard-manager|read_text", {"main"}},
            {"plugin:engine|request", {"main"}},
            {"plugin:engine|stop", {"main"}},
            {"plugin:recovery|keep_data", {"main"}},
            {"plugin:recovery|keep_record", {"main"}},
            {"plugin:recovery|restore", {"main"}},
            {"plugin:recovery|restore_data", {"main"}},
            {"plugin:recovery|restore_record", {"main"}},
            {"plugin:recovery|settled", {"main"}},
        },
        {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG", "$APPCONFIG", "$APPCONFIG/**",
         "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
         "$APPLOG", "$APPLOG/**"},
        {"$APPLOCALDATA/EBWebView/**"},
        {"mailto:*", "tel:*", "http://*", "https://*"},
        {},
    };
    return set;
}

permissions::PathVariables path_variables() {
    return {
        {"$APPCONFIG", under(g_get_user_config_dir())},
        {"$APPDATA", under(g_get_user_data_dir())},
        {"$APPLOCALDATA", under(g_get_user_data_dir())},
        {"$APPCACHE", under(g_get_user_cache_dir())},
        {"$APPLOG", under(g_get_user_data_dir(), "logs")},
    };
}

std::string profile_folder() { return under(g_get_user_data_dir(), "EBWebView"); }

// Beside the application's cache folder, not in it: the page may write there, and nothing
// the page writes may become code the engine imports.
std::string engine_cache_folder() { return std::string(g_get_user_cache_dir()) + "/" + app_config().identifier + ".engine"; }

std::string python_interpreter() { return NIMBRA_PYTHON; }

}  // namespace nimbra::config
