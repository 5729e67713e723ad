#include "archive/extract.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/module.h"
#include "core/paths.h"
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
    {".tar.gz", ArchiveKind::TarGz}, {".tgz", ArchiveKind::TarGz}, {".tar", ArchiveKind::Tar}, {".zip", ArchiveKind::Zip}};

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
           const JobControl& control, JobCounters* counters)
      : fs_(fs), api_(api), reader_(reader), target_(std::move(target)), zip_(zip), control_(control),
        counters_(counters), buf_(kCopyBuffer) {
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
      OC_ASSIGN_OR_RETURN(std::string path, safeJoin(target_, entry.name));
      switch (entry.type) {
        case OC_ENTRY_DIR:
          // An empty folder has no file inside to fail for it: a folder that cannot be
          // made fails the extraction itself.
          OC_TRY(ensureDir(path));
          break;
        case OC_ENTRY_FILE:
          OC_TRY(writeFile(path, entry.name, entry.mode, /*linkText=*/nullptr));
          // The archive's time, as tar and unzip keep it; a file system that
          // refuses it still has the file.
          if (entry.mtime >= 0) (void)fs_.setTimes(path, entry.mtime, entry.mtime);
          break;
        case OC_ENTRY_SYMLINK:
          // A link could lead later entries out of the target: a zip's link becomes a
          // file holding its text, a tar's is skipped.
          if (zip_) OC_TRY(writeFile(path, entry.name, 0644, entry.linkText ? entry.linkText : ""));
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
    OC_TRY(ensureDir(fs_.parent(path)));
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
      OC_TRY((*writer)->write(linkText, std::char_traits<char>::length(linkText)));
    } else {
      char err[512];
      for (;;) {
        long long n = api_.read(reader_, buf_.data(), buf_.size(), err, sizeof err);
        if (n < 0) return fail(std::string(err), ErrCode::Io);
        if (n == 0) break;
        OC_TRY((*writer)->write(buf_.data(), static_cast<size_t>(n)));
        if (counters_) counters_->bytesDone.store(api_.position(reader_), std::memory_order_relaxed);
        if (control_.stop()) return std::unexpected(cancelledError());
      }
    }
    OC_TRY((*writer)->close());
    if (counters_) counters_->filesDone.fetch_add(1, std::memory_order_relaxed);
    return {};
  }

  Fs& fs_;
  const ReaderApi& api_;
  OcArchiveReader* reader_;
  std::string target_;
  bool zip_;
  const JobControl& control_;
  JobCounters* counters_;
  std::vector<char> buf_;
  std::unordered_set<std::string> made_;  // folders known to exist
};

Status unpack(Fs& fs, const std::string& archive, const std::string& target, int kind, const JobControl& control,
              JobCounters* counters) {
  OC_ASSIGN_OR_RETURN(ReaderApi api, readerApi());
  char err[512];
  OcArchiveReader* reader = api.open(archive.c_str(), kind, err, sizeof err);
  if (!reader) return fail(std::string(err), ErrCode::Io);
  std::unique_ptr<OcArchiveReader, OcArchiveCloseFn*> closer(reader, api.close);
  return Unpacker(fs, api, reader, fs.clean(target), kind == OC_ARCHIVE_ZIP, control, counters).run();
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

Result<std::string> extractArchive(const std::string& archivePath, const std::string& parentIn,
                                   const JobControl& control, const ExtractReporter& report, Fs& fs) {
  std::string archive = expandHome(archivePath);
  ArchiveKind kind = archiveKind(lastPathElement(archive));
  if (kind == ArchiveKind::None) return fail(kUnsupportedArchive, ErrCode::BadArgument);
  std::string parent = parentIn.empty() ? parentPath(archive) : expandHome(parentIn);

  auto st = localFs().stat(archive);
  if (!st) return std::unexpected(st.error());
  if (st->isDir()) return fail(kUnsupportedArchive, ErrCode::IsDir);

  // The folder is made with mkdir, which fails when the name was taken meanwhile:
  // an extraction never goes into a folder it did not make.
  std::string target;
  std::string wanted = fs.join(parent, archiveStem(archive));
  for (int attempt = 0;; ++attempt) {
    OC_ASSIGN_OR_RETURN(target, uniqueDir(fs, wanted));
    OC_TRY(makeDirs(fs, fs.parent(target), 0755));
    auto made = fs.mkdir(target, 0755);
    if (made) break;
    if (made.error().code != ErrCode::Exists || attempt > 100) return std::unexpected(made.error());
  }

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

  Status done = unpack(fs, archive, target,
                       kind == ArchiveKind::Zip     ? OC_ARCHIVE_ZIP
                       : kind == ArchiveKind::TarGz ? OC_ARCHIVE_TAR_GZ
                                                    : OC_ARCHIVE_TAR,
                       control, &counters);
  if (reporter) reporter->finish();
  if (!done) {
    (void)removeTree(fs, target);
    if (report) report(snapshot(false));
    return std::unexpected(done.error());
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

Result<std::string> extractRemoteArchive(SFTPConn& conn, const std::string& archiveIn, const JobControl& ctl) {
  std::string archive = cleanRemotePath(archiveIn);
  ArchiveKind kind = archiveKind(lastPathElement(archive));
  if (kind == ArchiveKind::None) return fail(kUnsupportedArchive, ErrCode::BadArgument);

  std::string parent = conn.parent(archive);
  std::string wanted = parent == "/" ? "/" + archiveStem(archive) : parent + "/" + archiveStem(archive);
  // A folder of that name may hold the user's files, and unzip -o would overwrite
  // them: take the first free name and make the folder ourselves, so the tool only
  // ever writes into a folder that is new.
  std::string target;
  for (int attempt = 0;; ++attempt) {
    OC_ASSIGN_OR_RETURN(target, uniqueDir(conn, wanted));
    auto made = conn.mkdir(target, 0755);
    if (made) break;
    if (made.error().code != ErrCode::Exists || attempt > 100) return std::unexpected(made.error());
  }

  std::string t = shellQuote(target), a = shellQuote(archive);
  std::string command;
  switch (kind) {
    case ArchiveKind::Zip: command = "mkdir -p " + t + " && exec unzip -o " + a + " -d " + t; break;
    case ArchiveKind::TarGz: command = "mkdir -p " + t + " && exec tar -xzf " + a + " -C " + t; break;
    default: command = "mkdir -p " + t + " && exec tar -xf " + a + " -C " + t; break;
  }
  auto ran = conn.session()->runCommand(command, ctl);
  if (!ran) {
    // A stop: what the tool wrote goes with the folder, which was new.
    if (isCancelled(ran.error())) (void)removeTree(conn, target);
    return std::unexpected(ran.error());
  }
  if (ran->exitStatus == 0) return target;

  // The tool did not start or failed at once: the empty folder we made goes again
  // (a folder it has written into stays, as the server's tool left it).
  (void)conn.removeDir(target);
  std::string text = ran->output;
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::ranges::find_if(text, notSpace));
  text.erase(std::ranges::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  if (text.empty()) text = "Exit-Status " + std::to_string(ran->exitStatus);
  return fail(text, ErrCode::Io);
}

}  // namespace oc
