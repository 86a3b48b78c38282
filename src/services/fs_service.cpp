// plugin:fs|read_file, read_file_range and write_file: whole-file reads and writes and reads
// of a piece of a file, inside the scope. The scope is checked on the calling thread; the
// disk work runs on a small pool, and the bytes read wait for room in the pool's budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <glib.h>
#include <nlohmann/json.hpp>
#include "core/json_arguments.hpp"
#include "core/text.hpp"
#include "services/services.hpp"
#include "services/work_pool.hpp"

namespace nimbra::services {

using json = nlohmann::json;

namespace {

// The page tells this refusal by its opening words.
constexpr std::string_view kNotRegular = "not a regular file: ";
std::string not_regular(const std::string& path) { return std::string(kNotRegular) + path; }

// A regular file open for reading, closed with its holder.
class OpenFile {
public:
    // Opened without waiting, so a pipe or a device never holds a file thread until someone
    // writes to it; what it is, is asked of what was opened, not of the name.
    static Result<OpenFile> open(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            const int error = errno;
            struct stat info {};
            // A socket cannot be opened at all; it is refused like the others.
            if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return Error{not_regular(path)};
            return Error{"cannot read " + path + ": " + std::strerror(error)};
        }
        OpenFile file(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Error{not_regular(path)};
        file.size_ = static_cast<uint64_t>(info.st_size);
        return file;
    }
    OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    OpenFile(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    uint64_t size() const { return size_; }

    // Appends up to `length` bytes from `offset` to `out`; fewer only at the end of the file.
    std::optional<std::string> read_into(std::string& out, uint64_t offset, size_t length, const std::string& path) const {
        const size_t start = out.size();
        out.resize(start + length);
        size_t filled = 0;
        while (filled < length) {
            ssize_t n = ::pread(fd_, out.data() + start + filled, length - filled, static_cast<off_t>(offset + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int error = errno;
                out.resize(start + filled);
                return "cannot read " + path + ": " + std::strerror(error);
            }
            if (n == 0) break;
            filled += static_cast<size_t>(n);
        }
        out.resize(start + filled);
        return std::nullopt;
    }

private:
    explicit OpenFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    uint64_t size_ = 0;
};

// A path that is no regular file is the caller's mistake; any other failure is the disk's.
bridge::Reply failure_reply(const std::string& error) {
    return bridge::Reply::error(text::starts_with(error, kNotRegular) ? 400 : 500, error);
}

// Written beside the target and renamed over it, so a failed write never leaves half a file.
std::optional<std::string> write_whole(const std::string& path, std::string_view data) {
    struct stat info {};
    int mode = 0666;
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return not_regular(path);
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

// The web view copies an answer into messages that wait in this process until the page's
// process reads them, so a read's budget is given back only once the page has caught up.
WorkPool::Lease held_until_taken(WorkPool::Lease lease, platform::Desktop& desktop) {
    const void* key = lease.get();
    return WorkPool::Lease(key, [lease = std::move(lease), &desktop](const void*) mutable {
        desktop.after_page_caught_up([lease = std::move(lease)] {});
    });
}

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The size as eight bytes, least significant first, ahead of a piece's bytes.
void put_size(std::string& out, uint64_t size) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
}

// Reads admitted and not yet answered, shared by the read commands.
struct ReadQueue {
    std::atomic<size_t> waiting{0};
};

}  // namespace

void register_fs(ServiceHost& host, std::shared_ptr<WorkPool> pool, FileLimits limits) {
    if (!pool) pool = std::make_shared<WorkPool>(kFileThreads, kFileBytesInFlight);
    auto queue = std::make_shared<ReadQueue>();

    // The path admitted for reading, or the refusal already answered. A read beyond the
    // queue's bound is refused at once: it would only wait behind the others.
    auto admit_read = [&host, queue, limits](const json& args, const bridge::Respond& respond) -> std::optional<std::string> {
        const json* path = json_arguments::member(args, "path");
        if (!path || !path->is_string()) {
            respond(bridge::Reply::error(400, "a read needs a path"));
            return std::nullopt;
        }
        auto admitted = host.scope.admit(path->get<std::string>(), permissions::Access::Read);
        if (!admitted) {
            respond(bridge::Reply::error(403, admitted.error()));
            return std::nullopt;
        }
        if (queue->waiting.fetch_add(1) >= limits.waiting_reads) {
            queue->waiting.fetch_sub(1);
            respond(bridge::Reply::error(429, "the file service is busy: " + std::to_string(limits.waiting_reads) +
                                                  " reads are waiting"));
            return std::nullopt;
        }
        return admitted.value();
    };
    // Answers a read and lets the next one in.
    auto answer_read = [queue, &desktop = host.desktop](const bridge::Respond& respond, bridge::Reply reply,
                                                       WorkPool::Lease lease) {
        if (lease) reply.lease = held_until_taken(std::move(lease), desktop);
        queue->waiting.fetch_sub(1);
        respond(std::move(reply));
    };

    host.router.add("plugin:fs|read_file", [pool, limits, admit_read, answer_read](const bridge::Call& call,
                                                                                     bridge::Respond respond) {
        auto args = json_arguments::parse_object(call.body.view());
        if (!args) {
            respond(bridge::Reply::error(400, args.error()));
            return;
        }
        auto path = admit_read(args.value(), respond);
        if (!path) return;
        // The pool outlives the work it runs: its end waits for the running work.
        pool->post([path = *path, respond, limits, answer_read, &work = *pool] {
            auto file = OpenFile::open(path);
            if (!file) return answer_read(respond, failure_reply(file.error()), nullptr);
            const uint64_t size = file.value().size();
            if (size > limits.whole_read)
                return answer_read(respond,
                                   bridge::Reply::error(413, "file too large to read whole: " + path + " holds " +
                                                                 std::to_string(size) + " bytes, more than " +
                                                                 mib(limits.whole_read) + "; read it in ranges"),
                                   nullptr);
            WorkPool::Lease lease = work.reserve(static_cast<size_t>(size));
            std::string data;
            if (auto failure = file.value().read_into(data, 0, static_cast<size_t>(size), path))
                return answer_read(respond, bridge::Reply::error(500, *failure), nullptr);
            answer_read(respond, bridge::Reply::bytes(std::move(data)), std::move(lease));
        });
    });

    // {path, offset, length} -> the file's size (8 bytes, least significant first) and then
    // up to `length` bytes from `offset`: fewer only at the end of the file, none past it.
    host.router.add("plugin:fs|read_file_range", [pool, limits, admit_read, answer_read](const bridge::Call& call,
                                                                                           bridge::Respond respond) {
        auto args = json_arguments::parse_object(call.body.view());
        if (!args) {
            respond(bridge::Reply::error(400, args.error()));
            return;
        }
        const json* offset = json_arguments::member(args.value(), "offset");
        const json* length = json_arguments::member(args.value(), "length");
        if (!offset || !offset->is_number_unsigned() || !length || !length->is_number_unsigned() ||
            length->get<uint64_t>() == 0 || length->get<uint64_t>() > limits.range_read) {
            respond(bridge::Reply::error(400, "read_file_range needs an offset and a length from 1 to " +
                                                  std::to_string(limits.range_read) + " bytes"));
            return;
        }
        auto path = admit_read(args.value(), respond);
        if (!path) return;
        pool->post([path = *path, from = offset->get<uint64_t>(), want = length->get<size_t>(), respond, answer_read,
                    &work = *pool] {
            auto file = OpenFile::open(path);
            if (!file) return answer_read(respond, failure_reply(file.error()), nullptr);
            const uint64_t size = file.value().size();
            const size_t take = from >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(want, size - from));
            WorkPool::Lease lease = work.reserve(8 + take);
            std::string data;
            data.reserve(8 + take);
            put_size(data, size);
            if (auto failure = file.value().read_into(data, from, take, path))
                return answer_read(respond, bridge::Reply::error(500, *failure), nullptr);
            answer_read(respond, bridge::Reply::bytes(std::move(data)), std::move(lease));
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
            respond(failure ? failure_reply(*failure) : bridge::Reply::json("null"));
        });
    });
}

}  // namespace nimbra::services
