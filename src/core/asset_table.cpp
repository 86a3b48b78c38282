#include "core/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/text.hpp"

namespace nimbra::assets {

const Asset* find(AssetTable table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Asset& asset, std::string_view k) { return asset.key < k; });
    return it != table.end() && it->key == key ? &*it : nullptr;
}

const Asset* resolve(AssetTable table, std::string_view request_path) {
    std::string_view raw = request_path;
    if (text::ends_with(raw, "/")) raw.remove_suffix(1);
    std::string path = text::percent_decode_lossy(raw);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"})
        if (const Asset* hit = find(table, key)) return hit;
    return find(table, "/index.html");
}

std::optional<std::string> decompress(std::span<const unsigned char> brotli) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    size_t available_in = brotli.size();
    const uint8_t* next_in = brotli.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t available_out = 0;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                               nullptr);
        size_t size = 0;
        const uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
        out.append(reinterpret_cast<const char*>(chunk), size);
        while (BrotliDecoderHasMoreOutput(state)) {
            chunk = BrotliDecoderTakeOutput(state, &size);
            out.append(reinterpret_cast<const char*>(chunk), size);
        }
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
    using Kind = std::pair<std::string_view, std::string_view>;
    static const Kind kText[] = {
        {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},         {".html", "text/html"},
        {".json", "application/json"}, {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},    {".txt", "text/plain; charset=utf-8"},
    };
    static const Kind kOther[] = {
        {".png", "image/png"},   {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".ttf", "font/ttf"},    {".wasm", "application/wasm"},
        {".zip", "application/zip"}, {".whl", "application/zip"},
    };
    const std::string lower = text::ascii_lower(key);
    for (const auto& [extension, type] : kText)
        if (text::ends_with(lower, extension)) return std::string(type);
    if (bytes.substr(0, 4) == std::string_view("\0asm", 4)) return "application/wasm";
    if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return "application/zip";
    for (const auto& [extension, type] : kOther)
        if (text::ends_with(lower, extension)) return std::string(type);
    return "application/octet-stream";
}

Answer serve(const ServeContext& context, std::string_view request_path) {
    const Asset* hit = resolve(context.table, request_path);
    if (!hit) return {404, "text/plain", "not found", {}};
    std::optional<std::string> bytes = decompress(hit->brotli);
    if (!bytes) return {500, "text/plain", "asset is damaged: " + std::string(hit->key), {}};

    Answer answer;
    answer.content_type = content_type_for(hit->key, *bytes);
    if (!text::ends_with(hit->key, ".html")) {
        answer.body = std::move(*bytes);
        return answer;
    }
    csp::FilledPage page = csp::fill_nonces(*bytes, context.fresh_nonce);
    csp::Policy policy = csp::apply(context.policy, {page.script_nonces, page.style_nonces,
                                                     context.global_hashes, hit->script_hashes});
    answer.headers["Content-Security-Policy"] = csp::render(policy);
    answer.body = std::move(page.html);
    return answer;
}

}  // namespace nimbra::assets
