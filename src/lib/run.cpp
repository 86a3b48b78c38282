#include "lib/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/recovery_store.hpp"
#include "engine/engine_process.hpp"
#include "lib/app_context.hpp"
#include "lib/test_options.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/test_desktop.hpp"
#include "services/services.hpp"

namespace nimbra::app_lib {

namespace {

struct Service {
    std::string name;
    std::string page_script;  // the page script this service puts into every page, if any
    std::function<void(services::ServiceHost&)> install;
};

struct Builder {
    std::vector<Service> services;
    std::function<bool()> setup = [] { return true; };

    Builder& plugin(Service service) {
        services.push_back(std::move(service));
        return *this;
    }
};

std::string_view script_named(const AppContext& context, std::string_view name) {
    for (const auto& script : context.page_scripts)
        if (script.name == name) return script.text;
    fatal("error while building the application: page script " + std::string(name) + " is missing");
}

engine::Launch engine_launch() {
    engine::Launch launch;
    launch.program = config::python_interpreter();
#ifdef NIMBRA_TEST_BUILD
    if (!test_options().engine_interpreter.empty()) launch.program = test_options().engine_interpreter;
#endif
    auto sources = embedded::engine_sources();
    for (const auto& source : sources)
        if (source.name == "worker.py") launch.arguments = {"-I", "-c", std::string(source.text)};
    if (launch.arguments.empty())
        launch.missing_reason = "此版本未包含统计引擎（缺少 python/worker.py）";
    else
        launch.boot_frame = engine::boot_frame(sources, config::engine_cache_folder());
    return launch;
}

std::unique_ptr<platform::Desktop> make_desktop(platform::gtk::GtkDesktop*& gtk_desktop) {
    auto real = std::make_unique<platform::gtk::GtkDesktop>();
    gtk_desktop = real.get();
#ifdef NIMBRA_TEST_BUILD
    const TestOptions& test = test_options();
    if (!test.dialog_answers.empty() || !test.test_log.empty())
        return platform::make_test_desktop(std::move(real), {test.dialog_answers, test.test_log},
                                           platform::gtk::post_to_main);
#endif
    return real;
}

}  // namespace

int run() {
    Builder builder;
    builder.plugin({"dialog", "alert.js", services::register_dialog})
        .plugin({"fs", "", [](services::ServiceHost& host) { services::register_fs(host); }})
        .plugin({"opener", "links.js", services::register_opener})
        .plugin({"clipboard-manager", "", services::register_clipboard});
    // No command of the host's own: every call that no service serves is refused.
    builder.setup = [] { return true; };

    AppContext context = build_on_context_thread(build_app_context);
#ifdef NIMBRA_TEST_BUILD
    context.assets.policy = with_connect_origins(std::move(context.assets.policy), test_options().connect_origins);
#endif

    g_set_prgname(context.config->identifier.c_str());  // the window class the launcher entry names
    if (!gtk_init_check(nullptr, nullptr)) fatal("error while building the application: cannot open a display");
    // Ended from outside, even while starting, the program leaves as when its window closes:
    // the engine child is ended and its folder removed on the way out. A second signal finds
    // the default action.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }, nullptr);
    platform::gtk::GtkDesktop* gtk_desktop = nullptr;
    std::unique_ptr<platform::Desktop> desktop = make_desktop(gtk_desktop);
    permissions::FsScope scope(context.permissions->fs_allow, context.permissions->fs_deny, context.path_variables);
    bridge::Router router(*context.permissions);
    services::ServiceHost host{router, scope, *context.permissions, *desktop};

    std::vector<std::string_view> scripts{script_named(context, "bridge.js")};
    for (const Service& service : builder.services) {
        service.install(host);
        if (!service.page_script.empty()) scripts.push_back(script_named(context, service.page_script));
    }
    // Declared before the engine, which reads the kept frame: it goes last.
    recovery::RecoveryStore kept;
    engine::Launch launch = engine_launch();
    launch.kept = &kept;
    engine::EngineService engine(std::move(launch));
    services::register_engine(host, engine);
    services::register_recovery(host, kept);
    if (!builder.setup()) fatal("error while building the application: the set-up step failed");

    platform::gtk::WindowSetup setup{&context, &router, scripts, desktop.get(), test_options().automation,
                                     [&kept] { kept.page_lost(); }};
    auto window = platform::gtk::WebWindow::create(setup);
    if (!window) fatal("error while building the application: " + window.error());
    gtk_desktop->set_parent(window.value()->window());
    gtk_desktop->set_view(window.value()->view());
    window.value()->show();
    gtk_main();
    return 0;
}

}  // namespace nimbra::app_lib

namespace nimbra::app {

int main() { return app_lib::run(); }

}  // namespace nimbra::app
