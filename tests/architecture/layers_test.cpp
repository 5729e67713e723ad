// The folders of src/ stack: a folder includes only folders of lower layers (and
// itself), so no two folders include each other, directly or through others. The
// order is written down once more in docs/layers.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first; folders of one row are side by side and include none of each other.
const std::vector<std::vector<std::string>> kLayers = {
    {"core", "modules"},
    {"bridge"},
    {"fs", "net"},
    {"remote"},
    {"transfer"},
    {"terminal", "archive", "media", "platform"},
    {"sync"},
    {"compare"},
    {"ai"},
    {"app"},
    {"api"},
    {"serve", "desktop"},
    {"tools", "main.cpp"},
};

struct Include {
  std::string file;  // relative to src/
  std::string from;  // its top-level folder
  std::string to;    // the included file's top-level folder
};

std::vector<Include> projectIncludes(const fs::path& src) {
  static const std::regex kInclude(R"(^\s*#\s*include\s+"([^"/]+)/[^"]*")");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    const std::string from = rel.substr(0, rel.find('/'));
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, kInclude) && m[1] != from) out.push_back({rel, from, m[1]});
  }
  return out;
}

// The rank of each folder in kLayers.
std::map<std::string, size_t> ranks() {
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < kLayers.size(); ++i)
    for (const auto& name : kLayers[i]) rank[name] = i;
  return rank;
}

// The folders of `edges` that lie on a cycle.
std::set<std::string> foldersOnCycles(const std::map<std::string, std::set<std::string>>& edges) {
  std::set<std::string> onCycle;
  for (const auto& [start, _] : edges) {
    // Can `start` reach itself?
    std::set<std::string> seen;
    std::vector<std::string> todo(edges.at(start).begin(), edges.at(start).end());
    while (!todo.empty()) {
      std::string n = todo.back();
      todo.pop_back();
      if (n == start) {
        onCycle.insert(start);
        break;
      }
      if (!seen.insert(n).second) continue;
      if (auto it = edges.find(n); it != edges.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
    }
  }
  return onCycle;
}

const fs::path kSrc = fs::path(ORLITH_SOURCE_DIR) / "src";

TEST(Layers, EveryFolderOfSrcHasItsPlace) {
  const auto rank = ranks();
  for (const auto& entry : fs::directory_iterator(kSrc))
    EXPECT_TRUE(rank.contains(entry.path().filename().string()))
        << entry.path().filename() << " is in no layer: add it to kLayers and docs/layers.md";
}

TEST(Layers, FoldersIncludeOnlyLowerLayers) {
  const auto rank = ranks();
  const auto includes = projectIncludes(kSrc);
  ASSERT_FALSE(includes.empty());
  for (const auto& inc : includes) {
    auto to = rank.find(inc.to);
    ASSERT_NE(to, rank.end()) << inc.file << " includes from unknown folder " << inc.to;
    EXPECT_LT(to->second, rank.at(inc.from)) << inc.file << " (" << inc.from << ") includes " << inc.to
                                             << ", which is not below it";
  }
}

TEST(Layers, NoCyclesBetweenFolders) {
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& inc : projectIncludes(kSrc)) {
    edges[inc.from].insert(inc.to);
    edges.try_emplace(inc.to);
  }
  EXPECT_EQ(foldersOnCycles(edges), std::set<std::string>{});
}

// The platform's own headers: code that includes one of them is platform code.
bool isPlatformHeader(const std::string& header) {
  static const std::regex kPlatform(
      R"(^(unistd|fcntl|dirent|poll|pwd|grp|dlfcn|termios|pty|signal|spawn|netdb)\.h$|^(sys|arpa|netinet)/)");
  return std::regex_search(header, kPlatform);
}

// A file that may hold platform code: its name ends in _posix or _linux.
bool isPlatformFile(const fs::path& file) {
  static const std::regex kSuffix(R"(_(posix|linux)\.cpp$)");
  return std::regex_search(file.filename().string(), kSuffix);
}

// The platform headers each file of `src` includes outside the platform files.
std::vector<std::string> platformIncludesOutsidePlatformFiles(const fs::path& src) {
  static const std::regex kSystemInclude(R"(^\s*#\s*include\s*<([^>]+)>)");
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h") || isPlatformFile(entry.path())) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, kSystemInclude) && isPlatformHeader(m[1]))
        out.push_back(fs::relative(entry.path(), src).generic_string() + " includes <" + m[1].str() + ">");
  }
  return out;
}

// POSIX calls live in *_posix.cpp and *_linux.cpp files only, so that a port adds
// its own twins of those files and changes nothing else.
TEST(Layers, PlatformHeadersOnlyInPlatformFiles) {
  EXPECT_EQ(platformIncludesOutsidePlatformFiles(kSrc), std::vector<std::string>{});
}

TEST(Layers, PlatformHeaderAndFileNames) {
  for (const char* h : {"unistd.h", "fcntl.h", "sys/stat.h", "sys/socket.h", "arpa/inet.h", "netinet/in.h",
                        "dirent.h", "poll.h", "pwd.h", "dlfcn.h", "termios.h", "pty.h", "signal.h", "spawn.h"})
    EXPECT_TRUE(isPlatformHeader(h)) << h;
  for (const char* h : {"string", "cstdio", "cerrno", "utf8proc.h", "libssh/sftp.h", "curl/curl.h", "archive.h"})
    EXPECT_FALSE(isPlatformHeader(h)) << h;
  EXPECT_TRUE(isPlatformFile("fs/local_fs_posix.cpp"));
  EXPECT_TRUE(isPlatformFile("terminal/pty_linux.cpp"));
  EXPECT_FALSE(isPlatformFile("fs/local_fs.cpp"));
  EXPECT_FALSE(isPlatformFile("fs/posix.h"));
  EXPECT_FALSE(isPlatformFile("fs/local_fs_posix.h"));
}

// The cycle finder itself, on a graph with one cycle and one clean chain.
TEST(Layers, CycleFinderSeesACycle) {
  std::map<std::string, std::set<std::string>> edges = {
      {"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}, {"e", {}}};
  EXPECT_EQ(foldersOnCycles(edges), (std::set<std::string>{"a", "b", "c"}));
}

}  // namespace
