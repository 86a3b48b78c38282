#include "core/csp.hpp"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "core/text.hpp"

namespace nimbra::csp {

namespace {

std::string quoted(std::string_view source) { return text::concat({"'", source, "'"}); }

Directive& directive_named(Policy& policy, std::string_view name);

void add_sources(Policy& policy, std::string_view name, const std::vector<std::string>& nonces,
                 std::span<const std::string_view> global_hashes,
                 std::span<const std::string_view> page_hashes) {
    if (nonces.empty() && global_hashes.empty() && page_hashes.empty()) return;
    auto& sources = directive_named(policy, name).sources;
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
        sources.insert(sources.begin(), "'self'");
    for (const auto& nonce : nonces) sources.push_back(quoted("nonce-" + nonce));
    for (auto hash : global_hashes) sources.push_back(quoted(hash));
    for (auto hash : page_hashes) sources.push_back(quoted(hash));
}

Directive& directive_named(Policy& policy, std::string_view name) {
    for (auto& directive : policy)
        if (directive.name == name) return directive;
    policy.push_back({std::string(name), {}});
    return policy.back();
}

// Finds the next tag opening `<name` (case-insensitive, followed by a tag delimiter).
size_t find_tag(const std::string& lower, std::string_view name, size_t from) {
    const std::string open = text::concat({"<", name});
    for (size_t at = lower.find(open, from); at != std::string::npos; at = lower.find(open, at + 1)) {
        size_t after = at + open.size();
        if (after >= lower.size()) return std::string::npos;
        char c = lower[after];
        if (c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/') return at;
    }
    return std::string::npos;
}

bool has_attribute(std::string_view lower_tag, std::string_view name) {
    for (size_t at = lower_tag.find(name); at != std::string_view::npos; at = lower_tag.find(name, at + 1)) {
        char before = lower_tag[at - 1];
        size_t after = at + name.size();
        bool starts = before == ' ' || before == '\t' || before == '\n' || before == '\r';
        bool ends = after < lower_tag.size() &&
                    (lower_tag[after] == '=' || lower_tag[after] == ' ' || lower_tag[after] == '>' ||
                     lower_tag[after] == '/');
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

Policy apply(Policy configured, const PageSources& page) {
    add_sources(configured, "script-src", page.script_nonces, page.global_hashes, page.page_hashes);
    add_sources(configured, "style-src", page.style_nonces, {}, {});
    return configured;
}

std::string render(const Policy& policy) {
    std::string out;
    for (const auto& directive : policy) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) out += " " + source;
    }
    return out;
}

FilledPage fill_nonces(std::string_view html, const std::function<std::string()>& fresh_nonce) {
    FilledPage page;
    page.html.reserve(html.size());
    size_t at = 0;
    while (at < html.size()) {
        size_t script = html.find(kScriptNoncePlaceholder, at);
        size_t style = html.find(kStyleNoncePlaceholder, at);
        size_t next = std::min(script, style);
        if (next == std::string_view::npos) break;
        page.html.append(html.substr(at, next - at));
        std::string nonce = fresh_nonce();
        page.html += nonce;
        if (next == script) {
            page.script_nonces.push_back(nonce);
            at = next + kScriptNoncePlaceholder.size();
        } else {
            page.style_nonces.push_back(nonce);
            at = next + kStyleNoncePlaceholder.size();
        }
    }
    page.html.append(html.substr(std::min(at, html.size())));
    return page;
}

std::string random_nonce() {
    uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("the kernel's random source failed");
        }
        got += static_cast<size_t>(n);
    }
    return std::to_string(value);
}

std::string sha256_source(std::string_view text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* b64 = g_base64_encode(digest, length);
    std::string out = text::concat({"sha256-", b64});
    g_free(b64);
    return out;
}

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> scripts;
    const std::string source(html);
    const std::string lower = text::ascii_lower(html);
    size_t at = 0;
    while ((at = find_tag(lower, "script", at)) != std::string::npos) {
        size_t tag_end = lower.find('>', at);
        if (tag_end == std::string::npos) break;
        size_t close = lower.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        std::string_view tag(lower.data() + at, tag_end - at);
        if (!has_attribute(tag, "src")) scripts.push_back(source.substr(tag_end + 1, close - tag_end - 1));
        at = close + 1;
    }
    return scripts;
}

std::string add_style_nonce_placeholders(std::string_view html) {
    const std::string lower = text::ascii_lower(html);
    std::string out;
    size_t copied = 0;
    size_t at = 0;
    for (;;) {
        const size_t style = find_tag(lower, "style", at);
        if (style == std::string::npos) break;
        // "<style" inside a script or a comment is text: a placeholder there would change the
        // script, whose hash would then no longer match once the nonce is filled in.
        const size_t script = find_tag(lower, "script", at);
        const size_t comment = lower.find("<!--", at);
        if (comment < style && comment < script) {
            size_t end = lower.find("-->", comment + 4);
            if (end == std::string::npos) break;
            at = end + 3;
            continue;
        }
        if (script < style) {
            size_t end = lower.find("</script", script);
            if (end == std::string::npos) break;
            at = end + 1;
            continue;
        }
        size_t tag_end = lower.find('>', style);
        if (tag_end == std::string::npos) break;
        std::string_view tag(lower.data() + style, tag_end - style);
        if (!has_attribute(tag, "nonce")) {
            size_t insert_at = style + 6;  // after "<style"
            out.append(html.substr(copied, insert_at - copied));
            out.append(" nonce=\"").append(kStyleNoncePlaceholder).append("\"");
            copied = insert_at;
        }
        at = tag_end;
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace nimbra::csp
