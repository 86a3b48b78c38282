// What the page keeps in the host for its own recovery: the data frame committed only
// whole, the record, the bounds, the count of lost pages, and the commands that serve it.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "core/bridge.hpp"
#include "core/engine_framing.hpp"
#include "core/recovery_store.hpp"
#include "services/services.hpp"

using namespace nimbra;
using json = nlohmann::json;

namespace {

bridge::Body piece(uint32_t key, uint32_t index, uint32_t count, uint64_t offset, uint64_t total, const std::string& bytes) {
    return bridge::Body::copy_of(engine::data_piece_prefix({key, index, count, offset, total, 0}) + bytes);
}

// The recovery service never calls on the desktop.
class NoDesktop : public platform::Desktop {
public:
    void choose_files(const platform::FileDialogRequest&, Chosen chosen) override { chosen(std::nullopt); }
    void show_message(const std::string&, const std::string&, Done done) override { done(std::nullopt); }
    void open_url(const std::string&, Done done) override { done(std::nullopt); }
    void read_clipboard_text(Text text) override { text(std::nullopt); }
};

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

class RecoveryServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& set = config::permission_set();
        scope_ = std::make_unique<permissions::FsScope>(set.fs_allow, set.fs_deny, permissions::PathVariables{});
        router_ = std::make_unique<bridge::Router>(set);
        host_ = std::make_unique<services::ServiceHost>(services::ServiceHost{*router_, *scope_, set, desktop_});
        services::register_recovery(*host_, store_);
    }

    bridge::Reply call(const std::string& command, const std::string& body, permissions::Caller caller = {"main", true}) {
        std::promise<bridge::Reply> reply;
        router_->dispatch({command, bridge::Body::copy_of(body), {}, caller},
                          [&reply](bridge::Reply r) { reply.set_value(std::move(r)); });
        return reply.get_future().get();
    }

    recovery::RecoveryStore store_;
    NoDesktop desktop_;
    std::unique_ptr<permissions::FsScope> scope_;
    std::unique_ptr<bridge::Router> router_;
    std::unique_ptr<services::ServiceHost> host_;
};

TEST_F(RecoveryServiceTest, WhatThePageKeepsComesBackPieceByPiece) {
    EXPECT_EQ(json::parse(call("plugin:recovery|restore", "{}").body),
              (json{{"lost", false}, {"dropped", false}, {"record", false}, {"data", nullptr}}));
    EXPECT_EQ(call("plugin:recovery|restore_record", "{}").body, "null");

    const std::string frame = "数据帧的字节";
    const size_t half = frame.size() / 2;
    auto first = call("plugin:recovery|keep_data", engine::data_piece_prefix({9, 0, 2, 0, frame.size(), 0}) + frame.substr(0, half));
    EXPECT_EQ(json::parse(first.body), (json{{"complete", false}}));
    auto second = call("plugin:recovery|keep_data", engine::data_piece_prefix({9, 1, 2, half, frame.size(), 0}) + frame.substr(half));
    EXPECT_EQ(json::parse(second.body), (json{{"complete", true}}));
    EXPECT_EQ(call("plugin:recovery|keep_data", "not a piece").status, 400);
    EXPECT_EQ(call("plugin:recovery|keep_record", R"({"version":1,"results":[]})").status, 200);

    store_.page_lost();
    json answer = json::parse(call("plugin:recovery|restore", "{}").body);
    EXPECT_EQ(answer, (json{{"lost", true}, {"dropped", false}, {"record", true},
                            {"data", {{"key", 9}, {"pieces", 2}, {"total", frame.size()}}}}));
    std::string back;
    for (int index = 0; index < 2; ++index) {
        auto reply = call("plugin:recovery|restore_data", json{{"key", 9}, {"index", index}}.dump());
        EXPECT_EQ(reply.content_type, "application/octet-stream");
        back += reply.body;
    }
    EXPECT_EQ(back, frame);
    for (const char* wrong : {R"({"key":8,"index":0})", R"({"key":9,"index":2})", R"({"key":9})", "[]"})
        EXPECT_EQ(call("plugin:recovery|restore_data", wrong).status, 404) << wrong;
    EXPECT_EQ(call("plugin:recovery|restore_record", "{}").body, R"({"version":1,"results":[]})");
    call("plugin:recovery|settled", "{}");
    EXPECT_FALSE(store_.page_state().lost);

    // Only the main window's own page reaches any of it.
    EXPECT_EQ(call("plugin:recovery|restore", "{}", {"main", false}).status, 403);
    EXPECT_EQ(call("plugin:recovery|keep_record", "{}", {"", true}).status, 403);
}
