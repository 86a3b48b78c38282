#include "core/recovery_store.hpp"

#include "core/engine_framing.hpp"

namespace nimbra::recovery {

Result<bool> RecoveryStore::keep_piece(bridge::Body body) {
    auto piece = engine::data_piece(body.view());
    if (!piece) return Error{"not a piece of a data frame"};
    if (piece->total > max_data_)
        return Error{"the data set is larger than " + std::to_string(max_data_ >> 30) + " GiB and is not kept"};
    std::lock_guard lock(mutex_);
    if (piece->index == 0) {
        incoming_ = std::make_unique<KeptData>(KeptData{piece->id, piece->total, {}});
        incoming_bytes_ = 0;
    }
    if (!incoming_ || incoming_->key != piece->id || incoming_->total != piece->total ||
        incoming_->pieces.size() != piece->index || incoming_bytes_ != piece->offset) {
        incoming_.reset();
        return Error{"a piece of the data frame came out of order"};
    }
    incoming_bytes_ += piece->size;
    incoming_->pieces.push_back(std::move(body));
    if (!piece->last()) return false;
    if (incoming_bytes_ != incoming_->total) {
        incoming_.reset();
        return Error{"the data frame's pieces do not add up to its length"};
    }
    data_ = std::move(incoming_);
    if (named_ && ++named_replaced_ >= 2) named_.reset();
    return true;
}

std::optional<std::string> RecoveryStore::keep_record(bridge::Body record) {
    if (record.view().size() > max_record_)
        return "the workspace record is larger than " + std::to_string(max_record_ >> 20) + " MiB and is not kept";
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
    return std::nullopt;
}

std::shared_ptr<const KeptData> RecoveryStore::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::optional<bridge::Body> RecoveryStore::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::shared_ptr<const KeptData> RecoveryStore::name_for_restore() {
    std::lock_guard lock(mutex_);
    named_ = data_;
    named_replaced_ = 0;
    return data_;
}

std::shared_ptr<const KeptData> RecoveryStore::frame_to_read(uint32_t key, size_t index) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<const KeptData> frame = data_ && data_->key == key     ? data_
                                            : named_ && named_->key == key ? named_
                                                                           : nullptr;
    if (!frame || index >= frame->pieces.size()) return nullptr;
    if (frame == named_ && index + 1 == frame->pieces.size()) named_.reset();
    return frame;
}

void RecoveryStore::page_lost() {
    std::lock_guard lock(mutex_);
    if (++lost_pages_ < kLostPagesBeforeDropping) return;
    dropped_ = dropped_ || data_ || record_;
    data_.reset();
    named_.reset();
    incoming_.reset();
    record_.reset();
}

void RecoveryStore::page_settled() {
    std::lock_guard lock(mutex_);
    lost_pages_ = 0;
    dropped_ = false;
}

PageState RecoveryStore::page_state() const {
    std::lock_guard lock(mutex_);
    return {lost_pages_ > 0, dropped_};
}

}  // namespace nimbra::recovery
