// Saved sync plans and plans made from other backup tools' profiles. The page owns
// the list and stores it whole as "sync-plans.json"; the importers turn
// FreeFileSync profiles (XML, one plan per folder pair) and Carbon Copy Cloner
// task files (XML property lists, one plan per task) into plans with filters in
// our pattern syntax. Imported files are outside input: read with a size limit,
// no entity or DTD processing, and a file that is not what it claims is an error
// that writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

struct SyncPlan {
  std::string Name;  // the plan's identity in the list
  std::string SrcPath, DstPath;
  std::string Dir;  // "ll", "ls" or "sl"
  std::string Mode, Compare;
  bool DetectMoves = true;
  std::string DeletePolicy;
  std::vector<std::string> Exclude, Include;
  int64_t MaxSizeMB = 0;
  int64_t PatternVer = 2;

  static constexpr const char* tsName = "SyncPlan";
  static constexpr auto fields = std::make_tuple(
      field("name", &SyncPlan::Name), field("srcPath", &SyncPlan::SrcPath), field("dstPath", &SyncPlan::DstPath),
      field("dir", &SyncPlan::Dir), field("mode", &SyncPlan::Mode), field("compare", &SyncPlan::Compare),
      field("detectMoves", &SyncPlan::DetectMoves), field("deletePolicy", &SyncPlan::DeletePolicy),
      field("exclude", &SyncPlan::Exclude), field("include", &SyncPlan::Include),
      field("maxSizeMB", &SyncPlan::MaxSizeMB), field("patternVer", &SyncPlan::PatternVer));
};

// The plans file as stored; "[]" when it cannot be read.
std::string getSyncPlans();
// Stores the text as the whole plans file ("[]" for an empty text), atomically and
// owner-only. Refuses a text that is not a JSON list of objects, and a list in
// which two plans share a name: the stored list stays as it was.
Status setSyncPlans(const std::string& json);

// A FreeFileSync profile (".ffs_gui", ".ffs_batch") or a folder of them.
Result<std::vector<SyncPlan>> importFFS(const std::string& path);
// A Carbon Copy Cloner task file: none or one plan.
Result<std::vector<SyncPlan>> importCCC(const std::string& path);

// The pieces of the translation, for their own tests.
std::string ffsPattern(const std::string& item);
int64_t ffsSizeMB(const std::string& unit, const std::string& value);

}  // namespace oc
