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
#include "compare/textenc.h"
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
  TextEncoding encoding = TextEncoding::Utf8;  // the file's; the text is UTF-8
  // No line holds a byte that JSON text escapes or checks (a quote, a backslash, a
  // control character, a byte above 0x7F): the lines go into an answer as they are.
  bool plain = false;
};

// The work of readMergeLines with the lines left in one buffer.
Result<TextLines> loadTextLines(const std::string& path);

struct MergeLines {
  std::vector<std::string> lines;
  std::string eol;
  TextEncoding encoding = TextEncoding::Utf8;
};

// The file's lines without terminators and its line-break style. A file that is
// not empty has at least one line (a lone line feed is one empty line). Text in
// another encoding (textenc.h) arrives as UTF-8. Errors: the system's,
// "<path> ist ein Ordner", "<path> ist größer als 8 MB",
// "<path> sieht nach einer Binärdatei aus".
Result<MergeLines> readMergeLines(const std::string& path);

// A zero byte in the first kBinaryWindow bytes (in its code units for UTF-16 with
// a byte-order mark), or, after a UTF-8 byte-order mark, bytes that are not UTF-8.
// Bytes that are not UTF-8 without the mark are legacy text, not binary. A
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
  std::string Encoding;  // encodingName of the file's encoding

  static constexpr const char* tsName = "TextDoc";
  static constexpr auto fields =
      std::make_tuple(field("text", &TextDoc::Text), field("eol", &TextDoc::EOL), field("finalNL", &TextDoc::FinalNL),
                      field("mod", &TextDoc::Mod), field("error", &TextDoc::Error),
                      field("encoding", &TextDoc::Encoding));
};
TextDoc readTextForEdit(const std::string& path);

// Writes `lines` to `path` (links resolved: the target is replaced, the link
// stays) through the sibling path + ".tmp-diff", keeping the permission bits and
// the encoding the file has on disk.
// With expectedMod other than 0 a file whose time has moved since is left alone
// (kDiffChangedOnDisk). Answers the new modification time (0 when unknown).
Result<int64_t> saveDiffSide(const std::string& path, const std::vector<std::string>& lines, const std::string& eol,
                             bool finalNL, int64_t expectedMod);

// The key under which two paths name the same file: absolute, links resolved,
// cleaned, in the platform's path identity (exact case here).
std::string resolvePathForCompare(const std::string& path);

// The encoding of the file at `path` as it is on disk; UTF-8 when it cannot be read.
TextEncoding fileEncoding(const std::string& path);

}  // namespace oc
