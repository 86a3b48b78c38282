// Asset lookup, content types and the answers at the application's origin.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "core/asset_table.hpp"
#include "core/csp.hpp"
#include "lib/embedded.hpp"

using namespace nimbra;

namespace {

std::string brotli(const std::string& data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A small table in the generator's shape: sorted keys, Brotli values.
class FixtureTable {
public:
    FixtureTable(std::vector<std::pair<std::string, std::string>> files) {
        std::sort(files.begin(), files.end());
        for (auto& [key, content] : files) {
            keys_.push_back(key);
            blobs_.push_back(brotli(content));
        }
        for (size_t i = 0; i < keys_.size(); ++i) {
            std::span<const std::string_view> hashes;
            if (keys_[i] == "/help.html") hashes = help_hashes_;
            entries_.push_back({keys_[i], {reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size()},
                                hashes});
        }
    }
    assets::AssetTable table() const { return entries_; }

private:
    std::deque<std::string> keys_;
    std::deque<std::string> blobs_;
    std::vector<assets::Asset> entries_;
    static constexpr std::string_view help_hashes_[] = {"sha256-page"};
};

const FixtureTable& fixture() {
    static const FixtureTable table({
        {"/index.html", "<!doctype html><div id=\"root\"></div>"},
        {"/help.html", "<style nonce=\"__NIMBRA_STYLE_NONCE__\">p{}</style><script>render()</script>"},
        {"/docs/index.html", "docs"},
        {"/assets/app.js", "export {}"},
        {"/数据.txt", "zh"},
        {"/pyodide/pyodide-lock.json", "{}"},
        {"/assets/a b.css", "p{}"},
    });
    return table;
}

}  // namespace

TEST(AssetLookup, FindsEntriesInFallbackOrder) {
    struct Case {
        const char* request;
        const char* key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/help", "/help.html"},                 // the ".html" retry
        {"/help/", "/help.html"},                // one trailing "/" dropped
        {"/docs", "/docs/index.html"},           // the folder's index
        {"/assets/app%2Ejs", "/assets/app.js"},  // an escaped character of the key
        {"/%E6%95%B0%E6%8D%AE.txt", "/数据.txt"},
        {"/assets/a%20b.css", "/assets/a b.css"},
        {"/assets/missing.js", "/index.html"},   // unknown, even as ".js", is the start page
        {"/%FF%FE", "/index.html"},              // invalid UTF-8 is replaced, not refused
        {"/pyodide/pyodide-lock.json", "/pyodide/pyodide-lock.json"},
    };
    for (const auto& c : cases) {
        const assets::Asset* hit = assets::resolve(fixture().table(), c.request);
        ASSERT_NE(hit, nullptr) << c.request;
        EXPECT_EQ(hit->key, c.key) << c.request;
    }
}

TEST(AssetLookup, ContentTypesByExtensionAndSignature) {
    struct Case {
        const char* key;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"/assets/index.js", "export {}", "text/javascript"},
        {"/pyodide/pyodide.mjs", "", "text/javascript"},
        {"/assets/index.CSS", "", "text/css"},
        {"/help.html", "", "text/html"},
        {"/pyodide/pyodide-lock.json", "{}", "application/json"},
        {"/icon.svg", "<svg/>", "image/svg+xml"},
        {"/pyodide/pyodide.asm.wasm", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/pyodide/numpy-2.4.6-cp314-cp314-pyodide_2026_0_wasm32.whl", "PK\x03\x04rest", "application/zip"},
        {"/pyodide/python_stdlib.zip", "PK\x03\x04", "application/zip"},
        {"/blob.bin", std::string("\0asm", 4), "application/wasm"},
        {"/blob.bin", "plain", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(assets::content_type_for(c.key, c.bytes), c.type) << c.key;
}

TEST(AssetServing, UnknownPathsAnswerTheStartPageWithItsPolicy) {
    const std::string_view global[] = {"sha256-g1", "sha256-g2"};
    assets::ServeContext context{fixture().table(), config::app_config().policy, global, [] { return "1"; }};
    for (const char* path : {"/", "", "/no/such/file.js"}) {
        assets::Answer answer = assets::serve(context, path);
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.content_type, "text/html") << path;
        EXPECT_EQ(answer.body, "<!doctype html><div id=\"root\"></div>") << path;
        ASSERT_TRUE(answer.headers.count("Content-Security-Policy")) << path;
        const std::string& policy = answer.headers["Content-Security-Policy"];
        EXPECT_NE(policy.find("script-src 'self' blob: 'sha256-g1' 'sha256-g2';"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("nonce-"), std::string::npos) << policy;
    }
    assets::Answer script = assets::serve(context, "/assets/app.js");
    EXPECT_EQ(script.content_type, "text/javascript");
    EXPECT_EQ(script.body, "export {}");
    EXPECT_TRUE(script.headers.empty());
    EXPECT_EQ(assets::serve(context, "/pyodide/pyodide-lock.json").content_type, "application/json");
}

TEST(AssetServing, ManualGetsItsHashAndOneFreshStyleNoncePerAnswer) {
    const std::string_view global[] = {"sha256-g1"};
    assets::ServeContext context{fixture().table(), config::app_config().policy, global, csp::random_nonce};
    assets::Answer first = assets::serve(context, "/help");
    assets::Answer second = assets::serve(context, "/help.html");

    auto nonce_in_body = [](const std::string& body) {
        size_t at = body.find("nonce=\"") + 7;
        return body.substr(at, body.find('"', at) - at);
    };
    for (const auto* answer : {&first, &second}) {
        const std::string& policy = answer->headers.at("Content-Security-Policy");
        std::string nonce = nonce_in_body(answer->body);
        ASSERT_FALSE(nonce.empty());
        EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
        EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"), std::string::npos) << policy;
        EXPECT_NE(policy.find("script-src 'self' blob: 'sha256-g1' 'sha256-page';"), std::string::npos) << policy;
    }
    EXPECT_NE(nonce_in_body(first.body), nonce_in_body(second.body));
}

TEST(AssetServing, CompiledTableServesTheBuiltInterface) {
    auto table = embedded::asset_table();
    ASSERT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const assets::Asset& a, const assets::Asset& b) { return a.key < b.key; }));
    for (const char* key : {"/index.html", "/manifest.webmanifest", "/icon.svg", "/assets/index-BCw0x2eJ.js"}) {
        const assets::Asset* asset = assets::find(table, key);
        ASSERT_NE(asset, nullptr) << key;
        EXPECT_TRUE(assets::decompress(asset->brotli).has_value()) << key;
    }
    // The global hashes are those of the page scripts the host injects, in order.
    auto scripts = embedded::page_scripts();
    auto hashes = embedded::global_script_hashes();
    ASSERT_EQ(scripts.size(), hashes.size());
    for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(csp::sha256_source(scripts[i].text), hashes[i]);
    auto start = assets::decompress(assets::find(table, "/index.html")->brotli);
    EXPECT_NE(start->find("<title>Nimbra 衡析 · AI 可核验统计分析平台</title>"), std::string::npos);
}

TEST(AssetServing, CompiledTableServesEveryWorkerAndChunkUnderItsFixedName) {
    auto table = embedded::asset_table();
    for (const char* key : {"/assets/worker-B-VX3Ywd.js", "/assets/import-worker-Dq4Lx7Tn.js", "/assets/sav-B9Bvdw7n.js"}) {
        const assets::Asset* asset = assets::find(table, key);
        ASSERT_NE(asset, nullptr) << key;
        auto body = assets::decompress(asset->brotli);
        ASSERT_TRUE(body.has_value()) << key;
        EXPECT_EQ(body->find("<!doctype html>"), std::string::npos) << key;
    }
}

// A file the front-end build emits but the list of served files lacks would only ever be
// answered with the start page; the generator refuses it instead.
TEST(AssetGenerator, AnUnlistedBuiltFileStopsTheBuild) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("nimbra-embed-" + std::to_string(::getpid()));
    fs::create_directories(folder / "dist" / "assets");
    std::ofstream(folder / "dist" / "index.html") << "<!doctype html>";
    std::ofstream(folder / "dist" / "assets" / "listed.js") << "export {}";
    std::ofstream(folder / "served.txt") << "# comment\n/index.html\n/assets/listed.js\n";
    auto run = [&]() {
        const std::string command = std::string("\"") + NIMBRA_TEST_EMBED_GEN + "\" assets \"" + (folder / "out.cpp").string() +
                                    "\" \"" + (folder / "dist").string() + "\" \"" + (folder / "served.txt").string() + "\" 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = pipe ? ::pclose(pipe) : -1;
        return std::make_pair(status, output);
    };
    EXPECT_EQ(run().first, 0);
    std::ofstream(folder / "dist" / "assets" / "unlisted-chunk.js") << "export {}";
    auto [status, output] = run();
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("/assets/unlisted-chunk.js"), std::string::npos) << output;
    fs::remove_all(folder);
}
