// Unpacking archives (zip, the tar family, 7z, cpio, ISO 9660) into a new folder beside
// them: locally by reading the archive ourselves, on a server by running the server's
// own unzip, tar or bsdtar, so that no archive byte crosses the connection. Either way
// the work goes into a hidden working folder (".NAME.oc-<16 hex>") that is renamed to a
// free name only when everything is there: a stop, a failure or a kill never leaves a
// half-filled folder under the name the user expects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "fs/local_fs.h"

namespace oc {

class SFTPConn;

enum class ArchiveKind { None, Zip, TarGz, Tar, TarXz, TarBzip2, TarZstd, SevenZip, Cpio, Iso };

inline constexpr const char* kUnsupportedArchive =
    "nicht unterstütztes Format (nur .zip/.jar/.tar/.tar.gz/.tgz/.tar.xz/.txz/.tar.bz2/.tbz2/.tar.zst/.7z/.cpio/.iso)";
// The error text's key when an archive writes far more than its own size.
inline constexpr const char* kExtractBomb = "extract.err.bomb";
// Written bytes may reach this many times the archive's size (and at least
// kBombFloor bytes) before the extraction counts as a bomb.
inline constexpr int64_t kBombRatio = 200;
inline constexpr int64_t kBombFloor = 1 << 20;

// The kind by the name's suffix (".zip", ".jar", ".tar.gz", ".tgz", ".tar.xz", ".txz",
// ".tar.bz2", ".tbz2", ".tar.zst", ".tar", ".7z", ".cpio", ".iso", any letter case).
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

// The space an extraction needs and the space there is: `Needed` is the sum of the
// sizes the archive declares for its files (-1 when its format declares none before
// the data, as compressed tars), `Free` what the folder's file system has for the
// user (-1 when unknown).
struct ExtractSpace {
  int64_t Needed = -1;
  int64_t Free = -1;

  static constexpr const char* tsName = "ExtractSpace";
  static constexpr auto fields =
      std::make_tuple(field("needed", &ExtractSpace::Needed), field("free", &ExtractSpace::Free));
};

// What extracting the local `archive` into `parent` (empty: its own folder) needs.
Result<ExtractSpace> extractSpace(const std::string& archive, const std::string& parent, Fs& fs = localFs());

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
// (empty: the archive's folder) on `fs`, reporting through `report` when given. It is
// refused before the first byte when the declared sizes do not fit the free space
// (code noSpace, both numbers in the text), and stopped when the bytes written pass
// the free space (noSpace) or kBombRatio times the archive's size (kExtractBomb). The
// work goes into a working folder that is renamed into place at the end; on any error,
// cancellation included, it is removed again. Working folders of this form in
// `parent` that no running extraction holds (left by a killed run) are removed first.
// Zip names stored without the UTF-8 flag are read as code page 437 unless they are
// valid UTF-8. Returns the new folder.
Result<std::string> extractArchive(const std::string& archive, const std::string& parent,
                                   const JobControl& control = {}, const ExtractReporter& report = {},
                                   Fs& fs = localFs());

// The POSIX shell's single-quoted form of `text` ("it's" -> 'it'\''s').
std::string shellQuote(std::string_view text);

// The outcome of a server extraction: the new folder, the links and special files
// taken out of it (relative paths), and the tool's warnings when it ended with them.
struct RemoteExtract {
  std::string Folder;
  std::vector<std::string> Removed;
  std::string Warnings;

  static constexpr const char* tsName = "RemoteExtract";
  static constexpr auto fields =
      std::make_tuple(field("folder", &RemoteExtract::Folder), field("removed", &RemoteExtract::Removed),
                      field("warnings", &RemoteExtract::Warnings));
};

// Extracts the server's `archive` with the server's unzip, tar or bsdtar into a
// working folder beside it and renames that to a free folder named by its stem;
// nothing is downloaded. Links, devices, pipes and sockets the tool made are removed
// before the rename. unzip's exit status 1 (warnings only) is success with its
// output as the warnings. A stop ends the tool; a stop or a failure removes the
// working folder with what it got.
Result<RemoteExtract> extractRemoteArchive(SFTPConn& conn, const std::string& archive, const JobControl& ctl = {});

}  // namespace oc
