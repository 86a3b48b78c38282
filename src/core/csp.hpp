#pragma once
// The page security policy sent with every HTML answer, and the build-time scan of HTML
// pages that feeds it (inline script hashes, style nonce placeholders).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::csp {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};
using Policy = std::vector<Directive>;

// Written into HTML pages at build time as the `nonce` attribute of inline elements and
// replaced by a fresh number in every answer.
inline constexpr std::string_view kScriptNoncePlaceholder = "__NIMBRA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__NIMBRA_STYLE_NONCE__";

// What one HTML answer adds to the configured policy. Hashes are "sha256-<base64>".
struct PageSources {
    std::vector<std::string> script_nonces;
    std::vector<std::string> style_nonces;
    std::span<const std::string_view> global_hashes;
    std::span<const std::string_view> page_hashes;
};

Policy apply(Policy configured, const PageSources& page);

// Directives separated by "; ", sources by single spaces, nothing after the last one.
std::string render(const Policy& policy);

struct FilledPage {
    std::string html;
    std::vector<std::string> script_nonces;
    std::vector<std::string> style_nonces;
};

// Replaces every placeholder by its own fresh nonce.
FilledPage fill_nonces(std::string_view html, const std::function<std::string()>& fresh_nonce);

// A decimal number from the kernel's random source, fit for a 'nonce-' source.
std::string random_nonce();

// "sha256-" + Base64 of the SHA-256 digest of the exact text.
std::string sha256_source(std::string_view text);

// The exact texts between the tags of each inline script element (one without `src`).
std::vector<std::string> inline_scripts(std::string_view html);

// Gives each <style> element that has no nonce the style nonce placeholder.
std::string add_style_nonce_placeholders(std::string_view html);

}  // namespace nimbra::csp
