#include "engine/engine_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/engine_framing.hpp"

extern char** environ;

namespace nimbra::engine {

namespace {

constexpr int kPipeSize = 1 << 20;  // the unprivileged limit by default
constexpr std::string_view kDiedPrefix = "引擎进程意外退出（";
constexpr std::string_view kDiedSuffix = "）";

bool write_all(int fd, const void* data, size_t size) {
    const char* cursor = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, cursor, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        cursor += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, size_t size) {
    char* cursor = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, cursor, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        cursor += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool write_frame(int fd, std::string_view body) {
    if (body.size() > kMaxFrame) return false;
    auto header = frame_header(static_cast<uint32_t>(body.size()));
    return write_all(fd, header.data(), header.size()) && write_all(fd, body.data(), body.size());
}

std::optional<std::string> read_frame(int fd) {
    std::array<unsigned char, 4> header{};
    if (!read_all(fd, header.data(), header.size())) return std::nullopt;
    uint32_t length = frame_length(header);
    if (length > kMaxFrame) return std::nullopt;
    // Grown as the bytes arrive: the announced length alone never commits memory.
    constexpr size_t kChunk = size_t{1} << 20;
    std::string body;
    while (body.size() < length) {
        size_t at = body.size();
        body.resize(at + std::min<size_t>(kChunk, length - at));
        if (!read_all(fd, body.data() + at, body.size() - at)) return std::nullopt;
    }
    return body;
}

// A write to a child that has died must fail with EPIPE, not end the host.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// `starting`: it ended before it had booted, so no request of the page was lost.
HostProblem died(const Ending& ending, bool starting) {
    std::string key = starting ? "startEnded" : "ended";
    HostProblem problem{key, std::string(kDiedPrefix) + ending.how + std::string(kDiedSuffix), {}};
    if (!ending.signal.empty()) {
        problem.key += "BySignal";
        problem.params = {{"signal", ending.signal}};
    } else if (!ending.code.empty()) {
        problem.key += "WithCode";
        problem.params = {{"code", ending.code}};
    } else {
        problem.key += "Unknown";
    }
    return problem;
}

// What the user reads when no child could be started; the cause, which names paths and
// system errors, goes to standard error for diagnosis.
HostProblem could_not_start(const std::string& cause) {
    std::fprintf(stderr, "nimbra: the engine could not be started: %s\n", cause.c_str());
    return {"cannotStart", "引擎进程无法启动", {}};
}

HostProblem too_large(uint64_t limit) {
    return {"tooLarge", "请求过大，引擎无法接收（上限 " + std::to_string(limit >> 20) + " MiB）",
            {{"limit", std::to_string(limit >> 20)}}};
}

HostProblem boot_refused(const BootAnswer& boot) {
    if (!boot.library.empty()) return {"missingLibrary", boot.error, {{"library", boot.library}}};
    return {"bootFailed", boot.error, {}};
}

// The host's environment with TMPDIR pointing at `folder`.
std::vector<std::string> child_environment(const std::string& folder) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 7) != "TMPDIR=") out.emplace_back(*entry);
    out.push_back("TMPDIR=" + folder);
    return out;
}

}  // namespace

EngineProcess::EngineProcess(Launch launch) : launch_(std::move(launch)) { ignore_sigpipe(); }

EngineProcess::~EngineProcess() {
    stop();
    if (pid_.load() > 0) reap();
    close_pipes();
}

void EngineProcess::stop() {
    pid_t pid = pid_.load();
    if (pid > 0) ::kill(pid, SIGKILL);
}

void EngineProcess::remove_private_folder() {
    if (private_folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(private_folder_, ignored);
    private_folder_.clear();
}

void EngineProcess::close_pipes() {
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
    to_child_ = from_child_ = -1;
}

Ending EngineProcess::reap() {
    pid_t pid = pid_.load();
    close_pipes();
    int status = 0;
    pid_t done = 0;
    // A child whose pipe closed is on its way out; one that lingers is ended.
    for (int waited = 0; waited < 200 && done == 0; ++waited) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        done = ::waitpid(pid, &status, 0);
    }
    pid_.store(-1);
    remove_private_folder();
    if (done < 0) return {"无法取得退出状态", {}, {}};
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        std::string named = name ? std::string("SIG") + name : std::to_string(signal);
        return {"信号 " + std::to_string(signal) + (name ? " " + named : std::string()), {}, named};
    }
    std::string code = std::to_string(WEXITSTATUS(status));
    return {"退出码 " + code, code, {}};
}

std::optional<HostProblem> EngineProcess::start() {
    if (!launch_.missing_reason.empty()) return HostProblem{"missing", launch_.missing_reason, {}};

    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return could_not_start(strerror(errno));
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(to_child[0]);
        ::close(to_child[1]);
        return could_not_start(strerror(error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);

    // The child gets default signal handling and its own process group, so a terminal's
    // interrupt reaches the host only; the host ends the child itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &no_mask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(launch_.program.data());
    for (auto& argument : launch_.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/nimbra-engine-XXXXXX";
    if (::mkdtemp(folder.data())) private_folder_ = folder;
    std::vector<std::string> environment =
        private_folder_.empty() ? std::vector<std::string>() : child_environment(private_folder_);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawn(&pid, launch_.program.c_str(), &actions, &attributes, argv.data(),
                              private_folder_.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (spawned != 0) {
        remove_private_folder();
        ::close(to_child[1]);
        ::close(from_child[0]);
        return could_not_start(launch_.program + ": " + strerror(spawned));
    }
    pid_.store(pid);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
    // Wide pipes: a data load of many megabytes crosses in far fewer wake-ups. Best effort.
    ::fcntl(to_child_, F_SETPIPE_SZ, kPipeSize);
    ::fcntl(from_child_, F_SETPIPE_SZ, kPipeSize);

    std::optional<std::string> answer;
    if (write_frame(to_child_, launch_.boot_frame)) answer = read_frame(from_child_);
    if (!answer) return died(reap(), true);
    BootAnswer boot = parse_boot_answer(*answer);
    if (!boot.ok) {
        reap();  // a failed boot caches nothing: the next request starts a new child
        return boot_refused(boot);
    }
    return std::nullopt;
}

void EngineProcess::forget_dead_child() {
    // A child that died while idle (an out-of-memory kill, say) is replaced before use.
    if (pid_t pid = pid_.load(); pid > 0) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid_.store(-1);
            close_pipes();
            remove_private_folder();
        }
    }
}

void EngineProcess::warm_up() {
    forget_dead_child();
    if (pid_.load() > 0) return;
    if (!start() && !restore_data()) reap();
}

void EngineProcess::stop_request(const std::string& id) {
    std::lock_guard lock(stop_mutex_);
    if (in_flight_ && *in_flight_ == id) {
        stopping_ = true;
        if (pid_t pid = pid_.load(); pid > 0) ::kill(pid, SIGKILL);
    } else {
        stop_wanted_ = id;
    }
}

namespace {

// Clears the mark of the request in flight (set by request()) when that request ends.
class InFlight {
public:
    InFlight(std::mutex& mutex, std::optional<std::string>& slot, bool& stopping, bool& lost)
        : mutex_(mutex), slot_(slot), stopping_(stopping), lost_(lost) {}
    ~InFlight() {
        std::lock_guard lock(mutex_);
        slot_.reset();
        // Killed after its reply was read: the request stands, the child is gone all the same.
        if (stopping_) lost_ = true;
        stopping_ = false;
    }

private:
    std::mutex& mutex_;
    std::optional<std::string>& slot_;
    bool& stopping_;
    bool& lost_;
};

}  // namespace

std::string EngineProcess::request(bridge::Body body) {
    std::string_view request_json = body.view();
    std::optional<std::string> id = request_id(request_json);
    lost_child_ = false;
    forget_dead_child();
    {
        std::lock_guard lock(stop_mutex_);
        // A wish to stop holds for the next request only: ids start again with a new page.
        const bool wanted = stop_wanted_ && id == stop_wanted_;
        stop_wanted_.reset();
        if (wanted) {
            pieces_.clear();
            return stopped_reply(id);
        }
        // From here a stop for this id finds it in flight.
        in_flight_ = id;
    }
    InFlight marked(stop_mutex_, in_flight_, stopping_, lost_child_);
    // Refused here, the request never reaches the child, which stays as it was.
    if (request_json.size() > launch_.max_request) return error_reply(id, too_large(launch_.max_request));
    const std::optional<DataPiece> piece = data_piece(request_json);
    // The engine would make room for the whole frame on its first piece. Refused here, the
    // piece never reaches the child, so the pieces kept for a restart stay as the child has them.
    if (piece && piece->total > launch_.max_data_frame) return error_reply(id, too_large(launch_.max_data_frame));
    // Any other request ends a frame still crossing, as it does in the engine.
    if (!piece || piece->index == 0) pieces_.clear();
    const bool load = is_data_load(request_json);
    if (!load && launch_.kept) {
        if (auto key = kept_load_key(request_json)) return load_kept(id, *key);
    }
    if (pid_.load() <= 0) {
        if (auto failure = start()) return error_reply(id, *failure);
        // A fresh child gets the data back unless this request brings a whole new data set.
        const bool whole_load = load && (!piece || piece->index == 0);
        if (!whole_load && !restore_data()) return child_ended(id);
    }
    std::optional<std::string> reply;
    if (write_frame(to_child_, request_json)) reply = read_frame(from_child_);
    if (!reply) {
        pieces_.clear();
        return child_ended(id);
    }
    // A refused load leaves the engine's earlier data set in place, as the interface assumes.
    if (piece) {
        if (!is_success(*reply)) {
            pieces_.clear();
        } else {
            pieces_.push_back(std::move(body));
            if (piece->last()) last_load_ = std::exchange(pieces_, {});
        }
    } else if (load && is_success(*reply)) {
        last_load_ = {std::move(body)};
    }
    if (is_no_reply(*reply)) return "null";
    return std::move(*reply);
}

std::string EngineProcess::child_ended(const std::optional<std::string>& id) {
    bool stopped = false;
    {
        std::lock_guard lock(stop_mutex_);
        stopped = std::exchange(stopping_, false);
    }
    lost_child_ = true;
    Ending ending = reap();
    return stopped ? stopped_reply(id) : error_reply(id, died(ending, false));
}

std::string EngineProcess::load_kept(const std::optional<std::string>& id, uint32_t key) {
    std::shared_ptr<const recovery::KeptData> kept = launch_.kept->data();
    if (!kept || kept->key != key) return not_kept_reply(id);
    if (pid_.load() <= 0) {
        if (auto failure = start()) return error_reply(id, *failure);
    }
    std::string refusal;
    std::optional<std::string> reply = send_all(kept->pieces, &refusal);
    if (!reply && refusal.empty()) return child_ended(id);
    if (reply) last_load_ = kept->pieces;  // held once: the very pieces the store holds
    // The pieces carry the page's key as their id; the reply goes back under the request's.
    return with_reply_id(reply ? *reply : refusal, id.value_or("null")).value_or(error_reply(id, HostProblem{"replyInvalid", "引擎回复无效", {}}));
}

std::optional<std::string> EngineProcess::send_all(const std::vector<bridge::Body>& frames, std::string* refusal) {
    std::optional<std::string> reply;
    for (const bridge::Body& frame : frames) {
        reply.reset();
        if (write_frame(to_child_, frame.view())) reply = read_frame(from_child_);
        if (!reply) return std::nullopt;
        if (!is_success(*reply)) {
            *refusal = std::move(*reply);
            return std::nullopt;
        }
    }
    return reply;
}

bool EngineProcess::restore_data() {
    if (last_load_.empty()) return true;
    std::string refusal;
    if (send_all(last_load_, &refusal)) return true;
    // A copy the engine refused or died of is not offered again, unless the child was
    // killed on purpose while taking it.
    bool stopped = false;
    {
        std::lock_guard lock(stop_mutex_);
        stopped = stopping_;
    }
    if (!stopped) last_load_.clear();
    return !refusal.empty();
}

std::string busy_reply(const std::optional<std::string>& id) {
    return error_reply(id, HostProblem{"busy", "统计引擎正忙，等待的请求过多，请稍后再试", {}});
}

EngineService::EngineService(Launch launch, QueueLimits limits)
    : process_(std::move(launch)), waiting_(limits.bytes, limits.requests), thread_([this] { loop(); }) {}

EngineService::~EngineService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    process_.stop();
    wake_.notify_all();
    thread_.join();
}

void EngineService::submit(bridge::Body request, Done done) {
    auto place = waiting_.try_reserve(request.view().size());
    if (!place) return done(busy_reply(request_id(request.view())));
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(request), std::move(done), std::move(place)});
    }
    wake_.notify_one();
}

void EngineService::loop() {
    process_.warm_up();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job.place.reset();
        job.done(process_.request(std::move(job.request)));
        // A child that died under its request (stopped or crashed) is replaced at once, with
        // the data restored, so the next request finds the engine ready.
        if (process_.lost_child()) process_.warm_up();
    }
}

}  // namespace nimbra::engine
