#include "archive/extract.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/fileio.h"
#include "core/folder_lock.h"
#include "core/module.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "modules/archive/reader_abi.h"
#include "remote/sftpclient.h"

namespace oc {

namespace {

constexpr const char* kModule = "orlith-archive.so";
constexpr size_t kCopyBuffer = 1 << 20;
constexpr int kMaxCandidates = 9999;

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

struct Suffix {
  const char* text;
  ArchiveKind kind;
};
// The recognised suffixes, compared lower-cased, in the order the stem rule tries them.
constexpr Suffix kSuffixes[] = {
    {".tar.gz", ArchiveKind::TarGz},    {".tgz", ArchiveKind::TarGz},     {".tar.xz", ArchiveKind::TarXz},
    {".txz", ArchiveKind::TarXz},       {".tar.bz2", ArchiveKind::TarBzip2}, {".tbz2", ArchiveKind::TarBzip2},
    {".tar.zst", ArchiveKind::TarZstd}, {".tar", ArchiveKind::Tar},       {".zip", ArchiveKind::Zip},
    {".jar", ArchiveKind::Zip},         {".7z", ArchiveKind::SevenZip},   {".cpio", ArchiveKind::Cpio},
    {".iso", ArchiveKind::Iso}};

int readerKind(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip: return OC_ARCHIVE_ZIP;
    case ArchiveKind::TarGz: return OC_ARCHIVE_TAR_GZ;
    case ArchiveKind::TarXz: return OC_ARCHIVE_TAR_XZ;
    case ArchiveKind::TarBzip2: return OC_ARCHIVE_TAR_BZIP2;
    case ArchiveKind::TarZstd: return OC_ARCHIVE_TAR_ZSTD;
    case ArchiveKind::SevenZip: return OC_ARCHIVE_7ZIP;
    case ArchiveKind::Cpio: return OC_ARCHIVE_CPIO;
    case ArchiveKind::Iso: return OC_ARCHIVE_ISO;
    default: return OC_ARCHIVE_TAR;
  }
}

// Formats whose sizes can be summed without reading the data: the zip's central
// directory, a plain tar's or cpio's headers (skipping is a seek), an ISO's tables.
bool declaresSizes(ArchiveKind kind) {
  return kind == ArchiveKind::Zip || kind == ArchiveKind::Tar || kind == ArchiveKind::Cpio || kind == ArchiveKind::Iso;
}

// What may be written at most: the free space when known, and the bomb limit.
struct WriteLimits {
  int64_t free = -1;
  int64_t bomb = -1;
};

// The reader's entry points in the archive module, looked up once.
struct ReaderApi {
  OcArchiveOpenFn* open;
  OcArchiveNextFn* next;
  OcArchiveReadFn* read;
  OcArchivePositionFn* position;
  OcArchiveCloseFn* close;
};

Result<ReaderApi> readerApi() {
  ReaderApi api{};
  OC_ASSIGN_OR_RETURN(api.open, moduleFunction<OcArchiveOpenFn>(kModule, "orlithArchiveOpen"));
  OC_ASSIGN_OR_RETURN(api.next, moduleFunction<OcArchiveNextFn>(kModule, "orlithArchiveNext"));
  OC_ASSIGN_OR_RETURN(api.read, moduleFunction<OcArchiveReadFn>(kModule, "orlithArchiveRead"));
  OC_ASSIGN_OR_RETURN(api.position, moduleFunction<OcArchivePositionFn>(kModule, "orlithArchivePosition"));
  OC_ASSIGN_OR_RETURN(api.close, moduleFunction<OcArchiveCloseFn>(kModule, "orlithArchiveClose"));
  return api;
}

// Writes the entries of one open archive below `target`.
class Unpacker {
 public:
  Unpacker(Fs& fs, const ReaderApi& api, OcArchiveReader* reader, std::string target, bool zip,
           const JobControl& control, JobCounters* counters, WriteLimits limits)
      : fs_(fs), api_(api), reader_(reader), target_(std::move(target)), zip_(zip), control_(control),
        counters_(counters), limits_(limits), buf_(kCopyBuffer) {
    made_.insert(target_);
  }

  Status run() {
    char err[512];
    OcArchiveEntry entry{};
    for (;;) {
      if (control_.stop()) return std::unexpected(cancelledError());
      int rc = api_.next(reader_, &entry, err, sizeof err);
      if (rc == 0) return {};
      if (rc < 0) return fail(std::string(err), ErrCode::Io);
      // A zip from an old Windows tool stores its names in the DOS code page.
      std::string name = zip_ ? zipNameToUtf8(entry.name) : std::string(entry.name);
      OC_ASSIGN_OR_RETURN(std::string path, safeJoin(target_, name));
      switch (entry.type) {
        case OC_ENTRY_DIR:
          // An empty folder has no file inside to fail for it: a folder that cannot be
          // made fails the extraction itself.
          OC_TRY(ensureDir(path));
          break;
        case OC_ENTRY_FILE:
          OC_TRY(writeFile(path, name.c_str(), entry.mode, /*linkText=*/nullptr));
          // The archive's time, as tar and unzip keep it; a file system that
          // refuses it still has the file.
          if (entry.mtime >= 0) (void)fs_.setTimes(path, entry.mtime, entry.mtime);
          break;
        case OC_ENTRY_SYMLINK:
          // A link could lead later entries out of the target: a zip's link becomes a
          // file holding its text, a tar's is skipped.
          if (zip_) OC_TRY(writeFile(path, name.c_str(), 0644, entry.linkText ? entry.linkText : ""));
          break;
        default:
          break;  // hard links, devices, pipes: never made
      }
      if (counters_) counters_->bytesDone.store(api_.position(reader_), std::memory_order_relaxed);
    }
  }

 private:
  Status ensureDir(const std::string& dir) {
    if (made_.contains(dir)) return {};
    OC_TRY(makeDirs(fs_, dir, 0755));
    made_.insert(dir);
    return {};
  }

  Status writeFile(const std::string& path, const char* name, unsigned storedMode, const char* linkText) {
    OC_TRY(ensureDir(parentPath(path)));
    // No set-id or sticky bits from an archive; an entry without bits gets 0644.
    unsigned mode = storedMode & 0777;
    if (mode == 0) mode = 0644;
    if (counters_) counters_->startFile(name, 0);
    auto writer = fs_.openWrite(path, mode);
    if (!writer && writer.error().code == ErrCode::Exists) {
      // A later entry of the same name replaces the earlier file (never a folder).
      auto st = fs_.lstat(path);
      if (st && !st->isDir()) {
        OC_TRY(fs_.removeFile(path));
        writer = fs_.openWrite(path, mode);
      }
    }
    if (!writer) return std::unexpected(writer.error());
    if (linkText) {
      size_t n = std::char_traits<char>::length(linkText);
      OC_TRY(count(static_cast<int64_t>(n)));
      OC_TRY((*writer)->write(linkText, n));
    } else {
      char err[512];
      for (;;) {
        long long n = api_.read(reader_, buf_.data(), buf_.size(), err, sizeof err);
        if (n < 0) return fail(std::string(err), ErrCode::Io);
        if (n == 0) break;
        OC_TRY(count(n));
        OC_TRY((*writer)->write(buf_.data(), static_cast<size_t>(n)));
        if (counters_) counters_->bytesDone.store(api_.position(reader_), std::memory_order_relaxed);
        if (control_.stop()) return std::unexpected(cancelledError());
      }
    }
    OC_TRY((*writer)->close());
    if (counters_) counters_->filesDone.fetch_add(1, std::memory_order_relaxed);
    return {};
  }

  // Counts `n` more bytes before they are written; fails when they would pass the
  // free space or the bomb limit, so that the disk never fills up.
  Status count(int64_t n) {
    written_ += n;
    if (limits_.free >= 0 && written_ > limits_.free)
      return fail("zu wenig Platz: mehr als " + std::to_string(limits_.free) + " Bytes zu schreiben, so viel ist frei",
                  ErrCode::NoSpace);
    if (limits_.bomb >= 0 && written_ > limits_.bomb)
      return fail(std::string(kExtractBomb) + ": das Archiv entpackt sich auf mehr als das " +
                      std::to_string(kBombRatio) + "-Fache seiner Größe",
                  ErrCode::BadArgument);
    return {};
  }

  Fs& fs_;
  const ReaderApi& api_;
  OcArchiveReader* reader_;
  std::string target_;
  bool zip_;
  const JobControl& control_;
  JobCounters* counters_;
  WriteLimits limits_;
  int64_t written_ = 0;
  std::vector<char> buf_;
  std::unordered_set<std::string> made_;  // folders known to exist
};

Status unpack(Fs& fs, const std::string& archive, const std::string& target, int kind, const JobControl& control,
              JobCounters* counters, WriteLimits limits = {}) {
  OC_ASSIGN_OR_RETURN(ReaderApi api, readerApi());
  char err[512];
  OcArchiveReader* reader = api.open(archive.c_str(), kind, err, sizeof err);
  if (!reader) return fail(std::string(err), ErrCode::Io);
  std::unique_ptr<OcArchiveReader, OcArchiveCloseFn*> closer(reader, api.close);
  return Unpacker(fs, api, reader, fs.clean(target), kind == OC_ARCHIVE_ZIP, control, counters, limits).run();
}

// The sum of the file sizes the archive's headers declare (the data is skipped).
Result<int64_t> declaredSize(const std::string& archive, int kind) {
  OC_ASSIGN_OR_RETURN(ReaderApi api, readerApi());
  char err[512];
  OcArchiveReader* reader = api.open(archive.c_str(), kind, err, sizeof err);
  if (!reader) return fail(std::string(err), ErrCode::Io);
  std::unique_ptr<OcArchiveReader, OcArchiveCloseFn*> closer(reader, api.close);
  int64_t total = 0;
  OcArchiveEntry entry{};
  for (;;) {
    int rc = api.next(reader, &entry, err, sizeof err);
    if (rc == 0) return total;
    if (rc < 0) return fail(std::string(err), ErrCode::Io);
    if (entry.type == OC_ENTRY_FILE && entry.size > 0) total += entry.size;
  }
}

// A name of the working folders' form: "." + name + ".oc-" + 16 lower-case hex digits.
bool isWorkingFolderName(std::string_view name) {
  constexpr std::string_view infix = ".oc-";
  constexpr size_t hexDigits = 16;
  if (name.size() < 1 + 1 + infix.size() + hexDigits || name[0] != '.') return false;
  std::string_view tail = name.substr(name.size() - hexDigits - infix.size());
  if (!tail.starts_with(infix)) return false;
  return std::ranges::all_of(tail.substr(infix.size()), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the working folders in `parent` that a killed extraction left: folders
// (never links) of the working form that nobody holds. A folder a running
// extraction holds, here or in another process, is left alone.
void removeAbandonedWork(Fs& fs, const std::string& parent) {
  auto entries = fs.listNoFollow(parent);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.st.kind != FileKind::Dir || !isWorkingFolderName(e.name)) continue;
    std::string path = fs.join(parent, e.name);
    auto lock = FolderLock::take(path);
    if (!lock) continue;
    (void)removeTree(fs, path);
  }
}

// Puts the finished working folder `work` in place under the first free name from
// `wanted` on; rename never replaces, so a name taken meanwhile only moves it on.
Result<std::string> moveIntoPlace(Fs& fs, const std::string& work, const std::string& wanted) {
  for (int attempt = 0;; ++attempt) {
    OC_ASSIGN_OR_RETURN(std::string target, uniqueDir(fs, wanted));
    auto moved = fs.rename(work, target);
    if (moved) return target;
    if (moved.error().code != ErrCode::Exists && moved.error().code != ErrCode::NotEmpty) return std::unexpected(moved.error());
    if (attempt > 100) return std::unexpected(moved.error());
  }
}


}  // namespace

ArchiveKind archiveKind(std::string_view name) {
  std::string l = lower(name);
  for (const auto& s : kSuffixes)
    if (l.ends_with(s.text)) return s.kind;
  return ArchiveKind::None;
}

std::string archiveStem(std::string_view path) {
  std::string name = lastPathElement(path);
  std::string l = lower(name);
  for (const auto& s : kSuffixes) {
    std::string_view suffix = s.text;
    if (l.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

Result<std::string> uniqueDir(Fs& fs, const std::string& path) {
  auto taken = [&fs](const std::string& p) {
    auto st = fs.lstat(p);
    return st || st.error().code != ErrCode::NotFound;
  };
  if (!taken(path)) return path;
  for (int i = 2; i <= kMaxCandidates; ++i) {
    std::string candidate = path + "-" + std::to_string(i);
    if (!taken(candidate)) return candidate;
  }
  return fail("kein freier Ordnername für " + path, ErrCode::Exists);
}

Result<std::string> safeJoin(const std::string& target, std::string_view entryName) {
  std::string base = cleanPath(target);
  std::string joined = cleanPath(base + "/" + std::string(entryName));
  std::string prefix = base == "/" ? base : base + "/";
  if (joined == base || joined.starts_with(prefix)) return joined;
  return fail("unsicherer Pfad im Archiv: " + std::string(entryName), ErrCode::BadName);
}

Status unzipInto(const std::string& archive, const std::string& target, const JobControl& control,
                 JobCounters* counters) {
  return unpack(localFs(), archive, target, OC_ARCHIVE_ZIP, control, counters);
}

Status untarInto(const std::string& archive, const std::string& target, bool gzip, const JobControl& control,
                 JobCounters* counters) {
  return unpack(localFs(), archive, target, gzip ? OC_ARCHIVE_TAR_GZ : OC_ARCHIVE_TAR, control, counters);
}

Result<ExtractSpace> extractSpace(const std::string& archivePath, const std::string& parentIn, Fs& fs) {
  std::string archive = expandHome(archivePath);
  ArchiveKind kind = archiveKind(lastPathElement(archive));
  if (kind == ArchiveKind::None) return fail(kUnsupportedArchive, ErrCode::BadArgument);
  std::string parent = parentIn.empty() ? parentPath(archive) : expandHome(parentIn);
  ExtractSpace space;
  if (declaresSizes(kind)) {
    auto st = localFs().stat(archive);
    if (!st) return std::unexpected(st.error());
    if (!st->isRegular()) return fail(kUnsupportedArchive, st->isDir() ? ErrCode::IsDir : ErrCode::BadArgument);
    OC_ASSIGN_OR_RETURN(space.Needed, declaredSize(archive, readerKind(kind)));
  }
  if (auto free = fs.freeSpace(parent)) space.Free = *free;
  return space;
}

Result<std::string> extractArchive(const std::string& archivePath, const std::string& parentIn,
                                   const JobControl& control, const ExtractReporter& report, Fs& fs) {
  std::string archive = expandHome(archivePath);
  ArchiveKind kind = archiveKind(lastPathElement(archive));
  if (kind == ArchiveKind::None) return fail(kUnsupportedArchive, ErrCode::BadArgument);
  std::string parent = parentIn.empty() ? parentPath(archive) : expandHome(parentIn);

  // Only a regular file is read: a pipe or a device under an archive's name would
  // never end.
  auto st = localFs().stat(archive);
  if (!st) return std::unexpected(st.error());
  if (!st->isRegular()) return fail(kUnsupportedArchive, st->isDir() ? ErrCode::IsDir : ErrCode::BadArgument);

  OC_TRY(makeDirs(fs, parent, 0755));
  removeAbandonedWork(fs, parent);

  WriteLimits limits;
  OC_ASSIGN_OR_RETURN(ExtractSpace space, extractSpace(archive, parent, fs));
  if (space.Needed >= 0 && space.Free >= 0 && space.Needed > space.Free)
    return fail("zu wenig Platz zum Entpacken: " + std::to_string(space.Needed) + " Bytes nötig, " +
                    std::to_string(space.Free) + " Bytes frei",
                ErrCode::NoSpace);
  limits.free = space.Free;
  limits.bomb = std::max(kBombFloor, kBombRatio * st->size);

  // The working folder is made with mkdir, which fails when the name is taken: an
  // extraction never goes into a folder it did not make. It is held while the work
  // runs, so that no other extraction takes it for one left by a killed run.
  std::string wanted = fs.join(parent, archiveStem(archive));
  std::string work;
  FolderLock held;
  for (int attempt = 0;; ++attempt) {
    work = fs.join(parent, tempSiblingName(archiveStem(archive)));
    auto made = fs.mkdir(work, 0755);
    if (made) break;
    if (made.error().code != ErrCode::Exists || attempt > 100) return std::unexpected(made.error());
  }
  if (auto lock = FolderLock::take(work)) held = std::move(*lock);

  JobCounters counters;
  counters.totalBytes = st->size;
  std::unique_ptr<PeriodicReporter> reporter;
  auto snapshot = [&](bool done) {
    ExtractProgress p;
    p.Archive = archive;
    p.Files = counters.filesDone.load();
    p.BytesDone = done ? counters.totalBytes : counters.bytesDone.load();
    p.BytesTotal = counters.totalBytes;
    p.Current = counters.current().name;
    p.Done = done;
    return p;
  };
  if (report) reporter = std::make_unique<PeriodicReporter>(std::chrono::milliseconds(300), [&] { report(snapshot(false)); });

  Status done = unpack(fs, archive, work, readerKind(kind), control, &counters, limits);
  if (reporter) reporter->finish();
  Result<std::string> target = done ? moveIntoPlace(fs, work, wanted) : Result<std::string>(std::unexpected(done.error()));
  if (!target) {
    (void)removeTree(fs, work);
    if (report) report(snapshot(false));
    return target;
  }
  if (report) report(snapshot(true));
  return target;
}

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += "'";
  return out;
}

namespace {

// The server's command that unpacks `archive` into the existing folder `target`.
std::string remoteCommand(ArchiveKind kind, const std::string& archive, const std::string& target) {
  std::string t = shellQuote(target), a = shellQuote(archive);
  switch (kind) {
    case ArchiveKind::Zip: return "exec unzip -o " + a + " -d " + t;
    case ArchiveKind::TarGz: return "exec tar -xzf " + a + " -C " + t;
    case ArchiveKind::TarXz: return "exec tar -xJf " + a + " -C " + t;
    case ArchiveKind::TarBzip2: return "exec tar -xjf " + a + " -C " + t;
    case ArchiveKind::TarZstd: return "exec tar --zstd -xf " + a + " -C " + t;
    case ArchiveKind::Tar: return "exec tar -xf " + a + " -C " + t;
    default: return "exec bsdtar -xf " + a + " -C " + t;
  }
}

// Removes every link and special file below `dir` on `fs` (never following a link),
// adding their paths relative to `root` to `removed`.
Status removeSpecials(Fs& fs, const std::string& dir, const std::string& rel, std::vector<std::string>& removed) {
  OC_ASSIGN_OR_RETURN(auto entries, fs.listNoFollow(dir));
  for (const auto& e : entries) {
    std::string path = fs.join(dir, e.name);
    std::string relPath = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.st.kind == FileKind::Dir) {
      OC_TRY(removeSpecials(fs, path, relPath, removed));
    } else if (e.st.kind != FileKind::Regular) {
      OC_TRY(fs.removeFile(path));
      removed.push_back(relPath);
    }
  }
  return {};
}

std::string trimmed(std::string text) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::ranges::find_if(text, notSpace));
  text.erase(std::ranges::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

}  // namespace

Result<RemoteExtract> extractRemoteArchive(SFTPConn& conn, const std::string& archiveIn, const JobControl& ctl) {
  std::string archive = cleanRemotePath(archiveIn);
  ArchiveKind kind = archiveKind(lastPathElement(archive));
  if (kind == ArchiveKind::None) return fail(kUnsupportedArchive, ErrCode::BadArgument);

  std::string parent = conn.parent(archive);
  std::string wanted = conn.join(parent, archiveStem(archive));
  // unzip -o would overwrite what a folder of that name holds: the tool only ever
  // writes into a working folder that we made and that is new.
  std::string work;
  for (int attempt = 0;; ++attempt) {
    work = conn.join(parent, tempSiblingName(archiveStem(archive)));
    auto made = conn.mkdir(work, 0755);
    if (made) break;
    if (made.error().code != ErrCode::Exists || attempt > 100) return std::unexpected(made.error());
  }

  auto ran = conn.session()->runCommand(remoteCommand(kind, archive, work), ctl);
  auto failed = [&](Error e) -> Result<RemoteExtract> {
    (void)removeTree(conn, work);
    return std::unexpected(std::move(e));
  };
  if (!ran) return failed(ran.error());
  RemoteExtract out;
  // unzip ends with 1 when it only warned (names it had to clean, for one).
  bool warnedOnly = kind == ArchiveKind::Zip && ran->exitStatus == 1;
  if (ran->exitStatus != 0 && !warnedOnly) {
    std::string text = trimmed(ran->output);
    if (text.empty()) text = "Exit-Status " + std::to_string(ran->exitStatus);
    return failed(Error{text, ErrCode::Io});
  }
  if (warnedOnly) out.Warnings = trimmed(ran->output);
  if (ctl.stop()) return failed(cancelledError());

  // The server's tool makes links and special files as the archive says; a link
  // could lead a later copy out of the folder. They go before the folder is shown.
  if (Status s = removeSpecials(conn, work, "", out.Removed); !s) return failed(s.error());
  auto target = moveIntoPlace(conn, work, wanted);
  if (!target) return failed(target.error());
  out.Folder = *target;
  return out;
}

}  // namespace oc
