#pragma once
// The permission checker: which commands a calling page may use, and which paths and URLs
// the file-system and opener services accept.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace nimbra::permissions {

struct Grant {
    std::string command;               // "plugin:dialog|open"
    std::vector<std::string> windows;  // window-label patterns
};

struct PermissionSet {
    std::vector<Grant> grants;  // all for the local context only
    std::vector<std::string> fs_allow;
    std::vector<std::string> fs_deny;
    std::vector<std::string> opener_allow;
    std::vector<std::string> opener_deny;
};

struct Caller {
    std::string window_label;
    bool local = false;  // the page (or worker) was served from the application's origin
};

// nullopt when admitted, else the refusal text.
std::optional<std::string> check_command(const PermissionSet& set, std::string_view command,
                                         const Caller& caller);

// "*" matches any text, within a path segment when `path_mode`; "**" any text at all.
bool glob_match(std::string_view pattern, std::string_view text, bool path_mode);

// A URL the opener hands to the desktop: well formed (see well_formed_link) and in the scope.
bool url_admitted(const PermissionSet& set, std::string_view url);

// An absolute http, https, mailto or tel URL of printable ASCII without white space, with a
// real host for the web schemes, only addresses, a subject and a body for mail, and only a
// number for the telephone: the desktop's handlers read every other part as instructions.
bool well_formed_link(std::string_view url);

enum class Access { Read, Write };

// Resolves "." and ".." and every symbolic link. A read needs the file to exist; a write
// needs its folder to exist, and resolves the file itself too when it exists.
Result<std::string> canonicalise(std::string_view path, Access access);

using PathVariables = std::map<std::string, std::string>;  // "$APPDATA" -> folder

class FsScope {
public:
    FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
            const PathVariables& variables);

    // A path the user chose in a dialog: admitted as that one file for the rest of the run,
    // for reading when chosen to open and for writing when chosen to save.
    void grant(std::string_view path, Access access);

    // The canonical path to operate on when admitted, else the refusal text.
    Result<std::string> admit(std::string_view path, Access access) const;

private:
    std::vector<std::string> allow_;
    std::vector<std::string> deny_;
    std::set<std::string> granted_reads_;
    std::set<std::string> granted_writes_;
};

}  // namespace nimbra::permissions
