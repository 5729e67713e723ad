// One-way sync, first half: walk the source and the destination and plan what
// makes the destination match ("mirror") or take in ("update") the source: folders
// to create, files to move, copy or replace, entries to delete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/codec.h"
#include "fs/fs.h"
#include "sync/walk.h"

namespace oc {

// The page's request, the same for the compare and the run.
struct SyncParams {
  std::string ConnID;  // "" for local to local
  std::string SrcPath;
  std::string DstPath;
  std::string SrcSide;  // with a connection: "local" (upload) or "server" (download)
  std::string Mode;     // "update" or "mirror"
  std::string Compare;  // "datesize" or "size"
  bool DetectMoves = false;
  std::string DeletePolicy;  // "trash" or "permanent"
  std::vector<std::string> Exclude;
  std::vector<std::string> Include;
  int64_t MaxSizeMB = 0;

  bool srcIsLocal() const { return ConnID.empty() || SrcSide == "local"; }
  bool dstIsLocal() const { return ConnID.empty() || SrcSide == "server"; }
  SyncFilter filter() const { return {Exclude, Include, MaxSizeMB > 0 ? MaxSizeMB * 1048576 : 0}; }

  static constexpr const char* tsName = "SyncParams";
  static constexpr auto fields = std::make_tuple(
      field("connID", &SyncParams::ConnID), field("srcPath", &SyncParams::SrcPath),
      field("dstPath", &SyncParams::DstPath), field("srcSide", &SyncParams::SrcSide), field("mode", &SyncParams::Mode),
      field("compare", &SyncParams::Compare), field("detectMoves", &SyncParams::DetectMoves),
      field("deletePolicy", &SyncParams::DeletePolicy), field("exclude", &SyncParams::Exclude),
      field("include", &SyncParams::Include), field("maxSizeMB", &SyncParams::MaxSizeMB));
};

// One planned step.
struct SyncAction {
  std::string Rel;     // the source rel; for "delete" the destination rel
  std::string From;    // "move": the destination rel of the file that moves
  std::string DstRel;  // the destination rel when it differs from Rel (another Unicode form)
  std::string Action;  // "mkdir", "move", "new", "update", "delete" or "conflict" (shown, never run)
  bool IsDir = false;
  int64_t Size = 0;  // the source size ("new", "update", "move", "conflict"), the destination size ("delete")
  std::string Reason;  // "conflict": kConflictDstNewer, kConflictBoth or kConflictType

  // Where the step writes on the destination.
  const std::string& target() const { return DstRel.empty() ? Rel : DstRel; }

  static constexpr const char* tsName = "SyncAction";
  static constexpr auto fields = std::make_tuple(
      field("rel", &SyncAction::Rel), field("from", &SyncAction::From), optionalField("dstRel", &SyncAction::DstRel),
      field("action", &SyncAction::Action), field("isDir", &SyncAction::IsDir), field("size", &SyncAction::Size),
      optionalField("reason", &SyncAction::Reason));
};

// Why an update leaves a file alone: the destination is newer; both sides changed
// (same time, another size); one side has a folder where the other has a file.
inline constexpr const char* kConflictDstNewer = "dstNewer";
inline constexpr const char* kConflictBoth = "bothChanged";
inline constexpr const char* kConflictType = "typeChange";

struct SyncResult {
  std::vector<SyncAction> Actions;  // mkdir, move, new, update, delete; each by rel
  int64_t NewCount = 0, UpdateCount = 0, DeleteCount = 0, MkdirCount = 0, MoveCount = 0;
  int64_t SameCount = 0;  // files on both sides that are equal
  int64_t ConflictCount = 0;  // update mode: files left alone, listed as "conflict"
  int64_t TotalBytes = 0;  // to be copied or moved
  std::vector<SkippedItem> ScanErrors;
  std::string Error;  // "", a failure, "__SYNC_CANCELLED__" or "no-read|path|reason"

  static constexpr const char* tsName = "SyncResult";
  static constexpr auto fields = std::make_tuple(
      field("actions", &SyncResult::Actions), field("newCount", &SyncResult::NewCount),
      field("updateCount", &SyncResult::UpdateCount), field("deleteCount", &SyncResult::DeleteCount),
      field("mkdirCount", &SyncResult::MkdirCount), field("moveCount", &SyncResult::MoveCount),
      field("sameCount", &SyncResult::SameCount), field("conflictCount", &SyncResult::ConflictCount),
      field("totalBytes", &SyncResult::TotalBytes),
      field("scanErrors", &SyncResult::ScanErrors), field("error", &SyncResult::Error));
};

inline constexpr const char* kSyncCancelledCode = "__SYNC_CANCELLED__";
// Two times this close (whole seconds) count as equal.
inline constexpr int64_t kSyncTimeTolerance = 2;

// The plan for two walked trees (no file system involved). In mirror mode the
// destination's extras are deleted; with `detectMoves` a new file and a deleted
// one with the same name, size and time (within the tolerance) become one move,
// when neither has another such partner.
// Nothing below a source folder in `unreadSource` (rels the source walk could not
// read) is deleted: its content is unknown, not gone. With `foldCase` (a
// destination whose names ignore case) names match in any case, and an entry
// whose name changed only in case on the source is renamed ("move") on the
// destination, never copied anew and deleted.
SyncResult planSync(const WalkResult& src, const WalkResult& dst, const SyncParams& params,
                    const std::vector<std::string>& unreadSource = {}, bool foldCase = false);

// The whole compare: root checks (a missing destination root is created), the two
// walks and the plan. `remote` is the connection's side (null for local to local,
// or when the connection is gone). The source walk follows a server's links (and
// ends their cycles); the destination walk never follows links. A stop through
// `control` ends it with "__SYNC_CANCELLED__".
SyncResult syncCompare(Fs* remote, const SyncParams& params,
                       const std::function<void(int64_t count, const std::string& path)>& scanning,
                       const JobControl& control = {});

}  // namespace oc
