// Folder compare: two trees walked and paired by relative path (or by path
// without the extension), one row per pair or single entry with its status, and a
// summary per folder of how much below it differs.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/codec.h"
#include "core/job.h"
#include "fs/fs.h"
#include "sync/walk.h"

namespace oc {

struct FolderCmpEntry {
  std::string Rel;   // the left rel when the left side has the entry, else the right one
  std::string Name;  // last element of Rel
  std::string Dir;   // Rel up to its last "/"; "" at the top
  bool IsDir = false;
  std::string Status;  // "same", "differs", "leftOnly", "rightOnly"
  int64_t LeftSize = 0, RightSize = 0;
  int64_t LeftTime = 0, RightTime = 0;  // Unix seconds
  std::string Newer;                    // "differs" only: "left", "right" or ""
  std::string LeftRel, RightRel;
  std::string LeftName, RightName;
  // What each side holds: "file", "dir" or "link" ("" where absent). A pair of
  // different kinds (a folder against a file, a link against either) is "differs"
  // with TypeMismatch set.
  std::string LeftType, RightType;
  bool TypeMismatch = false;

  static constexpr const char* tsName = "FolderCmpEntry";
  static constexpr auto fields = std::make_tuple(
      field("rel", &FolderCmpEntry::Rel), field("name", &FolderCmpEntry::Name), field("dir", &FolderCmpEntry::Dir),
      field("isDir", &FolderCmpEntry::IsDir), field("status", &FolderCmpEntry::Status),
      field("leftSize", &FolderCmpEntry::LeftSize), field("rightSize", &FolderCmpEntry::RightSize),
      field("leftTime", &FolderCmpEntry::LeftTime), field("rightTime", &FolderCmpEntry::RightTime),
      field("newer", &FolderCmpEntry::Newer), field("leftRel", &FolderCmpEntry::LeftRel),
      field("rightRel", &FolderCmpEntry::RightRel), field("leftName", &FolderCmpEntry::LeftName),
      field("rightName", &FolderCmpEntry::RightName), field("leftType", &FolderCmpEntry::LeftType),
      field("rightType", &FolderCmpEntry::RightType), field("typeMismatch", &FolderCmpEntry::TypeMismatch));
};

struct FolderCmpFolder {
  std::string Rel;  // "" for the root
  std::string Name;
  int64_t Depth = 0;  // "/" in Rel plus 1; 0 for the root
  std::string Status;
  int64_t DiffCount = 0;   // entries at any depth below whose status is not "same"
  int64_t TotalCount = 0;  // entries at any depth below

  static constexpr const char* tsName = "FolderCmpFolder";
  static constexpr auto fields = std::make_tuple(
      field("rel", &FolderCmpFolder::Rel), field("name", &FolderCmpFolder::Name),
      field("depth", &FolderCmpFolder::Depth), field("status", &FolderCmpFolder::Status),
      field("diffCount", &FolderCmpFolder::DiffCount), field("totalCount", &FolderCmpFolder::TotalCount));
};

struct FolderCmpResult {
  std::optional<std::vector<FolderCmpEntry>> Entries;  // null after an error, a stop or the limit
  std::optional<std::vector<FolderCmpFolder>> Folders;
  int64_t Same = 0, Differs = 0, LeftOnly = 0, RightOnly = 0;
  std::string Left, Right;
  std::string Error;  // a message key
  bool Cancelled = false;
  bool TooMany = false;
  int64_t Scanned = 0;  // with TooMany only

  static constexpr const char* tsName = "FolderCmpResult";
  static constexpr auto fields = std::make_tuple(
      field("entries", &FolderCmpResult::Entries), field("folders", &FolderCmpResult::Folders),
      field("same", &FolderCmpResult::Same), field("differs", &FolderCmpResult::Differs),
      field("leftOnly", &FolderCmpResult::LeftOnly), field("rightOnly", &FolderCmpResult::RightOnly),
      field("left", &FolderCmpResult::Left), field("right", &FolderCmpResult::Right),
      field("error", &FolderCmpResult::Error), field("cancelled", &FolderCmpResult::Cancelled),
      field("tooMany", &FolderCmpResult::TooMany), field("scanned", &FolderCmpResult::Scanned));
};

inline constexpr const char* kCmpTwoFolders = "cmp.err.twoFolders";
inline constexpr const char* kCmpSameFolder = "cmp.err.sameFolder";
inline constexpr const char* kCmpNested = "cmp.err.nested";

// The payload of "cmp:progress".
struct CmpProgressEvent {
  std::string Side;  // "left" or "right"
  int64_t Scanned = 0;  // entries walked so far, both sides together
  std::string Path;     // full path of the entry just reached

  static constexpr const char* tsName = "CmpProgressEvent";
  static constexpr auto fields = std::make_tuple(field("side", &CmpProgressEvent::Side),
                                                 field("scanned", &CmpProgressEvent::Scanned),
                                                 field("path", &CmpProgressEvent::Path));
};

// Sends one progress event: the side, entries walked so far, the entry's path.
using CmpProgress = std::function<void(const std::string& side, int64_t scanned, const std::string& path)>;

struct FolderCompareRequest {
  std::string left, right;
  // "size": sizes only; "content": sizes, then the bytes of files of equal size
  // (times do not count); anything else: sizes and times.
  std::string method;
  std::vector<std::string> exclude;
  bool ignoreExt = false;
  int64_t limit = 0;  // entries; 0 means no limit
  // The right side's file system when it is a server; null for the local disk.
  Fs* rightFs = nullptr;
};

// The compare; a stop through `control` ends it with Cancelled set.
FolderCmpResult folderCompare(const FolderCompareRequest& req, const CmpProgress& progress,
                              const JobControl& control = {});

// The pairing keys of one side when extensions are ignored: the stem where it is
// unique on that side, else a zero byte and the full rel; each to its entry.
using CmpKeys = std::unordered_map<std::string, const WalkResult::value_type*>;
CmpKeys cmpKeys(const WalkResult& walked);
// The rel without its extension, for a file whose name has one (and is not only one).
std::optional<std::string> cmpStem(const std::string& rel, const FileMeta& meta);
std::vector<FolderCmpFolder> buildFolderTree(const std::vector<FolderCmpEntry>& rows);

// At most one progress event per this interval.
inline constexpr int64_t kCmpProgressEveryMs = 250;

}  // namespace oc
