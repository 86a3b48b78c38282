// The answers at the application's origin as the scheme handler gives them: methods, the
// headers of bridge replies, and request bodies that are too large or cannot be read.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/config.hpp"
#include "lib/app_context.hpp"
#include "platform/gtk/scheme_handler.hpp"

using namespace nimbra;
using platform::gtk::SchemeAnswer;
using platform::gtk::SchemeRequest;

namespace {

class SchemeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Echoes the body it was given, so a test sees what reached the service.
        router_.add("plugin:dialog|message", [this](const bridge::Call& call, bridge::Respond respond) {
            ++served_;
            respond(bridge::Reply::json("\"" + std::string(call.body.view()) + "\""));
        });
    }

    // Answers one request and runs the main loop until the answer is finished.
    SchemeAnswer ask(std::string method, std::string path, GInputStream* body = nullptr,
                     std::map<std::string, std::string> headers = {}, size_t max_body = bridge::kMaxRequestBody) {
        SchemeRequest request{std::move(path), std::move(method), std::move(headers), {"main", true}, body};
        std::optional<SchemeAnswer> answer;
        platform::gtk::answer_request(context_.assets, router_, std::move(request),
                                      [&answer](SchemeAnswer a) { answer = std::move(a); }, max_body);
        for (int spins = 0; !answer && spins < 100000; ++spins) g_main_context_iteration(nullptr, TRUE);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(SchemeAnswer{});
    }

    static GInputStream* body_of(const std::string& text) {
        return g_memory_input_stream_new_from_data(g_memdup2(text.data(), text.size()), static_cast<gssize>(text.size()),
                                                   g_free);
    }

    static std::string header(const SchemeAnswer& answer, const char* name) {
        auto it = answer.headers.find(name);
        return it == answer.headers.end() ? std::string() : it->second;
    }

    app_lib::AppContext context_ = app_lib::build_app_context();
    bridge::Router router_{config::permission_set()};
    int served_ = 0;
};

const char* const kCommand = "/ipc/plugin%3Adialog%7Cmessage";

}  // namespace

TEST_F(SchemeHandlerTest, CommandsAreSentWithPostOnlyAndAssetsWithGet) {
    struct Case {
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"GET", kCommand, 405},    {"PUT", kCommand, 405},  {"HEAD", kCommand, 405},
        {"POST", kCommand, 200},   {"GET", "/", 200},       {"HEAD", "/index.html", 200},
        {"POST", "/index.html", 405}, {"DELETE", "/", 405},
    };
    for (const auto& c : cases) {
        SchemeAnswer answer = ask(c.method, c.path, body_of("x"));
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    }
    EXPECT_EQ(served_, 1);  // the POST only
}

TEST_F(SchemeHandlerTest, EveryAnswerForbidsSniffingAndBridgeRepliesAreNeverStored) {
    SchemeAnswer reply = ask("POST", kCommand, body_of("衡析"));
    EXPECT_EQ(reply.body, "\"衡析\"");
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(header(reply, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(reply, "Cache-Control"), "no-store");

    // Refusals of the bridge carry the same headers as its replies.
    for (const char* path : {kCommand, "/ipc/plugin%3Awindow%7Cclose"}) {
        SchemeAnswer refused = ask(path == kCommand ? "GET" : "POST", path, body_of("{}"));
        EXPECT_NE(refused.status, 200) << path;
        EXPECT_EQ(header(refused, "X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(header(refused, "Cache-Control"), "no-store") << path;
    }

    SchemeAnswer page = ask("GET", "/");
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(header(page, "Content-Security-Policy").empty());
}

TEST_F(SchemeHandlerTest, ABodyThatCannotBeReadOrIsTooLargeNeverReachesTheService) {
    // Not gzip: the stream fails on its first read.
    GInputStream* broken = g_converter_input_stream_new(
        body_of("not compressed at all"), G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP)));
    SchemeAnswer unreadable = ask("POST", kCommand, broken);
    EXPECT_EQ(unreadable.status, 400);
    EXPECT_EQ(unreadable.body.rfind("cannot read the request: ", 0), 0u) << unreadable.body;
    EXPECT_EQ(header(unreadable, "Cache-Control"), "no-store");

    const size_t cap = 3 << 20;
    SchemeAnswer over = ask("POST", kCommand, body_of(std::string(cap + 1, 'x')), {}, cap);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.content_type.rfind("text/plain", 0), 0u);
    SchemeAnswer declared = ask("POST", kCommand, body_of("x"), {{"content-length", std::to_string(cap + 1)}}, cap);
    EXPECT_EQ(declared.status, 413);
    EXPECT_EQ(served_, 0);

    // Exactly at the cap, over several chunks, the body arrives whole.
    std::string full(cap, 'y');
    full.front() = '[';
    SchemeAnswer at_cap = ask("POST", kCommand, body_of(full), {}, cap);
    EXPECT_EQ(at_cap.status, 200);
    EXPECT_EQ(at_cap.body.size(), cap + 2);
    EXPECT_EQ(served_, 1);
    // No body at all is an empty one.
    EXPECT_EQ(ask("POST", kCommand).body, "\"\"");
}

TEST_F(SchemeHandlerTest, ALengthThePageAnnouncesOnlySizesTheBufferTheBytesReadDecide) {
    const size_t cap = size_t{8} << 20;
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    for (const std::string& announced :
         {std::to_string(body.size()), std::to_string(body.size() / 2), std::to_string(body.size() * 2),
          std::to_string(cap), std::string("many"), std::string("-1")}) {
        SchemeAnswer answer = ask("POST", kCommand, body_of(body), {{"x-body-length", announced}}, cap);
        EXPECT_EQ(answer.status, 200) << announced;
        EXPECT_EQ(answer.body, "\"" + body + "\"") << announced;
    }
    // The cap still holds whatever is announced.
    SchemeAnswer over = ask("POST", kCommand, body_of(std::string(cap + 1, 'x')), {{"x-body-length", "1"}}, cap);
    EXPECT_EQ(over.status, 413);
}

TEST_F(SchemeHandlerTest, ABodyAnnouncedBeyondTheCapIsRefusedBeforeAnyOfItIsRead) {
    const size_t cap = size_t{2} << 20;
    for (const char* header : {"content-length", "x-body-length"}) {
        GInputStream* body = body_of(std::string(cap + 1, 'x'));
        g_object_ref(body);  // kept past the answer, to see how much of it was taken
        SchemeAnswer refused = ask("POST", kCommand, body, {{header, std::to_string(cap + 1)}}, cap);
        EXPECT_EQ(refused.status, 413) << header;
        EXPECT_EQ(refused.body, "the request is larger than 2 MiB") << header;
        EXPECT_EQ(g_seekable_tell(G_SEEKABLE(body)), 0) << header;
        g_object_unref(body);
    }
    EXPECT_EQ(served_, 0);
}

TEST_F(SchemeHandlerTest, ACallNoServiceTakesIsAnsweredBeforeAnyOfItsBodyIsRead) {
    struct Case {
        const char* path;
        int status;
    } cases[] = {
        {"/ipc/plugin%3Awindow%7Cclose", 403},  // not in the permission set
        {"/ipc/plugin%3Ashell%7Cexecute", 403},
        {"/ipc/plugin%3Afs%7Cread_file", 404},  // granted, but no service here
    };
    for (const auto& c : cases) {
        GInputStream* body = body_of(std::string(3 << 20, 'x'));
        g_object_ref(body);
        SchemeAnswer refused = ask("POST", c.path, body, {{"x-body-length", std::to_string(3 << 20)}});
        EXPECT_EQ(refused.status, c.status) << c.path;
        EXPECT_EQ(g_seekable_tell(G_SEEKABLE(body)), 0) << c.path;
        g_object_unref(body);
    }
    EXPECT_EQ(served_, 0);
}

namespace {

// A body that arrives only when the test writes it, as a slow page would send it.
struct PipedBody {
    PipedBody() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        stream = g_unix_input_stream_new(ends[0], TRUE);
        writer = ends[1];
    }
    ~PipedBody() { close(); }
    void send(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = ::write(writer, bytes.data() + at, bytes.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
    }
    void close() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
    GInputStream* stream = nullptr;  // handed to the request
    int writer = -1;
};

}  // namespace

TEST_F(SchemeHandlerTest, BodiesAreReadOnlyWhileTheirRoomFitsInTheBudgetOfAllBeingRead) {
    const size_t body = 1000;
    const size_t room = body + platform::gtk::kBodyReadAhead;  // what an announced body takes
    struct Case {
        size_t budget;
        int second_status;
    } cases[] = {{2 * room - 1, 429}, {2 * room, 200}, {2 * room + 1, 200}};
    for (const auto& c : cases) {
        bridge::ByteBudget budget(c.budget);
        PipedBody first, second;
        std::optional<SchemeAnswer> answers[2];
        PipedBody* bodies[] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            SchemeRequest request{kCommand, "POST", {{"x-body-length", std::to_string(body)}}, {"main", true}, bodies[i]->stream};
            platform::gtk::answer_request(context_.assets, router_, std::move(request),
                                          [&answers, i](SchemeAnswer a) { answers[i] = std::move(a); },
                                          bridge::kMaxRequestBody, &budget);
        }
        for (int spins = 0; spins < 50; ++spins) g_main_context_iteration(nullptr, FALSE);
        // Both wait for their bytes; one with no room is told at once that the host is busy.
        EXPECT_FALSE(answers[0]) << c.budget;
        EXPECT_EQ(answers[1].has_value(), c.second_status == 429) << c.budget;
        if (answers[1]) {
            EXPECT_EQ(answers[1]->status, 429);
            EXPECT_EQ(answers[1]->body.rfind("the host is busy", 0), 0u) << answers[1]->body;
        }
        for (int i = 0; i < 2; ++i) {
            if (!answers[i]) bodies[i]->send(std::string(body, 'b'));  // a refused one has no reader left
            bodies[i]->close();
        }
        for (int spins = 0; spins < 100000 && !(answers[0] && answers[1]); ++spins) g_main_context_iteration(nullptr, TRUE);
        ASSERT_TRUE(answers[0] && answers[1]) << c.budget;
        EXPECT_EQ(answers[0]->status, 200) << c.budget;
        EXPECT_EQ(answers[1]->status, c.second_status) << c.budget;
        // Once dispatched, a body no longer counts as being read.
        EXPECT_EQ(budget.bytes_held(), 0u) << c.budget;
    }

    // Unannounced, a body is refused busy as soon as its growing room leaves the budget.
    bridge::ByteBudget small(4 * platform::gtk::kBodyReadAhead);
    SchemeRequest request{kCommand, "POST", {}, {"main", true}, body_of(std::string(6 * platform::gtk::kBodyReadAhead, 'u'))};
    std::optional<SchemeAnswer> grown;
    platform::gtk::answer_request(context_.assets, router_, std::move(request), [&grown](SchemeAnswer a) { grown = std::move(a); },
                                  bridge::kMaxRequestBody, &small);
    for (int spins = 0; !grown && spins < 100000; ++spins) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->status, 429);
    EXPECT_EQ(small.bytes_held(), 0u);
}
