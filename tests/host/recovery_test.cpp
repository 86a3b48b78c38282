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
