#pragma once
// A bound on what may be held at once, in bytes and in count: a request that would not
// fit is refused at once (a busy reply) instead of waiting or filling memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nimbra::bridge {

class ByteBudget {
public:
    // Held while the bytes live; dropping the last copy returns them (from any thread).
    using Lease = std::shared_ptr<const void>;

    explicit ByteBudget(size_t bytes, size_t count = SIZE_MAX);

    // A lease on `bytes`, counted as one, or null when either bound would be passed.
    Lease try_reserve(size_t bytes);

    size_t bytes_held() const;
    size_t byte_limit() const { return state_->byte_limit; }

private:
    struct State {
        mutable std::mutex mutex;
        size_t byte_limit = 0;
        size_t count_limit = 0;
        size_t bytes = 0;
        size_t count = 0;
    };
    std::shared_ptr<State> state_;  // shared with the leases, which may outlive the budget
};

}  // namespace nimbra::bridge
