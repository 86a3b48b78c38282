#pragma once
// The host services, in registration order: dialog, fs, opener (with external-link
// handling), clipboard, the engine, and the page's recovery copy. Each adds its commands
// to the router and may name a page script that the host puts into every page before the
// page's own scripts.
#include <memory>
#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "core/permissions.hpp"
#include "platform/desktop.hpp"

namespace nimbra::engine {
class EngineService;
}
namespace nimbra::recovery {
class RecoveryStore;
}

namespace nimbra::services {

class WorkPool;

struct ServiceHost {
    bridge::Router& router;
    permissions::FsScope& scope;
    const permissions::PermissionSet& permissions;
    platform::Desktop& desktop;
};

void register_dialog(ServiceHost& host);
// File work runs on `pool`; without one, on a pool of its own (kFileThreads, kFileBytesInFlight).
inline constexpr size_t kFileThreads = 4;
inline constexpr size_t kFileBytesInFlight = size_t{256} << 20;
void register_fs(ServiceHost& host, std::shared_ptr<WorkPool> pool = nullptr);
void register_opener(ServiceHost& host);
void register_clipboard(ServiceHost& host);
void register_engine(ServiceHost& host, engine::EngineService& engine);
void register_recovery(ServiceHost& host, recovery::RecoveryStore& store);

}  // namespace nimbra::services
