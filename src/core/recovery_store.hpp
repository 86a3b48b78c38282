#pragma once
// What the page keeps in the host so that it can come back as it was when its web process
// ends unexpectedly: the workspace's data frame (as the pieces that brought it) and one
// record of the rest (results, filter, split, weight, logs). Memory only, never written to
// disk, bounded, and replaced as a whole; a frame half received never replaces the kept one.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "core/result.hpp"

namespace nimbra::recovery {

inline constexpr uint64_t kMaxKeptData = uint64_t{8} << 30;
inline constexpr size_t kMaxKeptRecord = size_t{256} << 20;
// Unexpected ends with no page settled in between, after which the kept state is dropped:
// a page that dies while coming back would otherwise come back to die again.
inline constexpr int kLostPagesBeforeDropping = 3;

// A data frame the page kept, as the pieces (data_piece) that brought it, in order.
struct KeptData {
    uint32_t key = 0;  // the pieces' request id, chosen by the page
    uint64_t total = 0;
    std::vector<bridge::Body> pieces;
};

struct PageState {
    bool lost = false;     // the page's process ended unexpectedly since a page last settled
    bool dropped = false;  // and what was kept went with it
};

// Thread-safe: the page's commands arrive on the main thread, the engine reads the data.
class RecoveryStore {
public:
    explicit RecoveryStore(uint64_t max_data = kMaxKeptData, size_t max_record = kMaxKeptRecord)
        : max_data_(max_data), max_record_(max_record) {}

    // One piece of the workspace's frame, in order; true when it completed the frame, which
    // then replaces the kept one. A piece 0 starts a new frame.
    Result<bool> keep_piece(bridge::Body piece);
    std::optional<std::string> keep_record(bridge::Body record);  // the failure text

    std::shared_ptr<const KeptData> data() const;
    std::optional<bridge::Body> record() const;
    size_t max_record() const { return max_record_; }

    // The kept frame, named to a restoring page: it stays readable by its key until its last
    // piece is read or two newer frames have replaced it, so a frame completing between the
    // page's questions does not take away the one it was told of.
    std::shared_ptr<const KeptData> name_for_restore();
    // The frame of this key, kept or named; the last piece's read lets a named frame go.
    std::shared_ptr<const KeptData> frame_to_read(uint32_t key, size_t index);

    void page_lost();
    void page_settled();
    PageState page_state() const;

private:
    const uint64_t max_data_;
    const size_t max_record_;
    mutable std::mutex mutex_;
    std::shared_ptr<const KeptData> data_;
    std::shared_ptr<const KeptData> named_;
    int named_replaced_ = 0;
    std::unique_ptr<KeptData> incoming_;
    uint64_t incoming_bytes_ = 0;
    std::optional<bridge::Body> record_;
    int lost_pages_ = 0;
    bool dropped_ = false;
};

}  // namespace nimbra::recovery
