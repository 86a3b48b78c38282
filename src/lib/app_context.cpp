#include "lib/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace nimbra::app_lib {

AppContext build_app_context() {
    AppContext context;
    context.config = &config::app_config();
    context.permissions = &config::permission_set();
    context.path_variables = config::path_variables();
    context.assets.table = embedded::asset_table();
    context.assets.policy = context.config->policy;
    context.assets.global_hashes = embedded::global_script_hashes();
    context.page_scripts = embedded::page_scripts();
    context.package = {context.config->product_name, context.config->package_version, context.config->authors,
                       context.config->description};

    const assets::Asset* start = assets::find(context.assets.table, "/" + context.config->window.page);
    if (!start || !assets::decompress(start->brotli))
        throw std::runtime_error("the asset table holds no usable start page");
    if (const assets::Asset* icon = assets::find(context.assets.table, "/icon.svg")) {
        auto svg = assets::decompress(icon->brotli);
        if (!svg) throw std::runtime_error("the window icon is damaged");
        context.window_icon_svg = std::move(*svg);
    }
    if (context.page_scripts.empty() || context.page_scripts.size() != context.assets.global_hashes.size())
        throw std::runtime_error("the page scripts and their hashes do not agree");
    return context;
}

namespace {

struct ThreadJob {
    const std::function<AppContext()>* build;
    std::optional<AppContext> context;
};

[[noreturn]] void context_failed(std::string reason) {
    // One line on standard error, whatever the reason holds.
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "nimbra: the generated application context failed during creation%s%s\n",
                 reason.empty() ? "" : ": ", reason.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

void* build_context(void* raw) {
    // Named from inside, so the name holds before the build starts.
    pthread_setname_np(pthread_self(), "gen-app-context");
    auto* job = static_cast<ThreadJob*>(raw);
    try {
        job->context = (*job->build)();
    } catch (const std::exception& error) {
        context_failed(error.what());
    } catch (...) {
        context_failed({});
    }
    return nullptr;
}

}  // namespace

AppContext build_on_context_thread(const std::function<AppContext()>& build) {
    ThreadJob job{&build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread;
    int failure = pthread_attr_setstacksize(&attributes, kContextThreadStack);
    if (failure == 0) failure = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (failure != 0) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "nimbra: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace nimbra::app_lib
