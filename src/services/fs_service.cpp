// plugin:fs|read_file and write_file: whole-file reads and writes inside the scope. The
// scope is checked on the calling thread; the disk work runs on a small pool, and the
// bytes read wait for room in the pool's budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <glib.h>
#include <nlohmann/json.hpp>
#include "core/json_arguments.hpp"
#include "core/text.hpp"
#include "services/services.hpp"
#include "services/work_pool.hpp"

namespace nimbra::services {

using json = nlohmann::json;

namespace {

// The file's bytes, read once the pool's budget has room for them.
Result<std::string> read_whole(const std::string& path, WorkPool& pool, WorkPool::Lease& lease) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{"cannot read " + path + ": " + std::strerror(errno)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error{"not a regular file: " + path};
    }
    lease = pool.reserve(static_cast<size_t>(info.st_size));
    std::string data;
    data.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return Error{"cannot read " + path + ": " + std::strerror(error)};
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// Written beside the target and renamed over it, so a failed write never leaves half a file.
std::optional<std::string> write_whole(const std::string& path, std::string_view data) {
    struct stat info {};
    int mode = 0666;
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return "not a regular file: " + path;
        mode = static_cast<int>(info.st_mode & 07777);
    }
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), data.data(), static_cast<gssize>(data.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, mode, &error)) {
        std::string text = "cannot write " + path + ": " + error->message;
        g_error_free(error);
        return text;
    }
    return std::nullopt;
}

}  // namespace

void register_fs(ServiceHost& host, std::shared_ptr<WorkPool> pool) {
    if (!pool) pool = std::make_shared<WorkPool>(kFileThreads, kFileBytesInFlight);
    host.router.add("plugin:fs|read_file", [&host, pool](const bridge::Call& call, bridge::Respond respond) {
        auto args = json_arguments::parse_object(call.body.view());
        const json* path = args ? json_arguments::member(args.value(), "path") : nullptr;
        if (!path || !path->is_string()) {
            respond(bridge::Reply::error(400, args ? std::string("read_file needs a path") : args.error()));
            return;
        }
        auto admitted = host.scope.admit(path->get<std::string>(), permissions::Access::Read);
        if (!admitted) {
            respond(bridge::Reply::error(403, admitted.error()));
            return;
        }
        // The pool outlives the work it runs: its end waits for the running work.
        pool->post([path = admitted.value(), respond, &work = *pool] {
            WorkPool::Lease lease;
            auto data = read_whole(path, work, lease);
            if (!data) {
                respond(bridge::Reply::error(500, data.error()));
                return;
            }
            bridge::Reply reply = bridge::Reply::bytes(std::move(data.value()));
            reply.lease = std::move(lease);
            respond(std::move(reply));
        });
    });

    host.router.add("plugin:fs|write_file", [&host, pool](const bridge::Call& call, bridge::Respond respond) {
        auto encoded = call.header("path");
        if (!encoded || encoded->empty()) {
            respond(bridge::Reply::error(400, "write_file needs a path header"));
            return;
        }
        if (auto options = call.header("options"); options && !options->empty()) {
            // JSON text, as is or percent-encoded like the path (a header holds ASCII only).
            // The nesting is counted before each parse, as for the other commands' arguments.
            auto usable = [](const std::string& text) {
                if (json_arguments::nested_deeper_than(text, json_arguments::kMaxDepth)) return false;
                json parsed = json::parse(text, nullptr, false);
                return parsed.is_object() || parsed.is_null();
            };
            if (!usable(*options) && !usable(text::percent_decode_lossy(*options))) {
                respond(bridge::Reply::error(400, "the options header must hold a JSON object"));
                return;
            }
        }
        auto admitted = host.scope.admit(text::percent_decode_lossy(*encoded), permissions::Access::Write);
        if (!admitted) {
            respond(bridge::Reply::error(403, admitted.error()));
            return;
        }
        pool->post([path = admitted.value(), body = call.body, respond] {
            auto failure = write_whole(path, body.view());
            respond(failure ? bridge::Reply::error(500, *failure) : bridge::Reply::json("null"));
        });
    });
}

}  // namespace nimbra::services
