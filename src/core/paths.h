// Local path helpers with the platform's rules ("/" here; the Windows twin uses "\").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oc {

// The user's home folder ($HOME, else the password database), if it can be found.
std::optional<std::string> homeDir();

// "~" and "~/rest" become the home folder (+ "/rest"); every other path, and every
// path when there is no home folder, comes back unchanged ("~user", "a/~", "~\x").
std::string expandHome(const std::string& path);

// Lexical clean-up: collapses "//", removes "." elements, resolves ".." against the
// preceding element; "" becomes ".".
std::string cleanPath(std::string_view path);

// Joins a folder and a name with one separator.
std::string joinPath(std::string_view dir, std::string_view name);

// Everything but the last element, cleaned ("/a/b" -> "/a", "/a" -> "/", "a" -> ".").
std::string parentPath(std::string_view path);

bool isAbsolutePath(std::string_view path);

// The last element of a path, the name an item is copied or moved under: trailing
// separators and "." elements are dropped (as trimTrailing), "" gives "." and "/"
// gives "/". A last ".." stays: what it names depends on links, so callers clean
// the path first or refuse it.
std::string lastPathElement(std::string_view path);

// The path with trailing separators and trailing "." elements removed ("a/b/",
// "a/b/." and "a/b//./" all give "a/b"), nothing else changed: the lexical form
// whose last element names the entry itself, never a link's target.
std::string trimTrailing(std::string_view path);

// A server's path rules, "/" between elements whatever the local platform's rules
// are: the lexical clean-up, join and parent of cleanPath, joinPath and parentPath.
std::string slashCleanPath(std::string_view path);
std::string slashJoinPath(std::string_view dir, std::string_view name);
std::string slashParentPath(std::string_view path);

// The absolute path with every link resolved (the path must exist); errno tells why not.
std::optional<std::string> resolvedPath(const std::string& path);

}  // namespace oc
