// Binary data frames through the host to the real engine child, the recovery copy a fresh
// child gets back, and the child started before any request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "config/config.hpp"
#include "core/engine_framing.hpp"
#include "engine/engine_process.hpp"
#include "lib/embedded.hpp"

using namespace nimbra;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The interface's frame of its fixture data set (11 rows, 5 variables), request id 7.
std::string fixture_frame() {
    std::ifstream file(std::string(NIMBRA_TEST_SOURCE_DIR) + "/ui/engine/fixtures/frame-dataset.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A frame of one numeric column, with `id` as the request's id.
std::string numeric_frame(int id, const std::vector<double>& values) {
    std::string header = json{{"kind", "loadData"}, {"version", 1}, {"rows", values.size()},
                              {"variables", {{{"name", "x"}, {"type", "numeric"}, {"label", ""},
                                              {"valueLabels", json::object()}, {"missingValues", json::array()}}}},
                              {"columns", {{{"encoding", "float64"}}}}}
                             .dump();
    std::string frame = "NBDF";
    for (uint32_t field : {static_cast<uint32_t>(id), static_cast<uint32_t>(header.size()), 0u})
        for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((field >> (8 * i)) & 0xff));
    frame += header;
    frame.resize((frame.size() + 7) & ~size_t{7}, '\0');
    frame.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    return frame;
}

engine::Launch real_engine(const std::string& cache) {
    engine::Launch launch;
    launch.program = config::python_interpreter();
    for (const auto& source : embedded::engine_sources())
        if (source.name == "worker.py") launch.arguments = {"-I", "-c", std::string(source.text)};
    launch.boot_frame = engine::boot_frame(embedded::engine_sources(), cache);
    return launch;
}

json ask(engine::EngineProcess& process, const std::string& body) { return json::parse(process.request(body)); }

// The reply as the child wrote it: a lone surrogate of the data comes back escaped, which
// the host passes on without reading.
std::string frequencies(engine::EngineProcess& process, int id, const char* variable) {
    return process.request(json{{"id", id}, {"kind", "run"}, {"method", "frequencies"},
                                {"params", {{"variables", {variable}}, {"_locale", "en"}}}}
                               .dump());
}

}  // namespace

TEST(EngineFrame, TheIdAndTheKindAreReadFromTheHeaderAlone) {
    std::string frame = numeric_frame(41, std::vector<double>(1000, 2.5));
    EXPECT_TRUE(engine::is_data_frame(frame));
    EXPECT_TRUE(engine::is_data_load(frame));
    EXPECT_EQ(engine::request_id(frame), "41");
    EXPECT_EQ(engine::request_id(fixture_frame()), "7");
    // A frame too short for its prefix, or without an id, gives none: never a read past the end.
    EXPECT_EQ(engine::request_id(frame.substr(0, 15)), std::nullopt);
    EXPECT_EQ(engine::request_id("NBDF"), std::nullopt);
    EXPECT_EQ(engine::request_id(std::string("NBDF\xff\xff\xff\xff", 8) + frame.substr(8)), std::nullopt);
    EXPECT_FALSE(engine::is_data_frame(R"({"id":1,"kind":"run"})"));
}

class RealEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache_ = fs::path(::testing::TempDir()) / ("engine-cache-" + std::to_string(::getpid()));
        fs::remove_all(cache_);
    }
    void TearDown() override { fs::remove_all(cache_); }
    fs::path cache_;
};

TEST_F(RealEngineTest, AFrameCrossesUnchangedAndAFreshChildGetsItBack) {
    engine::EngineProcess process(real_engine(cache_.string()));
    EXPECT_EQ(ask(process, fixture_frame()), json::parse(R"({"id":7,"ok":true,"result":{"n":11,"k":5}})"));
    const std::string texts = frequencies(process, 8, "group");
    EXPECT_NE(texts.find(R"(\ud83d\ude00\ud835\udd18)"), std::string::npos) << texts;  // 😀𝔘
    EXPECT_NE(texts.find(R"(\ud800x)"), std::string::npos) << texts;

    // After a crash the fresh child holds the same data set, from the host's one copy.
    const pid_t first = process.child_pid();
    ::kill(first, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frequencies(process, 8, "group"), texts);
    EXPECT_NE(process.child_pid(), first);

    // A wrong frame is refused with the catalogue sentence; the data set stays, here and
    // in the next fresh child.
    std::string spoiled = fixture_frame();
    spoiled.resize(spoiled.size() - 8);
    json refused = ask(process, spoiled);
    EXPECT_EQ(refused["id"], 7);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "The data set arrived in an invalid form and was not loaded");
    ::kill(process.child_pid(), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frequencies(process, 8, "group"), texts);

    // A later frame replaces the recovery copy.
    EXPECT_EQ(ask(process, numeric_frame(11, {1, 2, 3, 4}))["result"], json::parse(R"({"n":4,"k":1})"));
    ::kill(process.child_pid(), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    json after = json::parse(frequencies(process, 12, "x"));
    EXPECT_EQ(after["ok"], true) << after.dump();
    EXPECT_EQ(after["result"]["n"], 4);
}

TEST_F(RealEngineTest, TheServiceStartsTheChildBeforeAnyRequestAndCompilesIntoTheCache) {
    engine::EngineService service(real_engine(cache_.string()));
    // Nothing is submitted: the child boots on its own and leaves its compiled sources.
    auto compiled = [&] {
        if (!fs::exists(cache_)) return false;
        for (const auto& entry : fs::directory_iterator(cache_))
            if (fs::exists(entry.path() / ".complete")) return true;
        return false;
    };
    for (int waited = 0; waited < 600 && !compiled(); ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(compiled());
}

TEST_F(RealEngineTest, AFrameInPiecesLoadsAndAStoppedRunLeavesAFreshChildWithTheData) {
    engine::EngineProcess process(real_engine(cache_.string()));
    std::vector<double> values(20000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 7);
    const std::string frame = numeric_frame(21, values);
    const size_t size = 16384;
    const uint32_t count = static_cast<uint32_t>((frame.size() + size - 1) / size);
    ASSERT_GT(count, 3u);
    json last;
    for (uint32_t index = 0; index < count; ++index) {
        engine::DataPiece piece{21, index, count, uint64_t{index} * size, frame.size(), 0};
        last = ask(process, engine::data_piece_prefix(piece) + frame.substr(index * size, size));
        EXPECT_EQ(last["ok"], true) << last.dump();
    }
    EXPECT_EQ(last, json::parse(R"({"id":21,"ok":true,"result":{"n":20000,"k":1}})"));
    const std::string counted = frequencies(process, 22, "x");
    ASSERT_EQ(json::parse(counted)["ok"], true) << counted;

    // A long bootstrap stopped in flight: the fresh child has the frame from its pieces.
    std::promise<std::string> reply;
    std::thread running([&] {
        reply.set_value(process.request(json{{"id", 23}, {"kind", "run"}, {"method", "bootstrap"},
                                             {"params", {{"variables", {"x"}}, {"statistic", "median"},
                                                         {"resamples", 20000}, {"_locale", "en"}}}}
                                            .dump()));
    });
    auto answer = reply.get_future();
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) process.stop_request("23");
    running.join();
    EXPECT_EQ(json::parse(answer.get())["stopped"], true);
    process.warm_up();
    EXPECT_EQ(frequencies(process, 24, "x"), std::string(counted).replace(counted.find("22"), 2, "24"));
}
