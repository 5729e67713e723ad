// Local text files as line lists for the diff, the merge and the editor: loading
// with the size limit, the binary test and the line-break style, the file's tail
// facts, and writing one edited side back without losing a change made on disk
// meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

inline constexpr int64_t kTextSizeLimit = 8 * 1024 * 1024;  // bytes; larger files are not loaded
inline constexpr size_t kBinaryWindow = 8000;                // bytes looked at by the binary test
inline constexpr const char* kDiffChangedOnDisk = "diff.err.changedOnDisk";

// A loaded file: the normalised text and its lines as views into it.
struct TextLines {
  std::shared_ptr<const std::string> text;
  std::vector<std::string_view> lines;
  std::string eol;  // "\n" or "\r\n", the style most line feeds use
  bool finalNL = false;  // the last byte read was "\n" or "\r"
  int64_t mod = 0;       // Unix milliseconds, from the status taken before the read
};

// The work of readMergeLines with the lines left in one buffer.
Result<TextLines> loadTextLines(const std::string& path);

struct MergeLines {
  std::vector<std::string> lines;
  std::string eol;
};

// The file's lines without terminators and its line-break style. Errors: the
// system's, "<path> ist ein Ordner", "<path> ist größer als 8 MB",
// "<path> sieht nach einer Binärdatei aus".
Result<MergeLines> readMergeLines(const std::string& path);

// A zero byte in the first kBinaryWindow bytes, or those bytes not valid UTF-8. A
// character cut in two by the window's end (the content goes on) is not held
// against the file.
bool looksBinary(std::string_view bytes);

struct FileTailInfo {
  bool finalNL = false;  // the last byte is "\n" or "\r"
  int64_t mod = 0;       // Unix milliseconds; 0 when the status cannot be read
};
FileTailInfo fileTail(const std::string& path);

// A file that loads as text (exists, no folder, within the limit, readable, not binary).
bool fileIsText(const std::string& path);

struct TextDoc {
  std::string Text;  // the lines joined with "\n"
  std::string EOL;
  bool FinalNL = false;
  int64_t Mod = 0;
  std::string Error;

  static constexpr const char* tsName = "TextDoc";
  static constexpr auto fields =
      std::make_tuple(field("text", &TextDoc::Text), field("eol", &TextDoc::EOL), field("finalNL", &TextDoc::FinalNL),
                      field("mod", &TextDoc::Mod), field("error", &TextDoc::Error));
};
TextDoc readTextForEdit(const std::string& path);

// Writes `lines` to `path` (links resolved: the target is replaced, the link
// stays) through the sibling path + ".tmp-diff", keeping the permission bits.
// With expectedMod other than 0 a file whose time has moved since is left alone
// (kDiffChangedOnDisk). Answers the new modification time (0 when unknown).
Result<int64_t> saveDiffSide(const std::string& path, const std::vector<std::string>& lines, const std::string& eol,
                             bool finalNL, int64_t expectedMod);

// The key under which two paths name the same file: absolute, links resolved,
// cleaned, in the platform's path identity (exact case here).
std::string resolvePathForCompare(const std::string& path);

}  // namespace oc
