#pragma once
// The compiled-in asset table: an exact-match map from a key ("/index.html") to one Brotli
// stream, and how a request path finds its entry.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/csp.hpp"

namespace nimbra::assets {

struct Asset {
    std::string_view key;
    std::span<const unsigned char> brotli;
    std::span<const std::string_view> script_hashes;  // the page's inline scripts (HTML only)
};

// Entries sorted by key, as the generator writes them.
using AssetTable = std::span<const Asset>;

const Asset* find(AssetTable table, std::string_view key);

// Drop one trailing "/", percent-decode, then try the key, key + ".html", key + "/index.html"
// and finally the start page.
const Asset* resolve(AssetTable table, std::string_view request_path);

std::optional<std::string> decompress(std::span<const unsigned char> brotli);

// By extension for text kinds, by signature for the WebAssembly module and archives.
std::string content_type_for(std::string_view key, std::string_view bytes);

struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;
};

struct ServeContext {
    AssetTable table;
    csp::Policy policy;
    std::span<const std::string_view> global_hashes;
    std::function<std::string()> fresh_nonce = csp::random_nonce;
};

// The whole answer to a GET at the application's origin.
Answer serve(const ServeContext& context, std::string_view request_path);

}  // namespace nimbra::assets
