#pragma once
// A few threads for the file services, and a budget of bytes that their replies may hold
// at once: a burst of reads queues behind the budget instead of filling memory.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbra::services {

class WorkPool {
public:
    // Held while the reserved bytes live; dropping the last copy returns them to the budget.
    using Lease = std::shared_ptr<const void>;

    WorkPool(size_t threads, size_t byte_budget);
    ~WorkPool();  // work not yet started is dropped; work running finishes first
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void post(std::function<void()> work);

    // From a pool thread: waits until `bytes` fit in the budget. Bytes beyond the whole
    // budget are let through once nothing else is held, so no request waits for ever.
    Lease reserve(size_t bytes);

    size_t bytes_in_flight() const;
    size_t peak_bytes_in_flight() const;

private:
    struct Budget {
        std::mutex mutex;
        std::condition_variable freed;
        size_t limit = 0;
        size_t held = 0;
        size_t peak = 0;
        bool stopping = false;
    };
    void loop();

    std::shared_ptr<Budget> budget_;  // shared with the leases, which may outlive the pool
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace nimbra::services
