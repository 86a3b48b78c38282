#include "core/byte_budget.hpp"

namespace nimbra::bridge {

ByteBudget::ByteBudget(size_t bytes, size_t count) : state_(std::make_shared<State>()) {
    state_->byte_limit = bytes;
    state_->count_limit = count;
}

ByteBudget::Lease ByteBudget::try_reserve(size_t bytes) {
    std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        // Compared as what is left, so a huge request cannot wrap the sum round.
        if (state->count >= state->count_limit || bytes > state->byte_limit - state->bytes) return nullptr;
        state->bytes += bytes;
        ++state->count;
    }
    return Lease(static_cast<const void*>(state.get()), [state, bytes](const void*) {
        std::lock_guard lock(state->mutex);
        state->bytes -= bytes;
        --state->count;
    });
}

size_t ByteBudget::bytes_held() const {
    std::lock_guard lock(state_->mutex);
    return state_->bytes;
}

}  // namespace nimbra::bridge
