#pragma once
// The host services, in registration order: dialog, fs, opener (with external-link
// handling), clipboard, the engine, and the page's recovery copy. Each adds its commands
// to the router and may name a page script that the host puts into every page before the
// page's own scripts.
#include <cstdint>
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
// A read's bytes count against the pool's budget until the page has taken them.
inline constexpr size_t kFileThreads = 4;
inline constexpr size_t kFileBytesInFlight = size_t{128} << 20;

struct FileLimits {
    // read_file refuses larger files (413): they are read with read_file_range.
    uint64_t whole_read = uint64_t{64} << 20;
    // The longest piece read_file_range answers.
    size_t range_read = size_t{16} << 20;
    // Reads admitted and not yet answered; a read beyond them gets a busy reply (429).
    size_t waiting_reads = 1024;
};

void register_fs(ServiceHost& host, std::shared_ptr<WorkPool> pool = nullptr, FileLimits limits = {});
void register_opener(ServiceHost& host);
void register_clipboard(ServiceHost& host);
void register_engine(ServiceHost& host, engine::EngineService& engine);
void register_recovery(ServiceHost& host, recovery::RecoveryStore& store);

}  // namespace nimbra::services
