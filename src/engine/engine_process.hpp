#pragma once
// Supervision of the engine child: started ahead of the first request by the service (or by
// that request), booted with the engine's sources, fed one request at a time, and replaced
// by a fresh child after it dies.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/bridge.hpp"
#include "core/byte_budget.hpp"
#include "core/engine_framing.hpp"
#include "core/recovery_store.hpp"

namespace nimbra::engine {

// How a child ended, for the page's sentence and in Chinese for standard error.
struct Ending {
    std::string how;
    std::string code;    // the exit status, when it exited
    std::string signal;  // "SIGKILL", when a signal ended it
};

struct Launch {
    std::string program;                 // absolute path, fixed at build time
    std::vector<std::string> arguments;  // after the program name
    std::string boot_frame;
    std::string missing_reason;  // non-empty: this build cannot start an engine, and why
    size_t max_request = kMaxFrame;  // a larger request is refused without reaching the child
    uint64_t max_data_frame = kMaxDataFrame;  // and a piece announcing a larger whole frame
    // Where the page keeps its workspace's frame: {"kind":"loadKept","key":K} loads it
    // from there, so that frame crosses from the page once and is held once.
    const recovery::RecoveryStore* kept = nullptr;
};

class EngineProcess {
public:
    explicit EngineProcess(Launch launch);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Blocking, from one thread at a time. Answers the JSON to give the page: the child's
    // reply as it came, "null" for a request without reply, or an error reply of the host.
    std::string request(bridge::Body request);
    std::string request(std::string_view request_json) { return request(bridge::Body::copy_of(request_json)); }

    // Starts the child now unless one runs, so its imports overlap with the page's start;
    // a failure is kept for nobody: the next request tries again and reports it.
    void warm_up();

    // From any thread: kills the child, so that a request in flight ends with an error.
    void stop();

    // From any thread: the request with this id (JSON text, "7") ends with a stopped reply,
    // the child in flight with it; one that has not come yet is answered so when it comes.
    void stop_request(const std::string& id);

    // Whether the last request's child died under it (stopped or crashed), so that a fresh
    // one should be started with the data restored before the next request asks.
    bool lost_child() const { return lost_child_; }

    pid_t child_pid() const { return pid_.load(); }

private:
    std::optional<HostProblem> start();  // what failed, when the child is not ready
    Ending reap();                       // waits for the child, describes how it ended
    void forget_dead_child();
    // Sends the last accepted load to a fresh child; false when the child died of it.
    bool restore_data();
    // Writes each frame and reads its reply: the last reply, or nullopt when the child died
    // or a reply reported failure (which is then in `refusal`).
    std::optional<std::string> send_all(const std::vector<bridge::Body>& frames, std::string* refusal);
    std::string load_kept(const std::optional<std::string>& id, uint32_t key);
    std::string child_ended(const std::optional<std::string>& id);
    void close_pipes();
    void remove_private_folder();

    Launch launch_;
    std::atomic<pid_t> pid_{-1};
    int to_child_ = -1;
    int from_child_ = -1;
    // The child's temporary folder (its TMPDIR), made by the host so that the host can
    // remove it whatever way the child ends.
    std::string private_folder_;
    // The last data load the engine accepted, sent again to a fresh child so that the
    // data set the interface believes loaded survives a crash of the engine: the request's
    // own bytes (all its pieces), shared with the bodies that brought them, never a copy.
    std::vector<bridge::Body> last_load_;
    std::vector<bridge::Body> pieces_;  // of the frame now crossing, until its last piece
    bool lost_child_ = false;

    std::mutex stop_mutex_;
    std::optional<std::string> in_flight_;   // the id of the request the child has now
    std::optional<std::string> stop_wanted_;
    bool stopping_ = false;                  // the child was killed to stop its request
};

// The requests that may wait behind the one the engine has: beyond either bound a request
// gets a busy reply at once instead of holding its bytes in the queue.
struct QueueLimits {
    size_t requests = 64;
    size_t bytes = bridge::kMaxRequestBody;
};

// The reply to a request the queue has no room for.
std::string busy_reply(const std::optional<std::string>& id);

// Runs an EngineProcess on its own thread, off the GTK main thread, strictly in order.
class EngineService {
public:
    using Done = std::function<void(std::string reply)>;  // on the service thread, or at once when busy

    explicit EngineService(Launch launch, QueueLimits limits = {});
    ~EngineService();

    void submit(bridge::Body request, Done done);
    void stop_request(const std::string& id) { process_.stop_request(id); }

private:
    struct Job {
        bridge::Body request;
        Done done;
        bridge::ByteBudget::Lease place;  // in the queue, until the engine takes the job
    };
    void loop();

    EngineProcess process_;
    bridge::ByteBudget waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nimbra::engine
