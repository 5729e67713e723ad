#include "media/thumbs.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/config.h"
#include "core/json.h"
#include "core/parallel.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "media/preview.h"
#include "media/render.h"
#include "remote/sftpclient.h"

namespace oc {
namespace {

constexpr const char* kFolderSettings = "folder.json";
constexpr const char* kThumbsDir = "thumbs";
// A cache entry is a small JPEG; anything larger is not one of ours.
constexpr int64_t kEntryLimit = 4 << 20;

std::string sha1Name(const std::string& key) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(key.data(), key.size(), md, &len, EVP_sha1(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len + 4);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out + ".jpg";
}

// A whole JPEG starts with SOI and ends with EOI; a cut-off one (an entry written
// by an older version, or a disk that lost its tail) is rendered again.
bool wholeJpeg(const std::string& b) {
  return b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[b.size() - 2]) == 0xFF &&
         uint8_t(b[b.size() - 1]) == 0xD9;
}

std::string folderOf(bool onDisk, const std::string& folder) { return onDisk ? expandHome(folder) : folder; }

Result<std::string> makeThumb(Fs& fs, bool onDisk, const FileEntry& row) {
  const std::string path = onDisk ? expandHome(row.Path) : row.Path;
  OC_ASSIGN_OR_RETURN(ScaledImage img,
                      renderMedia(fs, onDisk, mediaExtension(row.Name), path, row.Size, kThumbSide, "oc-thumb-"));
  return std::move(img.jpeg);
}

}  // namespace

std::string thumbKey(const FileEntry& row) {
  return sha1Name(row.Name + "|" + std::to_string(row.Size) + "|" + row.ModTime);
}

std::string thumbKeyCentral(const std::string& scope, const FileEntry& row) {
  return sha1Name(scope + "|" + row.Path + "|" + std::to_string(row.Size) + "|" + row.ModTime);
}

bool folderThumbsEnabled(const Result<MediaSide>& pane, const std::string& folder) {
  if (!pane) return false;
  const bool onDisk = pane->onDisk;
  Fs& side = *pane->fs;
  std::string meta = side.join(folderOf(onDisk, folder), kMetaDirName);
  auto text = readFileCapped(side, side.join(meta, kFolderSettings), 64 << 10);
  if (!text) return false;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return false;
  auto it = json->find("thumbnails");
  return it != json->end() && it->is_boolean() && it->get<bool>();
}

Status setFolderThumbs(const Result<MediaSide>& pane, const std::string& folder, bool on) {
  if (!pane) return std::unexpected(pane.error());
  const bool onDisk = pane->onDisk;
  Fs& side = *pane->fs;
  const std::string meta = side.join(folderOf(onDisk, folder), kMetaDirName);
  if (on) {
    OC_TRY(makeDirs(side, side.join(meta, kThumbsDir), 0755));
    Json settings = Json::object();
    settings["thumbnails"] = true;
    // Names starting with "." are hidden here already; nothing more to mark.
    return writeFileReplacing(side, side.join(meta, kFolderSettings), dumpJson(settings, 2) + "\n");
  }
  if (!side.lstat(meta)) return {};
  return removeTree(side, meta);
}

std::vector<ThumbResult> thumbsBatch(const Result<MediaSide>& pane, const std::string& folder, bool central,
                                     const std::vector<FileEntry>& rows) {
  if (!pane) return {};
  const bool onDisk = pane->onDisk;
  Fs& side = *pane->fs;
  Fs& cacheFs = central ? static_cast<Fs&>(localFs()) : side;
  const std::string cacheDir =
      central ? configFile(kThumbsDir) : side.join(side.join(folderOf(onDisk, folder), kMetaDirName), kThumbsDir);
  const std::string scope = central ? pane->scope : "";
  // A folder that cannot be made: reads miss and writes fail, the pictures still come.
  (void)makeDirs(cacheFs, cacheDir, 0755);

  std::vector<ThumbResult> results(rows.size());
  std::vector<size_t> todo;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].IsDir && isThumbCandidate(rows[i].Name)) todo.push_back(i);

  auto one = [&](size_t k) {
    const FileEntry& row = rows[todo[k]];
    ThumbResult& out = results[todo[k]];
    out.Path = row.Path;
    const std::string entry = cacheFs.join(cacheDir, central ? thumbKeyCentral(scope, row) : thumbKey(row));
    if (auto cached = readFileCapped(cacheFs, entry, kEntryLimit); cached && wholeJpeg(*cached)) {
      out.DataURL = dataUrl("image/jpeg", *cached);
      return;
    }
    auto jpeg = makeThumb(side, onDisk, row);
    if (!jpeg || jpeg->empty()) return;
    // A failed write leaves no entry; the picture is rendered again next time.
    (void)writeFileReplacing(cacheFs, entry, *jpeg);
    out.DataURL = dataUrl("image/jpeg", *jpeg);
  };
  forEachIndex(todo.size(), onDisk ? 4 : 3, one, imagingThreadDone);
  return results;
}

}  // namespace oc
