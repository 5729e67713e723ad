// Two files, or two line lists held by the page, as side-by-side rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/codec.h"
#include "fs/fs.h"

namespace oc {

// One row as the page sees it. The texts are views into the lines the row list
// keeps alive.
struct DiffRow {
  std::string_view Kind;  // "same", "change", "left", "right"
  int64_t LNum = 0;       // from 1; 0 when the row has no left line
  int64_t RNum = 0;
  std::string_view Left;
  std::string_view Right;

  static constexpr const char* tsName = "DiffRow";
  static constexpr auto fields =
      std::make_tuple(field("kind", &DiffRow::Kind), field("lNum", &DiffRow::LNum), field("rNum", &DiffRow::RNum),
                      field("left", &DiffRow::Left), field("right", &DiffRow::Right));
};

// The rows of a diff, held as runs of one kind over the two line lists: a
// 300,000-line pair is a handful of runs, and each row is made only when it is read
// or written into the answer. The lists (and whatever holds their text) stay alive
// as long as the rows do.
class DiffRows {
 public:
  enum class Kind : uint8_t { Same, Change, Left, Right };
  // Rows i = 0 .. count - 1 of a run show left line left + i and right line right + i
  // (indices from 0; -1 for no line on that side).
  struct Run {
    Kind kind;
    int64_t left, right, count;
  };

  DiffRows() = default;
  DiffRows(std::vector<std::string_view> left, std::vector<std::string_view> right, std::shared_ptr<const void> owner)
      : left_(std::move(left)), right_(std::move(right)), owner_(std::move(owner)) {}

  void add(Kind kind, int64_t left, int64_t right, int64_t count);
  // Tells that no line of a side needs an escape in JSON text (see TextLines::plain),
  // so its lines are copied into the answer without a look.
  void setPlain(bool left, bool right) { leftPlain_ = left, rightPlain_ = right; }
  bool leftPlain() const { return leftPlain_; }
  bool rightPlain() const { return rightPlain_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::vector<Run>& runs() const { return runs_; }
  const std::vector<std::string_view>& leftLines() const { return left_; }
  const std::vector<std::string_view>& rightLines() const { return right_; }
  std::string_view leftLine(int64_t i) const { return i < 0 ? std::string_view() : left_[static_cast<size_t>(i)]; }
  std::string_view rightLine(int64_t i) const { return i < 0 ? std::string_view() : right_[static_cast<size_t>(i)]; }
  static std::string_view kindName(Kind k);
  DiffRow row(const Run& run, int64_t i) const;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = DiffRow;
    using difference_type = std::ptrdiff_t;
    using reference = DiffRow;
    using pointer = void;
    iterator() = default;
    iterator(const DiffRows* rows, size_t run) : rows_(rows), run_(run) {}
    DiffRow operator*() const { return rows_->row(rows_->runs_[run_], at_); }
    iterator& operator++() {
      if (++at_ == rows_->runs_[run_].count) ++run_, at_ = 0;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator&) const = default;

   private:
    const DiffRows* rows_ = nullptr;
    size_t run_ = 0;
    int64_t at_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, runs_.size()}; }

 private:
  std::vector<std::string_view> left_, right_;
  std::vector<Run> runs_;
  size_t size_ = 0;
  bool leftPlain_ = false, rightPlain_ = false;
  std::shared_ptr<const void> owner_;
};

// The rows go straight from the runs into the answer, with the text of DiffRow[].
template <>
struct Codec<DiffRows> {
  using Element = DiffRow;
  static void write(std::string& out, const DiffRows& rows);
  static size_t sizeHint(const DiffRows& rows);
  static std::string ts() { return "DiffRow[]"; }
};

struct FileDiffResult {
  DiffRows Rows;
  int64_t Changes = 0;
  int64_t LeftOnly = 0;
  int64_t RightOnly = 0;
  std::string Left, Right;  // the paths as passed in (file diff only)
  std::string Error;
  std::string LeftEOL, RightEOL;
  bool LeftFinalNL = false, RightFinalNL = false;
  int64_t LeftMod = 0, RightMod = 0;  // Unix milliseconds
  std::string LeftEncoding, RightEncoding;  // encodingName of each file's encoding (file diff only)

  static constexpr const char* tsName = "FileDiffResult";
  static constexpr auto fields = std::make_tuple(
      field("rows", &FileDiffResult::Rows), field("changes", &FileDiffResult::Changes),
      field("leftOnly", &FileDiffResult::LeftOnly), field("rightOnly", &FileDiffResult::RightOnly),
      field("left", &FileDiffResult::Left), field("right", &FileDiffResult::Right),
      field("error", &FileDiffResult::Error), field("leftEol", &FileDiffResult::LeftEOL),
      field("rightEol", &FileDiffResult::RightEOL), field("leftFinalNL", &FileDiffResult::LeftFinalNL),
      field("rightFinalNL", &FileDiffResult::RightFinalNL), field("leftMod", &FileDiffResult::LeftMod),
      field("rightMod", &FileDiffResult::RightMod), field("leftEncoding", &FileDiffResult::LeftEncoding),
      field("rightEncoding", &FileDiffResult::RightEncoding));
};

// The rows of two line lists with the three counts: each gap between matched runs
// pairs its lines as "change" rows first, then the rest of the left side as
// "left" rows, then the rest of the right side as "right" rows. The lists are
// kept by the result.
FileDiffResult diffRows(std::vector<std::string> left, std::vector<std::string> right);
// The same over views whose text `owner` holds.
FileDiffResult diffRows(std::vector<std::string_view> left, std::vector<std::string_view> right,
                        std::shared_ptr<const void> owner);

// Both files loaded as text; a load failure is the result's error, with no rows.
FileDiffResult fileDiff(const std::string& leftPath, const std::string& rightPath);

// A local file against a server file, which is fetched into a private temporary
// folder ("oc-diff-") for the load and removed before this returns. `right` and
// `rightMod` speak of the server file.
FileDiffResult fileDiffRemote(Fs& server, const std::string& leftPath, const std::string& remotePath);

}  // namespace oc
