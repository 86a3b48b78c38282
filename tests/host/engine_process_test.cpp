// Framing and supervision of the engine child, against tests/host/fake_engine.py.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <numeric>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/config.hpp"
#include "core/engine_framing.hpp"
#include "engine/engine_process.hpp"

using namespace nimbra;
namespace fs = std::filesystem;
using json = nlohmann::json;

// The first byte on the wire is the most significant one, and frame_length must undo frame_header
// exactly, since both ends find the end of a body by this number alone.
TEST(EngineFraming, LengthIsFourBytesBigEndian) {
    auto header = engine::frame_header(0x01020304u);
    EXPECT_EQ(header, (std::array<unsigned char, 4>{1, 2, 3, 4}));
    EXPECT_EQ(engine::frame_length(header), 0x01020304u);
    // 300 is 0x012C, so its header is 0, 0, 1, 44. A reader that took the bytes in the opposite
    // order would get 738263040 from it.
    EXPECT_EQ(engine::frame_length(engine::frame_header(300)), 300u);
}

// The reader has to step over nested values whole. In the second case params holds an id of 99
// before the real one, and the answer must still be 12. A body whose top level is an array has no
// id, even when an object inside it does.
TEST(EngineFraming, RequestIdIsReadFromTheTopLevelOnly) {
    struct Case {
        std::string body;
        std::optional<std::string> id;
    } cases[] = {
        {R"({"id":7,"kind":"init"})", "7"},
        {R"({"kind":"run","params":{"id":99},"id":12})", "12"},
        {R"({"payload":{"rows":[[1,{"id":5}]]},"kind":"loadData","id":3})", "3"},
        {R"({"kind":"init"})", std::nullopt},
        {R"([{"id":1}])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::request_id(c.body), c.id) << c.body;
    // The body after the id is never read: a broken tail does not matter.
    EXPECT_EQ(engine::request_id(R"({"id":4,"payload":)" + std::string(1000, '[')), "4");
}

TEST(EngineFraming, RepliesAndMarkers) {
    // The id is handed over as text but stands in the reply as the number 5. The message holds a
    // line break and quotation marks, so the parse succeeds only if they were escaped.
    json reply = json::parse(engine::error_reply("5", "引擎进程意外退出（信号 9 SIGKILL）\n\"x\""));
    EXPECT_EQ(reply, (json{{"id", 5}, {"ok", false}, {"error", "引擎进程意外退出（信号 9 SIGKILL）\n\"x\""}}));
    // Without a known id the reply still carries the field, as JSON null, so it keeps the same
    // shape.
    EXPECT_EQ(json::parse(engine::error_reply(std::nullopt, "e"))["id"], nullptr);
    EXPECT_TRUE(engine::is_no_reply(R"({"id":3,"noReply":true})"));
    // As with the id, only a top-level noReply counts. One inside result is ordinary data and must
    // not silence a real reply.
    EXPECT_FALSE(engine::is_no_reply(R"({"id":3,"ok":true,"result":{"noReply":true}})"));
    EXPECT_FALSE(engine::is_no_reply(R"({"id":3,"noReply":false})"));

    // The boot frame carries the sources as one object from file name to text. The quotes and line
    // breaks in the Python text must survive the escaping, which the comparison after parsing
    // shows.
    const engine::SourceFile sources[] = {{"engine.py", "import i18n\n"}, {"i18n.py", "MESSAGES = {'zh': {}}\n"}};
    EXPECT_EQ(json::parse(engine::boot_frame(sources)),
              (json{{"kind", "boot"}, {"sources", {{"engine.py", "import i18n\n"}, {"i18n.py", "MESSAGES = {'zh': {}}\n"}}}}));
    EXPECT_TRUE(engine::parse_boot_answer(R"({"kind":"boot","ok":true})").ok);
    EXPECT_EQ(engine::parse_boot_answer(R"({"kind":"boot","ok":false,"error":"Traceback"})").error, "Traceback");
    // An ok of true is not enough: the answer must also be of kind boot, so an ordinary reply read
    // at that moment does not pass for a finished boot.
    EXPECT_FALSE(engine::parse_boot_answer(R"({"id":1,"ok":true})").ok);
}

// Each test gets a folder of its own, whose path is also an argument of the fake child. The two
// talk through files in it: flags and a ready-made boot answer go to the child, and marks come
// back.
class EngineProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run side by side apart. Tests in one program
        // share the name, which is why the folder is emptied before use and removed afterwards.
        folder_ = fs::path(::testing::TempDir()) / ("engine-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const engine::SourceFile sources[] = {{"engine.py", "x = 1\n"}};
        // Launch is filled by position: program, arguments, boot frame, then the text used in
        // AMissingInterpreterOrWorkerIsAnErrorReply. Tests change further fields such as
        // max_request or kept before they build a process from it.
        launch_ = {config::python_interpreter(), {"-I", NIMBRA_TEST_FAKE_ENGINE, folder_.string()},
                   engine::boot_frame(sources), {}};
    }
    void TearDown() override { fs::remove_all(folder_); }
    void flag(const char* name) { std::ofstream(folder_ / name) << ""; }

    // A reply that is not JSON makes the parse throw, which fails the test. Tests that expect such
    // a reply, or send bytes that are not JSON, call request() directly.
    static json ask(engine::EngineProcess& process, const json& request) {
        return json::parse(process.request(request.dump()));
    }

    fs::path folder_;
    engine::Launch launch_;
};

TEST_F(EngineProcessTest, StartsOnFirstRequestAndRelaysFramesUnchanged) {
    engine::EngineProcess process(launch_);
    // A process id of -1 means that no child is running. Constructing the object does not start
    // one.
    EXPECT_EQ(process.child_pid(), -1);  // nothing runs before the first request

    json first = ask(process, {{"id", 1}, {"kind", "echo"}});
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["ok"], true);
    pid_t pid = process.child_pid();
    EXPECT_GT(pid, 0);

    // A large body with multi-byte text crosses both ways intact (a data load is this shape).
    std::string big(6 * 1024 * 1024, 'x');
    // At 6 MiB the frame is far larger than what one read or write on a pipe moves, so both sides
    // must carry on after partial transfers for the echo to match.
    json request = {{"id", 2}, {"kind", "echo"}, {"payload", {{"text", "中文 " + big}}}};
    json echoed = ask(process, request);
    EXPECT_EQ(echoed["result"]["echo"], request);
    EXPECT_EQ(echoed["result"]["pid"], pid);  // the same child serves every request

    // A request that the child leaves without a reply still returns, with the JSON text null, so
    // the caller neither blocks nor has to parse an empty string.
    EXPECT_EQ(process.request(R"({"id":3,"kind":"silent"})"), "null");
}

// The request that finds the child dying is answered with an error and not tried again. The one
// after it starts a new child. Each death is reported twice: as a sentence in error, and as a key
// with its values in host.
TEST_F(EngineProcessTest, ADeadChildAnswersTheRequestInFlightAndIsReplaced) {
    engine::EngineProcess process(launch_);
    pid_t first_pid = ask(process, {{"id", 1}, {"kind", "echo"}})["result"]["pid"];

    struct Case {
        const char* kind;
        const char* how;
        json host;  // what the page says in its own language
    } cases[] = {{"crash", "信号 9", {{"key", "endedBySignal"}, {"signal", "SIGKILL"}}},
                 {"exit", "退出码 3", {{"key", "endedWithCode"}, {"code", "3"}}}};
    for (const auto& c : cases) {
        json reply = ask(process, {{"id", 10}, {"kind", c.kind}});
        EXPECT_EQ(reply["id"], 10);
        EXPECT_EQ(reply["ok"], false);
        std::string error = reply["error"];
        // With a start position of 0, rfind can match only at the very beginning, so this tests a
        // prefix. The part after the bracket differs by case and is looked for separately.
        EXPECT_EQ(error.rfind("引擎进程意外退出（", 0), 0u) << error;
        EXPECT_NE(error.find(c.how), std::string::npos) << error;
        EXPECT_EQ(reply["host"], c.host);

        json next = ask(process, {{"id", 11}, {"kind", "echo"}});
        EXPECT_EQ(next["ok"], true) << next.dump();
        EXPECT_NE(next["result"]["pid"], first_pid);
        // Each round compares against the child just before it, so the second case proves a
        // replacement of its own and not merely that the first child is gone.
        first_pid = next["result"]["pid"];
    }

    // Killed from outside while idle (as by the out-of-memory killer): the next request still works.
    ::kill(process.child_pid(), SIGKILL);
    // A signal is delivered asynchronously. The pause lets the child be dead before the next
    // request, so that the request meets an idle loss and not a death in flight, which would be
    // answered with an error.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    json after = ask(process, {{"id", 12}, {"kind", "echo"}});
    EXPECT_EQ(after["ok"], true) << after.dump();
    EXPECT_NE(after["result"]["pid"], first_pid);
}

// The host keeps the last load that was answered with ok and sends it to each fresh child before
// that child serves a request. The held request asks the child what it has, so a match after a
// crash can only come from the host's copy.
TEST_F(EngineProcessTest, AFreshChildGetsTheLastAcceptedDataLoadBack) {
    engine::EngineProcess process(launch_);
    auto held = [&](int id) { return ask(process, {{"id", id}, {"kind", "held"}})["result"]["held"]; };
    auto crash = [&] { EXPECT_EQ(ask(process, {{"id", 99}, {"kind", "crash"}})["ok"], false); };

    json first = {{"columns", {"a"}}, {"text", "中文"}};
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "loadData"}, {"payload", first}})["ok"], true);
    crash();
    EXPECT_EQ(held(2), first);  // the run after a crash sees the data the interface loaded
    crash();
    EXPECT_EQ(held(3), first);  // and again after a second crash

    // A refused load keeps the earlier data set, in the engine and in a fresh child alike.
    EXPECT_EQ(ask(process, {{"id", 4}, {"kind", "loadData"}, {"payload", {{"bad", true}}}})["ok"], false);
    // The running fake child answers null after its refusal, yet the fresh child after the crash
    // answers the first load. The host's copy is therefore replaced by accepted loads alone and
    // does not follow what the child reports.
    EXPECT_EQ(held(5), nullptr);
    crash();
    EXPECT_EQ(held(6), first);

    // A load that kills the child is never sent again: the fresh child gets the one before.
    json second = {{"columns", {"b"}}};
    // This load is accepted and so becomes the copy. The next one kills the child before any ok,
    // which leaves the copy at the second data set.
    ASSERT_EQ(ask(process, {{"id", 7}, {"kind", "loadData"}, {"payload", second}})["ok"], true);
    EXPECT_EQ(ask(process, {{"id", 8}, {"kind", "loadData"}, {"payload", {{"crash", true}}}})["ok"], false);
    EXPECT_EQ(held(9), second);
}

// Both readers stop once they have their answer. The thousand open brackets are not valid JSON, so
// a full parse of the first body would fail, and a large load would cost a full parse for one
// word.
TEST(EngineFraming, DataLoadsAndSuccessAreReadFromTheHead) {
    EXPECT_TRUE(engine::is_data_load(R"({"id":1,"kind":"loadData","payload":)" + std::string(1000, '[')));
    EXPECT_FALSE(engine::is_data_load(R"({"id":1,"kind":"run","params":{"kind":"loadData"}})"));
    EXPECT_TRUE(engine::is_success(R"({"id":1,"ok":true,"result":{}})"));
    EXPECT_FALSE(engine::is_success(R"({"id":1,"ok":false,"error":"x","result":{"ok":true}})"));
    // The text null is what a silent request returns. It does not count as success, so a load
    // answered that way is not taken as accepted.
    EXPECT_FALSE(engine::is_success("null"));
}

TEST_F(EngineProcessTest, AFailedBootAnswersItsErrorAndCachesNothing) {
    flag("fail-boot");
    engine::EngineProcess process(launch_);
    // The kind is one that the child is not expected to know. Getting the boot error back, and not
    // a complaint about the kind, shows that the request was not passed on.
    json failed = ask(process, {{"id", 1}, {"kind", "unknown-kind"}});
    EXPECT_EQ(failed, (json{{"id", 1}, {"ok", false}, {"error", "Traceback (most recent call last):\nImportError: boom"},
                            {"host", {{"key", "bootFailed"}}}}));
    // A child whose boot failed is not kept, and the failure is not remembered: the flag holds for
    // one boot, and the next request succeeds with the same object.
    EXPECT_EQ(process.child_pid(), -1);
    EXPECT_EQ(ask(process, {{"id", 2}, {"kind", "echo"}})["ok"], true);  // the next request boots again

    flag("die-at-boot");
    engine::EngineProcess dying(launch_);
    json died = ask(dying, {{"id", 3}, {"kind", "echo"}});
    EXPECT_EQ(died["ok"], false);
    EXPECT_NE(died["error"].get<std::string>().find("退出码 7"), std::string::npos) << died.dump();
    // Death during the boot has its own key, startEndedWithCode, while a child that ends in a
    // request gives endedWithCode. The code is text in both.
    EXPECT_EQ(died["host"], (json{{"key", "startEndedWithCode"}, {"code", "7"}}));
}

TEST_F(EngineProcessTest, ABootThatMissesALibraryNamesIt) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a child can read it.
    std::ofstream(folder_ / "boot-answer") << R"({"kind":"boot","ok":false,"error":"统计引擎无法启动","library":"scipy"})";
    engine::EngineProcess process(launch_);
    json failed = ask(process, {{"id", 1}, {"kind", "init"}});
    EXPECT_EQ(failed["error"], "统计引擎无法启动");
    // A library name in the boot answer selects missingLibrary and travels along as a value. The
    // same failed boot without one is reported as bootFailed.
    EXPECT_EQ(failed["host"], (json{{"key", "missingLibrary"}, {"library", "scipy"}}));
}

TEST_F(EngineProcessTest, AMissingInterpreterOrWorkerIsAnErrorReply) {
    engine::EngineProcess no_python({"/nonexistent/python3", {}, "{}", {}});
    json reply = ask(no_python, {{"id", 1}, {"kind", "init"}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["error"], "引擎进程无法启动");  // neither the path nor the system's error text
    EXPECT_EQ(reply["host"], (json{{"key", "cannotStart"}}));
    // The fourth field replaces the start: its text comes back as the error under the key missing,
    // although an interpreter is named.
    engine::EngineProcess no_worker({"/usr/bin/python3", {}, "{}", "no worker in this build"});
    json missing = ask(no_worker, {{"id", 2}, {"kind", "init"}});
    EXPECT_EQ(missing["error"], "no worker in this build");
    EXPECT_EQ(missing["host"], (json{{"key", "missing"}}));
}

// Replies arrive on the service's own thread, so everything the callback touches is guarded by the
// mutex. A crash in the middle must neither lose nor reorder the requests queued behind it.
TEST_F(EngineProcessTest, TheServiceRunsRequestsOneAtATimeInOrderOffTheCallingThread) {
    engine::EngineService service(launch_);
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> finished;
    std::vector<bool> ok;
    std::vector<std::thread::id> threads;
    std::promise<void> all;
    const int count = 20;
    // The first request sleeps, so the other nineteen are all queued before any is taken.
    for (int id = 1; id <= count; ++id) {
        json request = {{"id", id}, {"kind", id == 1 ? "sleep" : id == 7 ? "crash" : "echo"}, {"seconds", 0.3}};
        service.submit(bridge::Body::copy_of(request.dump()), [&, id](std::string r) {
            std::lock_guard lock(mutex);
            json reply = json::parse(r);
            EXPECT_EQ(reply["id"], id);
            finished.push_back(id);
            ok.push_back(reply["ok"] == true);
            threads.push_back(std::this_thread::get_id());
            // A promise may be set only once. The count is read under the lock, so exactly one
            // callback sees 20.
            if (static_cast<int>(finished.size()) == count) all.set_value();
        });
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(finished, expected);
    // Position i belongs to request i + 1, as the order was checked above. Only i = 6, the request
    // of kind crash, may have failed.
    for (int i = 0; i < count; ++i) EXPECT_EQ(ok[i], i + 1 != 7) << "request " << i + 1;  // a crash answers its own
    for (auto id : threads) EXPECT_NE(id, caller);
}

TEST_F(EngineProcessTest, TheChildsTemporaryFolderGoesWithTheChild) {
    engine::EngineProcess process(launch_);
    auto made = [&](int id) { return ask(process, {{"id", id}, {"kind", "tmpdir"}})["result"]; };
    json first = made(1);
    const fs::path tmp = first["tmp"].get<std::string>();
    EXPECT_TRUE(fs::exists(fs::path(first["made"].get<std::string>()) / "scratch.txt"));
    // The host places the folder under TMPDIR, or under /tmp when that is not set, and the test
    // works out the same parent.
    EXPECT_EQ(tmp.parent_path(), fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"));
    EXPECT_EQ(tmp.filename().string().rfind("nimbra-engine-", 0), 0u) << tmp;
    // The mask leaves the nine read, write and execute bits, so special bits cannot disturb the
    // comparison. What remains must be 0700.
    EXPECT_EQ(fs::status(tmp).permissions() & fs::perms::all, fs::perms::owner_all);  // private to the user

    // Killed in a request, killed while idle, and at the end: each time the folder goes.
    EXPECT_EQ(ask(process, {{"id", 2}, {"kind", "crash"}})["ok"], false);
    // The folder is already gone when the error reply is returned, so the cleanup belongs to
    // handling the death and does not wait for the next start.
    EXPECT_FALSE(fs::exists(tmp));
    json second = made(3);
    const fs::path tmp2 = second["tmp"].get<std::string>();
    EXPECT_NE(tmp2, tmp);
    ::kill(process.child_pid(), SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    json third = made(4);
    // For a child killed while idle, the check comes after the next request, because that request
    // is what makes the host deal with the loss.
    EXPECT_FALSE(fs::exists(tmp2));
    const fs::path tmp3 = third["tmp"].get<std::string>();
    {
        engine::EngineProcess other(launch_);
        const fs::path tmp4 = ask(other, {{"id", 5}, {"kind", "tmpdir"}})["result"]["tmp"].get<std::string>();
        EXPECT_TRUE(fs::exists(tmp4));
        // Stopping ends the child but not the object: the next request starts another child, and
        // by then the old folder has been removed.
        other.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(ask(other, {{"id", 6}, {"kind", "echo"}})["ok"], true);
        EXPECT_FALSE(fs::exists(tmp4));
    }
    // This folder belongs to the first process, whose child still runs. Cleaning up must go by the
    // child's own folder and not by the shared name prefix, or one process would delete another's
    // files.
    EXPECT_TRUE(fs::exists(tmp3));
}

TEST_F(EngineProcessTest, ARequestOverTheFrameLimitIsRefusedAndTheChildKept) {
    // The bound is 1 MiB and the refused text alone is 2 MiB. The limit in the reply is given in
    // MiB, hence "1".
    launch_.max_request = 1 << 20;
    engine::EngineProcess process(launch_);
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "loadData"}, {"payload", {{"columns", {"a"}}}}})["ok"], true);
    const pid_t pid = process.child_pid();
    json refused = ask(process, {{"id", 2}, {"kind", "loadData"}, {"payload", {{"text", std::string(2 << 20, 'x')}}}});
    EXPECT_EQ(refused["id"], 2);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("请求过大"), std::string::npos) << refused.dump();
    EXPECT_EQ(refused["host"], (json{{"key", "tooLarge"}, {"limit", "1"}}));
    // The same child still holds the data it had.
    json held = ask(process, {{"id", 3}, {"kind", "held"}});
    EXPECT_EQ(held["result"]["pid"], pid);
    EXPECT_EQ(held["result"]["held"], (json{{"columns", {"a"}}}));
}

TEST_F(EngineProcessTest, MalformedFramesFromTheChildAreErrorRepliesNotFatal) {
    // Turns a body into a whole frame written in hex, so a case can hold any bytes inside a JSON
    // request. The 20 bytes of the first body give the header 00000014, followed by 7b for the
    // opening brace.
    auto framed = [](const std::string& body) {
        auto header = engine::frame_header(static_cast<uint32_t>(body.size()));
        std::string hex;
        // The loop variable is unsigned because a negative char would be widened with its sign,
        // and 0xe4 would print as ffffffe4, too long for the three bytes of the buffer.
        for (unsigned char c : std::string(header.begin(), header.end()) + body) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return hex;
    };
    // Here ok means that the host passes the body on, not that the body reports success. 3fffffff
    // announces 1073741823 bytes with a single one behind it, and 0000 is only half a header.
    struct Case {
        std::string hex;
        bool ok;
    } cases[] = {
        {framed(R"({"id":1,"noReply":1})"), true},  // passed on as the child wrote it
        {framed(R"({"id":1,"noReply":"yes"})"), true},
        {"3fffffff7b", false},  // a length far beyond what follows, then the child ends
        {"0000", false},
    };
    engine::EngineProcess process(launch_);
    for (const auto& c : cases) {
        std::string reply;
        // The broken cases also ask the child to end. Without that the host would go on waiting
        // for the announced bytes. One process serves all four cases, so it must recover after
        // each bad frame.
        EXPECT_NO_THROW(reply = process.request(json{{"id", 1}, {"kind", "raw"}, {"hex", c.hex}, {"end", !c.ok}}.dump())) << c.hex;
        json parsed = json::parse(reply, nullptr, false);
        // The object test comes first because value() throws on other types. A missing ok yields
        // null, which is not false, so the two noReply bodies do not count as errors.
        EXPECT_EQ(parsed.is_object() && parsed.value("ok", json()) == false, !c.ok) << c.hex << " " << reply;
    }

    // Each answer is valid JSON with one field of the wrong type. Reading such a field carelessly
    // would throw, but every one must end as an error reply to the request.
    for (const char* answer : {R"({"kind":"boot","ok":1})", R"({"kind":7,"ok":true})", R"({"kind":"boot","ok":false,"error":5})"}) {
        std::ofstream(folder_ / "boot-answer") << answer;
        engine::EngineProcess odd(launch_);
        std::string reply;
        EXPECT_NO_THROW(reply = odd.request(R"({"id":2,"kind":"echo"})")) << answer;
        json parsed = json::parse(reply, nullptr, false);
        EXPECT_TRUE(parsed.is_object() && parsed.value("ok", json()) == false) << answer << " " << reply;
    }
}

namespace {

// The process's peak resident set in KiB since the last reset_peak_memory().
long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line looks like "VmHWM:   1234 kB". The name takes six characters, and stol skips the
    // blanks and stops at the unit, which leaves 1234.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Starts the peak afresh, so what earlier tests in the same process used does not count.
bool reset_peak_memory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

}  // namespace

TEST_F(EngineProcessTest, AFrameLengthAloneDoesNotCommitMemory) {
    engine::EngineProcess process(launch_);
    // The child is started before measuring, so the cost of the boot does not count towards the
    // growth.
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "echo"}})["ok"], true);
    // Raise the peak first, as a test before this one in the same process may have.
    { std::vector<char> touched(256 << 20, 1); ASSERT_EQ(touched[12345], 1); }
    ASSERT_TRUE(reset_peak_memory());
    const long before = peak_memory_kib();
    ASSERT_GT(before, 0);
    // Announces almost 1 GiB, sends one byte, ends.
    json reply = ask(process, {{"id", 2}, {"kind", "raw"}, {"hex", "3fffffff7b"}, {"end", true}});
    EXPECT_EQ(reply["ok"], false);
    // The allowance is 64 MiB. A buffer filled to the announced length would add about 1048576
    // KiB, sixteen times as much, so memory must grow with the bytes that arrive.
    EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB of peak resident memory added";
}

namespace {

// The pieces of `frame`, `size` bytes each, as the page sends them under request id `id`.
std::vector<std::string> pieces_of(const std::string& frame, uint32_t id, size_t size) {
    std::vector<std::string> out;
    // The division rounds up: 25 bytes in pieces of 10 make 3, at offsets 0, 10 and 20, the last
    // with 5 bytes. An empty frame still gives one empty piece, so there is a last piece to finish
    // it.
    const uint32_t count = static_cast<uint32_t>(std::max<size_t>(1, (frame.size() + size - 1) / size));
    for (uint32_t index = 0; index < count; ++index) {
        engine::DataPiece piece{id, index, count, uint64_t{index} * size, frame.size(), 0};
        out.push_back(engine::data_piece_prefix(piece) + frame.substr(index * size, size));
    }
    return out;
}

}  // namespace

TEST(EngineFraming, APiecesPrefixIsReadBackAndAWrongOneIsNone) {
    // Both offset and total lie beyond 4 GiB. Cut to 32 bits, 3 << 33 would become 0, so the
    // comparison shows that the prefix carries them in full width.
    const engine::DataPiece sent{7, 2, 5, 3ull << 33, 5ull << 33, 0};
    const std::string body = engine::data_piece_prefix(sent) + "abc";
    ASSERT_EQ(engine::data_piece_prefix(sent).size(), engine::kDataPiecePrefix);
    auto piece = engine::data_piece(body);
    ASSERT_TRUE(piece);
    // The size was sent as 0 and is read back as 3: it is not taken from the sender but counted
    // from the bytes behind the prefix.
    EXPECT_EQ(std::tie(piece->id, piece->index, piece->count, piece->offset, piece->total, piece->size),
              std::make_tuple(7u, 2u, 5u, 3ull << 33, 5ull << 33, size_t{3}));
    EXPECT_FALSE(piece->last());
    EXPECT_EQ(engine::request_id(body), "7");
    EXPECT_TRUE(engine::is_data_load(body));

    // Each case breaks one rule: the index must be below the count, and offset plus bytes must not
    // pass the total. In the second, 8 + 3 = 11 exceeds 10. In the third, the offset alone does,
    // with no bytes at all.
    struct Case {
        const char* what;
        engine::DataPiece piece;
        size_t bytes;
    } wrong[] = {
        {"an index past the count", {1, 3, 3, 0, 10, 0}, 1},
        {"bytes past the frame's end", {1, 0, 2, 8, 10, 0}, 3},
        {"an offset past the frame's end", {1, 0, 2, 11, 10, 0}, 0},
    };
    for (const auto& c : wrong)
        EXPECT_FALSE(engine::data_piece(engine::data_piece_prefix(c.piece) + std::string(c.bytes, 'x'))) << c.what;
    // 31 bytes are one short of the prefix, so no piece may be read from them.
    EXPECT_FALSE(engine::data_piece(engine::data_piece_prefix(sent).substr(0, 31)));
    EXPECT_FALSE(engine::data_piece(R"({"id":1,"kind":"NBDP"})"));
}

TEST(EngineFraming, KeptLoadsStopsAndRepliesUnderAnotherId) {
    // Keys are unsigned 32-bit numbers. 4000000000 does not fit a signed one but is valid, while
    // 4294967296, which is 2 to the power of 32, is refused and not wrapped to 0.
    EXPECT_EQ(engine::kept_load_key(R"({"id":3,"kind":"loadKept","key":4000000000})"), 4000000000u);
    EXPECT_EQ(engine::kept_load_key(R"({"key":9,"id":3,"kind":"loadKept"})"), 9u);
    for (const char* other : {R"({"id":3,"kind":"run","key":9})", R"({"id":3,"kind":"loadKept"})",
                              R"({"id":3,"kind":"loadKept","key":-1})", R"({"id":3,"kind":"loadKept","key":"9"})",
                              R"({"id":3,"kind":"loadKept","key":4294967296})"})
        EXPECT_FALSE(engine::kept_load_key(other)) << other;
    json stopped = json::parse(engine::stopped_reply("12"));
    EXPECT_EQ(stopped["id"], 12);
    EXPECT_EQ(stopped["ok"], false);
    EXPECT_EQ(stopped["stopped"], true);
    json missing = json::parse(engine::not_kept_reply("13"));
    EXPECT_EQ(missing["notKept"], true);
    EXPECT_EQ(missing["ok"], false);
    // The new id may be shorter than the old one, so the reply changes length while the rest stays
    // as it was. A text without a readable id gives no result.
    EXPECT_EQ(json::parse(*engine::with_reply_id(R"({"id":4000,"ok":true,"result":{"n":3}})", "5")),
              (json{{"id", 5}, {"ok", true}, {"result", {{"n", 3}}}}));
    EXPECT_FALSE(engine::with_reply_id("not json", "5"));
}

TEST_F(EngineProcessTest, AFrameInPiecesIsHeldOnceAndGivenWholeToAFreshChild) {
    engine::EngineProcess process(launch_);
    auto held = [&](int id) { return ask(process, {{"id", id}, {"kind", "held"}})["result"]["held"]; };
    auto crash = [&] { EXPECT_EQ(ask(process, {{"id", 99}, {"kind", "crash"}})["ok"], false); };
    auto send = [&](const std::string& piece) { return json::parse(process.request(piece)); };

    const std::string frame = "第一个数据集，分成几块送达";
    // The 13 characters take 39 bytes, which makes five pieces, the last of 7 bytes. Cuts at every
    // eighth byte fall inside characters, so the pieces must travel as raw bytes and cannot go
    // through ask().
    auto pieces = pieces_of(frame, 3, 8);
    ASSERT_GT(pieces.size(), 2u);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(send(pieces[i]), (json{{"id", 3}, {"ok", true}, {"result", json::object()}}));
    EXPECT_EQ(send(pieces.back())["ok"], true);
    const json whole = {{"assembled", frame}, {"pieces", pieces.size()}};
    EXPECT_EQ(held(4), whole);
    crash();
    EXPECT_EQ(held(5), whole);  // every piece again, in order

    // A frame cut short by another request, or refused, or killing the child, is not kept.
    auto second = pieces_of("second frame", 6, 4);
    // Only the first of three pieces is sent before another request comes between them, so this
    // frame is never complete and cannot become the copy.
    send(second[0]);
    EXPECT_EQ(ask(process, {{"id", 7}, {"kind", "echo"}})["ok"], true);
    EXPECT_EQ(send(second[1])["ok"], false);  // the engine took the frame as ended
    crash();
    EXPECT_EQ(held(8), whole);
    for (const char* last : {"bad", "crash"}) {
        // The replies are ignored because the last one reports a failure in both rounds. What
        // counts is that the fresh child afterwards still gets the first frame.
        for (const auto& piece : pieces_of(last, 9, 1)) send(piece);
        crash();
        EXPECT_EQ(held(10), whole) << last;
    }
}

TEST_F(EngineProcessTest, ALyingPieceRefusedBetweenTheFramesPiecesLeavesTheFrameKeptWhole) {
    // The bound is 1 MiB and the piece sent in between announces 1 GiB. A request that reached the
    // child would have ended the open frame, as in the test before, so the last piece succeeds
    // only if the refusal stayed in the host.
    launch_.max_data_frame = uint64_t{1} << 20;
    engine::EngineProcess process(launch_);
    auto send = [&](const std::string& piece) { return json::parse(process.request(piece)); };
    const std::string frame = "a frame that crosses in several pieces";
    auto pieces = pieces_of(frame, 3, 8);
    ASSERT_GT(pieces.size(), 2u);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) ASSERT_EQ(send(pieces[i])["ok"], true);
    // Refused by the host, it never reaches the child, whose frame goes on.
    EXPECT_EQ(send(engine::data_piece_prefix({4, 0, 2, 0, uint64_t{1} << 30, 0}) + "x")["ok"], false);
    ASSERT_EQ(send(pieces.back())["ok"], true);
    const json whole = {{"assembled", frame}, {"pieces", pieces.size()}};
    EXPECT_EQ(ask(process, {{"id", 5}, {"kind", "held"}})["result"]["held"], whole);
    EXPECT_EQ(ask(process, {{"id", 6}, {"kind", "crash"}})["ok"], false);
    EXPECT_EQ(ask(process, {{"id", 7}, {"kind", "held"}})["result"]["held"], whole);  // given whole to a fresh child
}

TEST_F(EngineProcessTest, AStoppedRequestEndsWithItsChildAndAFreshOneHasTheData) {
    engine::EngineProcess process(launch_);
    const json data = {{"columns", {"a"}}};
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "loadData"}, {"payload", data}})["ok"], true);
    const pid_t first = process.child_pid();

    std::promise<std::string> reply;
    // request() blocks until the reply, here for up to 60 seconds, so it needs a thread of its own
    // while this one asks for the stop.
    std::thread running([&] { reply.set_value(process.request(json{{"id", 2}, {"kind", "sleep"}, {"seconds", 60}}.dump())); });
    // Asked before the request is in flight, or while it is: either way it ends stopped.
    process.stop_request("2");
    json stopped = json::parse(reply.get_future().get());
    running.join();
    EXPECT_EQ(stopped["id"], 2);
    EXPECT_EQ(stopped["stopped"], true) << stopped.dump();
    // Which case occurred depends on timing. A stop in flight costs the child, while one that came
    // earlier is answered without touching it, and then the first child is still there.
    EXPECT_TRUE(process.lost_child() || process.child_pid() == first);

    // The next request gets a fresh child with the data, and no stop left over.
    json held = ask(process, {{"id", 3}, {"kind", "held"}});
    EXPECT_EQ(held["result"]["held"], data);
    EXPECT_FALSE(process.lost_child());

    // A stop for a request not yet come holds for that request alone.
    const pid_t now = process.child_pid();
    process.stop_request("5");
    // The kind crash would kill the child if it were sent. A stopped reply and an unchanged
    // process id together show that the request was answered in the host.
    EXPECT_EQ(json::parse(process.request(R"({"id":5,"kind":"crash"})"))["stopped"], true);
    EXPECT_EQ(process.child_pid(), now);  // it never reached the child
    // This wish names request 6, but 7 comes first and clears it. When 6 does arrive it runs
    // normally, so an old wish cannot stop a later request that happens to use the same id.
    process.stop_request("6");
    EXPECT_EQ(ask(process, {{"id", 7}, {"kind", "echo"}})["ok"], true);
    EXPECT_EQ(ask(process, {{"id", 6}, {"kind", "echo"}})["ok"], true);  // the wish went with request 7
}

TEST_F(EngineProcessTest, AStopInFlightKillsTheChildAndTheServiceReplacesItAtOnce) {
    engine::EngineProcess process(launch_);
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "loadData"}, {"payload", {{"kept", true}}}})["ok"], true);
    const pid_t first = process.child_pid();
    std::promise<std::string> reply;
    std::thread running([&] {
        reply.set_value(process.request(json{{"id", 2}, {"kind", "sleep"}, {"seconds", 60}, {"mark", "asleep"}}.dump()));
    });
    // Until the child has the request, a stop is only a wish for it; this one finds it in flight.
    while (!fs::exists(folder_ / "asleep")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    process.stop_request("2");
    EXPECT_EQ(json::parse(reply.get_future().get())["stopped"], true);
    running.join();
    EXPECT_TRUE(process.lost_child());
    EXPECT_EQ(process.child_pid(), -1);
    // Starts a child without a request and gives it the kept data, so the next request does not
    // have to wait for a boot.
    process.warm_up();  // what the service does next
    EXPECT_GT(process.child_pid(), 0);
    EXPECT_NE(process.child_pid(), first);
    EXPECT_EQ(ask(process, {{"id", 3}, {"kind", "held"}})["result"]["held"], (json{{"kept", true}}));
}

TEST_F(EngineProcessTest, TheKeptWorkspaceLoadsFromTheHostsCopy) {
    // The launch holds only a pointer to the store, so the store is declared before the process
    // and outlives it.
    recovery::RecoveryStore kept;
    launch_.kept = &kept;
    engine::EngineProcess process(launch_);
    const std::string frame = "the workspace's own frame";
    // The pieces go straight into the store and not to the engine, which holds nothing of them
    // until loadKept names their key.
    for (const auto& piece : pieces_of(frame, 77, 10)) ASSERT_TRUE(kept.keep_piece(bridge::Body::copy_of(piece)));

    json loaded = ask(process, {{"id", 4}, {"kind", "loadKept"}, {"key", 77}});
    EXPECT_EQ(loaded["id"], 4);  // under the request's id, not the key the pieces carry
    EXPECT_EQ(loaded["ok"], true) << loaded.dump();
    const json whole = {{"assembled", frame}, {"pieces", 3}};
    EXPECT_EQ(ask(process, {{"id", 5}, {"kind", "held"}})["result"]["held"], whole);

    json missing = ask(process, {{"id", 6}, {"kind", "loadKept"}, {"key", 78}});
    EXPECT_EQ(missing["id"], 6);
    EXPECT_EQ(missing["notKept"], true);
    EXPECT_EQ(ask(process, {{"id", 7}, {"kind", "crash"}})["ok"], false);
    // Once loaded, the kept frame is also what a fresh child receives. The failed request for key
    // 78 in between changed nothing.
    EXPECT_EQ(ask(process, {{"id", 8}, {"kind", "held"}})["result"]["held"], whole);

    // A newer kept frame does not change what the engine holds until it is loaded.
    for (const auto& piece : pieces_of("newer", 79, 10)) ASSERT_TRUE(kept.keep_piece(bridge::Body::copy_of(piece)));
    EXPECT_EQ(ask(process, {{"id", 9}, {"kind", "crash"}})["ok"], false);
    EXPECT_EQ(ask(process, {{"id", 10}, {"kind", "held"}})["result"]["held"], whole);
}

TEST_F(EngineProcessTest, AStopForOneRequestLeavesAnotherInFlightToFinish) {
    engine::EngineProcess process(launch_);
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "echo"}})["ok"], true);
    const pid_t child = process.child_pid();
    std::promise<std::string> reply;
    std::thread running([&] {
        reply.set_value(process.request(json{{"id", 2}, {"kind", "sleep"}, {"seconds", 0.5}, {"mark", "asleep"}}.dump()));
    });
    while (!fs::exists(folder_ / "asleep")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Neither id is in flight, so the stop is only noted and the child is left alone. Ids must be
    // compared whole: 20 begins with the 2 that is running, but it is another request.
    process.stop_request("3");
    process.stop_request("20");  // ids that share a digit with the one in flight
    json finished = json::parse(reply.get_future().get());
    running.join();
    EXPECT_EQ(finished["id"], 2);
    EXPECT_EQ(finished["ok"], true) << finished.dump();
    EXPECT_FALSE(process.lost_child());
    EXPECT_EQ(process.child_pid(), child);
    // The last wish holds for its own request when it comes.
    EXPECT_EQ(ask(process, {{"id", 20}, {"kind", "echo"}})["stopped"], true);
    EXPECT_EQ(process.child_pid(), child);
}

namespace {

// An echo request of exactly `bytes` bytes.
std::string request_of(int id, size_t bytes) {
    std::string request = json{{"id", id}, {"kind", "echo"}, {"pad", ""}}.dump();
    // The text ends in two quotes and a brace, so size - 2 is the place between the quotes of the
    // empty pad. With id 10 the bare request has 32 bytes, and 3968 letters bring it to 4000. A
    // target below the bare size would wrap the subtraction.
    request.insert(request.size() - 2, bytes - request.size(), 'p');
    return request;
}

}  // namespace

TEST_F(EngineProcessTest, TheQueueBehindTheRunningRequestHoldsItsBoundInCountAndBytes) {
    const size_t size = 4000;
    // The bounds are inclusive. With 3 * 4000 - 1 = 11999 bytes allowed, two requests take 8000
    // and the third would reach 12000, so it is refused. With 12000 allowed it fits. In the same
    // way a fourth request is refused when the count is 3.
    struct Case {
        const char* what;
        engine::QueueLimits limits;
        int sent;
        int busy;
    } cases[] = {
        {"count one below", {3, 1 << 20}, 2, 0},
        {"count at the bound", {3, 1 << 20}, 3, 0},
        {"count one above", {3, 1 << 20}, 4, 1},
        {"bytes one below", {16, 3 * size - 1}, 3, 1},
        {"bytes at the bound", {16, 3 * size}, 3, 0},
        {"bytes one above", {16, 3 * size + 1}, 3, 0},
    };
    for (const auto& c : cases) {
        // The mark of the previous case would end the wait below too early, before this case's
        // first request has left the queue.
        fs::remove(folder_ / "asleep");
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<json> replies;
        auto collect = [&](std::string r) {
            std::lock_guard lock(mutex);
            replies.push_back(json::parse(r));
            arrived.notify_all();
        };
        engine::EngineService service(launch_, c.limits);  // ends before what its replies go to
        // The running request is not in the queue: it holds no place there.
        service.submit(bridge::Body::copy_of(json{{"id", 1}, {"kind", "sleep"}, {"seconds", 0.4}, {"mark", "asleep"}}.dump()), collect);
        while (!fs::exists(folder_ / "asleep")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < c.sent; ++i) service.submit(bridge::Body::copy_of(request_of(10 + i, size)), collect);
        {
            // The replies come from another thread and need the lock. The block ends before the
            // wait so that the other callbacks can deliver.
            std::lock_guard lock(mutex);
            // Refused at once, while the first still runs.
            EXPECT_EQ(static_cast<int>(replies.size()), c.busy) << c.what;
            for (const json& reply : replies) {
                EXPECT_EQ(reply["id"], 10 + c.sent - 1) << c.what;  // the last one sent
                EXPECT_EQ(reply["ok"], false) << c.what;
                EXPECT_EQ(reply["host"], (json{{"key", "busy"}})) << c.what;
            }
        }
        std::unique_lock lock(mutex);
        // Refusals count as replies too, so sent + 1 is the total in each case. With four sent and
        // one busy, five arrive and four of them were served.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return static_cast<int>(replies.size()) == c.sent + 1; }))
            << c.what;
        int served = 0;
        for (const json& reply : replies) served += reply["ok"] == true;
        EXPECT_EQ(served, c.sent + 1 - c.busy) << c.what;
    }
}

TEST_F(EngineProcessTest, APieceAnnouncingAWholeFrameBeyondTheBoundNeverReachesTheEngine) {
    launch_.max_data_frame = uint64_t{3} << 20;
    engine::EngineProcess process(launch_);
    ASSERT_EQ(ask(process, {{"id", 1}, {"kind", "loadData"}, {"payload", {{"columns", {"a"}}}}})["ok"], true);
    const pid_t child = process.child_pid();
    // The check is against the total announced for the whole frame, not the 33 bytes that arrive.
    // Exactly 3145728 is allowed and one byte more is not.
    struct Case {
        uint64_t total;
        bool passed;
    } cases[] = {{(uint64_t{3} << 20) - 1, true}, {uint64_t{3} << 20, true}, {(uint64_t{3} << 20) + 1, false}, {uint64_t{1} << 40, false}};
    for (const auto& c : cases) {
        // Thirty-three bytes: the prefix and one byte of a frame of two pieces.
        const std::string piece = engine::data_piece_prefix({5, 0, 2, 0, c.total, 0}) + "x";
        ASSERT_EQ(piece.size(), 33u);
        json reply = json::parse(process.request(piece));
        EXPECT_EQ(reply["id"], 5) << c.total;
        EXPECT_EQ(reply["ok"], c.passed) << c.total << " " << reply.dump();
        if (!c.passed) {
            EXPECT_EQ(reply["host"], (json{{"key", "tooLarge"}, {"limit", "3"}})) << c.total;
        }
    }
    // The child never saw the refused ones and holds the data it had.
    EXPECT_EQ(process.child_pid(), child);
    // The pieces that passed were each the first of two, so no frame was completed and the earlier
    // data set stays.
    EXPECT_EQ(ask(process, {{"id", 6}, {"kind", "held"}})["result"]["held"], (json{{"columns", {"a"}}}));

    // The built-in bound refuses a lying piece of 3 GiB.
    engine::EngineProcess standard(launch_ = {launch_.program, launch_.arguments, launch_.boot_frame, {}});
    json lying = json::parse(standard.request(engine::data_piece_prefix({7, 0, 2, 0, uint64_t{3} << 30, 0}) + "x"));
    // The limit is in MiB, so 2048 stands for 2 GiB, below the announced 3 GiB.
    EXPECT_EQ(lying["host"], (json{{"key", "tooLarge"}, {"limit", "2048"}}));
}
