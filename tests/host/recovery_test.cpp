// What the page keeps in the host for its own recovery: the data frame committed only
// whole, the record, the bounds and the count of lost pages.
#include <gtest/gtest.h>

#include "core/bridge.hpp"
#include "core/engine_framing.hpp"
#include "core/recovery_store.hpp"

using namespace nimbra;

namespace {

bridge::Body piece(uint32_t key, uint32_t index, uint32_t count, uint64_t offset, uint64_t total, const std::string& bytes) {
    return bridge::Body::copy_of(engine::data_piece_prefix({key, index, count, offset, total, 0}) + bytes);
}

std::string kept_bytes(const recovery::RecoveryStore& store) {
    std::string out;
    if (auto data = store.data())
        for (const auto& body : data->pieces) out += std::string(body.view().substr(engine::kDataPiecePrefix));
    return out;
}

}  // namespace

TEST(RecoveryStore, AFrameReplacesTheKeptOneOnlyWhenItsLastPieceHasCome) {
    recovery::RecoveryStore store;
    EXPECT_EQ(store.data(), nullptr);
    ASSERT_TRUE(store.keep_piece(piece(5, 0, 2, 0, 6, "abc")));
    EXPECT_FALSE(store.keep_piece(piece(5, 0, 2, 0, 6, "abc")).value());  // a piece 0 starts again
    EXPECT_EQ(store.data(), nullptr);  // nothing whole yet
    ASSERT_TRUE(store.keep_piece(piece(5, 1, 2, 3, 6, "def")).value());
    EXPECT_EQ(store.data()->key, 5u);
    EXPECT_EQ(kept_bytes(store), "abcdef");

    // A newer frame that goes wrong on the way leaves the kept one as it was.
    struct Case {
        const char* what;
        std::vector<bridge::Body> pieces;
    } wrong[] = {
        {"a piece skipped", {piece(6, 0, 3, 0, 3, "a"), piece(6, 2, 3, 2, 3, "c")}},
        {"a piece of another frame", {piece(6, 0, 2, 0, 2, "a"), piece(7, 1, 2, 1, 2, "b")}},
        {"an offset that does not follow", {piece(6, 0, 2, 0, 4, "a"), piece(6, 1, 2, 2, 4, "cd")}},
        {"pieces short of the frame", {piece(6, 0, 2, 0, 4, "a"), piece(6, 1, 2, 1, 4, "b")}},
        {"a piece with no frame begun", {piece(6, 1, 2, 1, 2, "b")}},
        {"not a piece at all", {bridge::Body::copy_of(R"({"kind":"loadData"})")}},
    };
    for (const auto& c : wrong) {
        bool refused = false;
        for (const auto& body : c.pieces) refused = !store.keep_piece(body) || refused;
        EXPECT_TRUE(refused) << c.what;
        EXPECT_EQ(kept_bytes(store), "abcdef") << c.what;
    }
}

TEST(RecoveryStore, BoundsAndLostPages) {
    recovery::RecoveryStore store(8, 4);
    auto too_large = store.keep_piece(piece(1, 0, 1, 0, 9, "123456789"));
    ASSERT_FALSE(too_large);
    EXPECT_NE(too_large.error().find("not kept"), std::string::npos);
    ASSERT_TRUE(store.keep_piece(piece(1, 0, 1, 0, 8, "12345678")).value());
    EXPECT_TRUE(store.keep_record(bridge::Body::copy_of("{}")) == std::nullopt);
    EXPECT_TRUE(store.keep_record(bridge::Body::copy_of("{\"a\":1}")).has_value());  // past its bound
    EXPECT_EQ(store.record()->view(), "{}");

    // Two lost pages keep everything for the page to come back with; a third in a row,
    // with no page settled between, drops it: the page would only come back to die again.
    EXPECT_EQ(store.page_state().lost, false);
    store.page_lost();
    store.page_lost();
    EXPECT_TRUE(store.page_state().lost);
    EXPECT_NE(store.data(), nullptr);
    store.page_settled();
    EXPECT_FALSE(store.page_state().lost);
    for (int i = 0; i < recovery::kLostPagesBeforeDropping; ++i) store.page_lost();
    EXPECT_EQ(store.data(), nullptr);
    EXPECT_FALSE(store.record());
    EXPECT_TRUE(store.page_state().dropped);
    store.page_settled();
    EXPECT_FALSE(store.page_state().dropped);
}

TEST(RecoveryStore, ARecordAndAFrameAreKeptUpToTheirCapsExactly) {
    const size_t record_cap = 64;
    const uint64_t data_cap = 48;
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{record_cap - 1, true}, {record_cap, true}, {record_cap + 1, false}};
    for (const auto& c : cases) {
        recovery::RecoveryStore store(data_cap, record_cap);
        EXPECT_EQ(store.keep_record(bridge::Body::copy_of(std::string(c.size, 'r'))) == std::nullopt, c.kept) << c.size;
        EXPECT_EQ(store.record().has_value(), c.kept) << c.size;
    }
    Case frames[] = {{data_cap - 1, true}, {data_cap, true}, {data_cap + 1, false}};
    for (const auto& c : frames) {
        recovery::RecoveryStore store(data_cap, record_cap);
        auto kept = store.keep_piece(piece(1, 0, 1, 0, c.size, std::string(c.size, 'd')));
        EXPECT_EQ(static_cast<bool>(kept), c.kept) << c.size;
        EXPECT_EQ(store.data() != nullptr, c.kept) << c.size;
    }
}

TEST(RecoveryStore, AFrameNamedToARestoringPageStaysUntilReadOrReplacedTwice) {
    auto keep = [](recovery::RecoveryStore& store, uint32_t key) {
        ASSERT_FALSE(store.keep_piece(piece(key, 0, 2, 0, 2, "a")).value());
        ASSERT_TRUE(store.keep_piece(piece(key, 1, 2, 1, 2, "b")).value());
    };
    struct Case {
        const char* what;
        int newer;           // frames completed after the page was told of frame 1
        bool readable;       // frame 1's pieces can still be read
    } cases[] = {
        {"none newer", 0, true},
        {"one newer", 1, true},
        {"two newer", 2, false},
    };
    for (const auto& c : cases) {
        recovery::RecoveryStore store;
        keep(store, 1);
        ASSERT_EQ(store.name_for_restore()->key, 1u);
        for (int i = 0; i < c.newer; ++i) keep(store, static_cast<uint32_t>(2 + i));
        EXPECT_EQ(store.frame_to_read(1, 0) != nullptr, c.readable) << c.what;
        EXPECT_EQ(store.frame_to_read(1, 1) != nullptr, c.readable) << c.what;
        EXPECT_EQ(store.frame_to_read(1, 2), nullptr) << c.what;  // no such piece
        // Read to its last piece, a frame replaced meanwhile is let go; the kept one stays.
        EXPECT_EQ(store.frame_to_read(1, 0) != nullptr, c.newer == 0) << c.what;
        if (c.newer > 0) {
            EXPECT_EQ(store.frame_to_read(static_cast<uint32_t>(1 + c.newer), 1)->key, 1u + c.newer);
        }
    }

    // A frame never named is not kept past its replacement.
    recovery::RecoveryStore store;
    keep(store, 1);
    keep(store, 2);
    EXPECT_EQ(store.frame_to_read(1, 0), nullptr);
    // Nor past the third lost page, which drops everything.
    store.name_for_restore();
    keep(store, 3);
    for (int i = 0; i < recovery::kLostPagesBeforeDropping; ++i) store.page_lost();
    EXPECT_EQ(store.frame_to_read(2, 0), nullptr);
}
