// Two files, or two line lists held by the page, as side-by-side rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/codec.h"
#include "fs/fs.h"

namespace oc {

struct DiffRow {
  std::string Kind;  // "same", "change", "left", "right"
  int64_t LNum = 0;  // from 1; 0 when the row has no left line
  int64_t RNum = 0;
  std::string Left;
  std::string Right;

  static constexpr const char* tsName = "DiffRow";
  static constexpr auto fields =
      std::make_tuple(field("kind", &DiffRow::Kind), field("lNum", &DiffRow::LNum), field("rNum", &DiffRow::RNum),
                      field("left", &DiffRow::Left), field("right", &DiffRow::Right));
};

struct FileDiffResult {
  std::vector<DiffRow> Rows;
  int64_t Changes = 0;
  int64_t LeftOnly = 0;
  int64_t RightOnly = 0;
  std::string Left, Right;  // the paths as passed in (file diff only)
  std::string Error;
  std::string LeftEOL, RightEOL;
  bool LeftFinalNL = false, RightFinalNL = false;
  int64_t LeftMod = 0, RightMod = 0;  // Unix milliseconds

  static constexpr const char* tsName = "FileDiffResult";
  static constexpr auto fields = std::make_tuple(
      field("rows", &FileDiffResult::Rows), field("changes", &FileDiffResult::Changes),
      field("leftOnly", &FileDiffResult::LeftOnly), field("rightOnly", &FileDiffResult::RightOnly),
      field("left", &FileDiffResult::Left), field("right", &FileDiffResult::Right),
      field("error", &FileDiffResult::Error), field("leftEol", &FileDiffResult::LeftEOL),
      field("rightEol", &FileDiffResult::RightEOL), field("leftFinalNL", &FileDiffResult::LeftFinalNL),
      field("rightFinalNL", &FileDiffResult::RightFinalNL), field("leftMod", &FileDiffResult::LeftMod),
      field("rightMod", &FileDiffResult::RightMod));
};

// The rows of two line lists with the three counts: each gap between matched runs
// pairs its lines as "change" rows first, then the rest of the left side as
// "left" rows, then the rest of the right side as "right" rows.
FileDiffResult diffRows(std::span<const std::string_view> left, std::span<const std::string_view> right);
FileDiffResult diffRows(const std::vector<std::string>& left, const std::vector<std::string>& right);

// Both files loaded as text; a load failure is the result's error, with no rows.
FileDiffResult fileDiff(const std::string& leftPath, const std::string& rightPath);

// A local file against a server file, which is fetched into a private temporary
// folder ("oc-diff-") for the load and removed before this returns. `right` and
// `rightMod` speak of the server file.
FileDiffResult fileDiffRemote(Fs& server, const std::string& leftPath, const std::string& remotePath);

}  // namespace oc
