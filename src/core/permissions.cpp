#include "core/permissions.hpp"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "core/text.hpp"

namespace nimbra::permissions {

std::optional<std::string> check_command(const PermissionSet& set, std::string_view command,
                                         const Caller& caller) {
    if (!caller.local) return "command " + std::string(command) + " is not allowed for a remote page";
    for (const Grant& grant : set.grants) {
        if (grant.command != command) continue;
        for (const std::string& pattern : grant.windows)
            if (glob_match(pattern, caller.window_label, false)) return std::nullopt;
        return "command " + std::string(command) + " is not allowed for window " + caller.window_label;
    }
    return "command " + std::string(command) + " is not allowed";
}

bool glob_match(std::string_view pattern, std::string_view text, bool path_mode) {
    if (pattern.empty()) return text.empty();
    if (pattern.substr(0, 2) == "**") {
        std::string_view rest = pattern.substr(2);
        for (size_t i = 0; i <= text.size(); ++i)
            if (glob_match(rest, text.substr(i), path_mode)) return true;
        return false;
    }
    if (pattern.front() == '*') {
        std::string_view rest = pattern.substr(1);
        for (size_t i = 0; i <= text.size(); ++i) {
            if (glob_match(rest, text.substr(i), path_mode)) return true;
            if (path_mode && i < text.size() && text[i] == '/') return false;
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           glob_match(pattern.substr(1), text.substr(1), path_mode);
}

namespace {

constexpr size_t kLongestLink = 64 * 1024;

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Printable ASCII but for the characters a serialised URL always escapes, and every "%"
// starting an escape.
bool printable_url_text(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\') return false;
        if (c == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) return false;
    }
    return true;
}

bool web_link(std::string_view rest) {
    if (!text::starts_with(rest, "//")) return false;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || close < 2) return false;
        for (char c : authority.substr(1, close - 1))
            if (!is_hex(c) && c != ':' && c != '.') return false;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
        if (!port.empty() && port.front() != ':') return false;
    } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (host.empty()) return false;
    if (host.front() != '[')
        for (char c : host)
            if (!is_alnum(c) && c != '-' && c != '.') return false;
    if (!port.empty()) {
        port.remove_prefix(1);
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(std::string(port)) > 65535) return false;
    }
    return true;
}

bool mail_link(std::string_view rest) {
    if (rest.find('#') != std::string_view::npos) return false;
    size_t question = rest.find('?');
    std::string_view addresses = rest.substr(0, question);
    if (addresses.empty()) return false;
    for (size_t start = 0; start <= addresses.size();) {
        size_t comma = addresses.find(',', start);
        std::string_view address = addresses.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        size_t at = address.find('@');
        if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
            address.find('@', at + 1) != std::string_view::npos || address.find_first_of("&=?") != std::string_view::npos)
            return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (question == std::string_view::npos) return true;
    std::string_view query = rest.substr(question + 1);
    for (size_t start = 0; start <= query.size();) {
        size_t amp = query.find('&', start);
        std::string_view field = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        std::string name = text::ascii_lower(field.substr(0, field.find('=')));
        if (field.find('=') == std::string_view::npos || (name != "subject" && name != "body")) return false;
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return true;
}

bool telephone_link(std::string_view rest) {
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    bool digit = false;
    for (char c : rest) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (c != '-' && c != '.' && c != '(' && c != ')')
            return false;
    }
    return digit;
}

}  // namespace

bool well_formed_link(std::string_view url) {
    if (url.size() > kLongestLink || !printable_url_text(url)) return false;
    if (text::starts_with(url, "https:")) return web_link(url.substr(6));
    if (text::starts_with(url, "http:")) return web_link(url.substr(5));
    if (text::starts_with(url, "mailto:")) return mail_link(url.substr(7));
    if (text::starts_with(url, "tel:")) return telephone_link(url.substr(4));
    return false;
}

bool url_admitted(const PermissionSet& set, std::string_view url) {
    if (!well_formed_link(url)) return false;
    for (const auto& pattern : set.opener_deny)
        if (glob_match(pattern, url, false)) return false;
    for (const auto& pattern : set.opener_allow)
        if (glob_match(pattern, url, false)) return true;
    return false;
}

namespace {

std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// Lexical "." and ".." removal, for pattern folders that do not exist yet.
std::string normalise_lexically(std::string_view path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        std::string part(path.substr(at, slash - at));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The deepest part of the folder that exists is resolved through its links and the rest kept
// as written, so that an entry for a folder made later (the profile, on a first run) still
// names the place its paths will resolve to.
std::string resolve_folder(const std::string& folder) {
    std::string existing = folder;
    std::string rest;
    for (;;) {
        if (auto resolved = real_path(existing)) {
            if (rest.empty()) return *resolved;
            return (*resolved == "/" ? "" : *resolved) + rest;
        }
        size_t slash = existing.rfind('/');
        if (slash == std::string::npos) return folder;
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

// A pattern is a folder, optionally followed by "/**"; the folder is resolved like a path.
std::string resolve_pattern(const std::string& pattern, const PathVariables& variables) {
    std::string expanded = pattern;
    for (const auto& [name, folder] : variables) {
        if (text::starts_with(expanded, name) &&
            (expanded.size() == name.size() || expanded[name.size()] == '/')) {
            expanded = folder + expanded.substr(name.size());
            break;
        }
    }
    std::string suffix;
    std::string_view base = expanded;
    size_t star = base.find('*');
    if (star != std::string_view::npos) {
        size_t slash = base.rfind('/', star);
        suffix = std::string(base.substr(slash));
        base = base.substr(0, slash);
    }
    return resolve_folder(normalise_lexically(base)) + suffix;
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& path) {
    for (const auto& pattern : patterns)
        if (glob_match(pattern, path, true)) return true;
    return false;
}

}  // namespace

Result<std::string> canonicalise(std::string_view path, Access access) {
    std::string requested(path);
    if (requested.empty() || requested.front() != '/') return Error{"path must be absolute: " + requested};
    if (requested.find('\0') != std::string::npos) return Error{"path holds a NUL character"};
    if (auto resolved = real_path(requested)) return *resolved;
    if (access == Access::Read) return Error{"file not found or not allowed: " + requested};

    // A file to be created: its folder must exist, and its own name must be a plain name.
    while (requested.size() > 1 && requested.back() == '/') requested.pop_back();
    size_t slash = requested.rfind('/');
    std::string leaf = requested.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return Error{"not a file path: " + requested};
    struct stat link_info {};
    if (::lstat(requested.c_str(), &link_info) == 0)
        return Error{"path is a dangling link: " + requested};
    auto folder = real_path(slash == 0 ? "/" : requested.substr(0, slash));
    if (!folder) return Error{"folder not found or not allowed: " + requested};
    return (*folder == "/" ? "" : *folder) + "/" + leaf;
}

FsScope::FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                 const PathVariables& variables) {
    for (const auto& pattern : allow) allow_.push_back(resolve_pattern(pattern, variables));
    for (const auto& pattern : deny) deny_.push_back(resolve_pattern(pattern, variables));
}

void FsScope::grant(std::string_view path, Access access) {
    if (auto canonical = canonicalise(path, Access::Write))
        (access == Access::Read ? granted_reads_ : granted_writes_).insert(canonical.value());
}

Result<std::string> FsScope::admit(std::string_view path, Access access) const {
    Result<std::string> canonical = canonicalise(path, access);
    if (!canonical) return canonical;
    const std::string& resolved = canonical.value();
    const std::string refused = "path not allowed: " + std::string(path);
    if (matches_any(deny_, resolved)) return Error{refused};
    const auto& granted = access == Access::Read ? granted_reads_ : granted_writes_;
    if (granted.count(resolved) || matches_any(allow_, resolved)) return canonical;
    return Error{refused};
}

}  // namespace nimbra::permissions
