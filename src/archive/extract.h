// Unpacking zip and tar archives into a new folder beside them: locally by reading the
// archive ourselves, on a server by running the server's own unzip or tar, so that no
// archive byte crosses the connection. Either way the new folder gets a name that is
// free, so an extraction never writes into anything that was there before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/codec.h"
#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "fs/local_fs.h"

namespace oc {

class SFTPConn;

enum class ArchiveKind { None, Zip, TarGz, Tar };

inline constexpr const char* kUnsupportedArchive = "nicht unterstütztes Format (nur .zip/.tar/.tar.gz/.tgz)";

// The kind by the name's suffix (".zip", ".tar.gz", ".tgz", ".tar", any letter case).
ArchiveKind archiveKind(std::string_view name);

// The last path element without its archive suffix, in its own letter case
// ("Photos.ZIP" -> "Photos", "a.b.tar.gz" -> "a.b"); other names stay whole.
std::string archiveStem(std::string_view path);

// `path` when nothing is there, else the first free of "path-2", "path-3", ... on
// `fs`. A status query that fails for another reason than "not found" counts as
// taken; after 9999 candidates the search gives up with an error.
Result<std::string> uniqueDir(Fs& fs, const std::string& path);

// The target joined with an entry's name, cleaned; refused with "unsicherer Pfad im
// Archiv: <name>" when the result is not the target or inside it. An absolute name is
// put below the target.
Result<std::string> safeJoin(const std::string& target, std::string_view entryName);

// Progress of one local extraction, sent as "extract:progress" every 300 ms and once
// at the end. Bytes are those of the archive file read so far, which is the one
// measure known in advance for compressed and uncompressed archives alike.
struct ExtractProgress {
  std::string Archive;
  int64_t Files = 0;       // entries written
  int64_t BytesDone = 0;   // of the archive
  int64_t BytesTotal = 0;  // the archive's size
  std::string Current;     // entry being written
  bool Done = false;

  static constexpr const char* tsName = "ExtractProgress";
  static constexpr auto fields = std::make_tuple(
      field("archive", &ExtractProgress::Archive), field("files", &ExtractProgress::Files),
      field("bytesDone", &ExtractProgress::BytesDone), field("bytesTotal", &ExtractProgress::BytesTotal),
      field("current", &ExtractProgress::Current), field("done", &ExtractProgress::Done));
};

// Reads the archive entry by entry into `target` (an existing, empty folder): folders
// and regular files only; links, devices and pipes are skipped, except that a zip's
// link entry becomes an ordinary file holding the link's text. Permission bits are
// kept without set-id and sticky bits (0644 when the entry has none), a file's
// modification time as stored. A later entry of
// the same name replaces an earlier file. Stops with the cancellation error when
// `control` says so. Leaves whatever was written on failure: the caller removes it.
Status unzipInto(const std::string& archive, const std::string& target, const JobControl& control = {},
                 JobCounters* counters = nullptr);
Status untarInto(const std::string& archive, const std::string& target, bool gzip, const JobControl& control = {},
                 JobCounters* counters = nullptr);

using ExtractReporter = std::function<void(const ExtractProgress&)>;

// Extracts the local `archive` into a free folder named by its stem inside `parent`
// (empty: the archive's folder) on `fs`, reporting through `report` when given. On
// any error, cancellation included, the new folder and all it got are removed again.
// Returns the new folder.
Result<std::string> extractArchive(const std::string& archive, const std::string& parent,
                                   const JobControl& control = {}, const ExtractReporter& report = {},
                                   Fs& fs = localFs());

// The POSIX shell's single-quoted form of `text` ("it's" -> 'it'\''s').
std::string shellQuote(std::string_view text);

// Extracts the server's `archive` with the server's unzip or tar into a free folder
// named by its stem beside it; nothing is downloaded. Returns the new folder. A stop
// ends the tool on the server and removes the new folder with what it got.
Result<std::string> extractRemoteArchive(SFTPConn& conn, const std::string& archive, const JobControl& ctl = {});

}  // namespace oc
