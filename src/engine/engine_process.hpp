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
#include "core/engine_framing.hpp"

namespace nimbra::engine {

struct Launch {
    std::string program;                 // absolute path, fixed at build time
    std::vector<std::string> arguments;  // after the program name
    std::string boot_frame;
    std::string missing_reason;  // non-empty: this build cannot start an engine, and why
    size_t max_request = kMaxFrame;  // a larger request is refused without reaching the child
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

    pid_t child_pid() const { return pid_.load(); }

private:
    std::optional<std::string> start();  // the failure text, when the child is not ready
    std::string reap();                  // waits for the child, describes how it ended
    void forget_dead_child();
    std::optional<std::string> restore_data();  // the failure text, when the fresh child died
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
    // own bytes, shared with the body that brought them, never a copy.
    std::optional<bridge::Body> last_load_;
};

// Runs an EngineProcess on its own thread, off the GTK main thread, strictly in order.
class EngineService {
public:
    using Done = std::function<void(std::string reply)>;  // called on the service thread

    explicit EngineService(Launch launch);
    ~EngineService();

    void submit(bridge::Body request, Done done);

private:
    struct Job {
        bridge::Body request;
        Done done;
    };
    void loop();

    EngineProcess process_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nimbra::engine
