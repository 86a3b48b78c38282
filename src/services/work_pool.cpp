#include "services/work_pool.hpp"

namespace nimbra::services {

WorkPool::WorkPool(size_t threads, size_t byte_budget) : budget_(std::make_shared<Budget>()) {
    budget_->limit = byte_budget;
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    {
        std::lock_guard lock(budget_->mutex);
        budget_->stopping = true;
    }
    wake_.notify_all();
    budget_->freed.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkPool::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkPool::loop() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}

WorkPool::Lease WorkPool::reserve(size_t bytes) {
    std::shared_ptr<Budget> budget = budget_;
    {
        std::unique_lock lock(budget->mutex);
        budget->freed.wait(lock, [&] {
            return budget->stopping || budget->held == 0 || budget->held + bytes <= budget->limit;
        });
        budget->held += bytes;
        if (budget->held > budget->peak) budget->peak = budget->held;
    }
    return Lease(static_cast<const void*>(budget.get()), [budget, bytes](const void*) {
        {
            std::lock_guard lock(budget->mutex);
            budget->held -= bytes;
        }
        budget->freed.notify_all();
    });
}

size_t WorkPool::bytes_in_flight() const {
    std::lock_guard lock(budget_->mutex);
    return budget_->held;
}

size_t WorkPool::peak_bytes_in_flight() const {
    std::lock_guard lock(budget_->mutex);
    return budget_->peak;
}

}  // namespace nimbra::services
