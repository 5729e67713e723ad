// Small questions about this process and its user that the platform answers.
#pragma once

#include <cstdint>
#include <string>

namespace oc {

// True when the program runs with the administrator's rights (effective user id 0).
bool runningAsAdmin();

// The real user's number, for names that must differ between users of one machine.
uint32_t userNumber();

// This process's number.
uint32_t processNumber();

// True when `path` is a folder itself (not a link to one) that belongs to this user.
bool isOwnFolder(const std::string& path);

// True when `path` names a file (not a folder) that this user may run.
bool isRunnableFile(const std::string& path);

// The process's working folder; "" when it cannot be told (it was removed).
std::string currentDir();

// Makes a new folder only this user may enter, named by `pattern` whose last six
// characters are "XXXXXX": they are replaced in `pattern` by the ones that made the
// name unique. False, with errno set, when none could be made.
bool makeTempDir(std::string& pattern);

// Makes a new file only this user may read, named by `pattern` whose "XXXXXX" stands
// just before its last `suffixLength` characters, and opens it for writing: the
// descriptor, with the name made unique in `pattern`; -1 with errno set on failure.
int makeTempFile(std::string& pattern, size_t suffixLength);

// Waits up to `timeoutMs` for data to read on the descriptor `fd`; true when some
// came.
bool waitReadable(int fd, int timeoutMs);

// Ends both directions of the connected socket `fd` at once, so that a call blocked
// on it returns; the descriptor stays open for its owner to close.
void shutdownSocket(int fd);

}  // namespace oc
