#include "media/thumbs.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/parallel.h"
#include "core/paths.h"
#include "core/system.h"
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

constexpr const char* kSecretFile = "thumbs.key";
constexpr size_t kSecretBytes = 32;

std::string hexName(const unsigned char* md, unsigned int len) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len + 4);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out + ".jpg";
}

std::string sha1Name(const std::string& key) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(key.data(), key.size(), md, &len, EVP_sha1(), nullptr);
  return hexName(md, len);
}

// The user's secret for naming entries of folder caches, made once and kept in
// the configuration folder (owner only). Whoever can put files into a folder
// cannot know it, so a picture planted under a name of ours is never shown.
std::string cacheSecret() {
  static std::mutex lock;
  static std::map<std::string, std::string> known;  // by file: the configuration folder may move (tests)
  const std::string file = configFile(kSecretFile);
  std::lock_guard guard(lock);
  if (auto it = known.find(file); it != known.end()) return it->second;
  std::string secret;
  if (auto text = readFile(file); text && text->size() == 2 * kSecretBytes) {
    secret = *text;
  } else {
    unsigned char raw[kSecretBytes];
    if (!randomBytes(raw, sizeof raw)) return {};
    secret = hexName(raw, sizeof raw);
    secret.resize(2 * kSecretBytes);  // without the ".jpg"
    // Unwritable: the secret holds for this run, entries of later runs differ.
    (void)writeFileAtomic(file, secret, 0600);
  }
  known[file] = secret;
  return secret;
}

// A folder of the cache is used only when it is a folder itself, no link, and
// (on the disk) the user's own: never written or read through someone's link.
bool ownFolder(Fs& fs, bool onDisk, const std::string& path) {
  if (onDisk) return isOwnFolder(path);
  auto st = fs.lstat(path);
  return st && st->isDir();
}

// The folder's own cache ("<folder>/.orlith-commander/thumbs"), made where it is
// missing; false when it or the meta folder is a link or someone else's.
// A folder that cannot be made (no write permission) is no danger: reads miss and
// writes fail there, and the pictures still come.
bool folderCacheUsable(Fs& fs, bool onDisk, const std::string& meta, const std::string& thumbs) {
  for (const std::string* dir : {&meta, &thumbs}) {
    // mkdir never follows a link at the name; whatever is there is checked.
    if (!fs.lstat(*dir)) (void)fs.mkdir(*dir, 0755);
    if (!fs.lstat(*dir)) return true;
    if (!ownFolder(fs, onDisk, *dir)) return false;
  }
  return true;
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
  const std::string key = row.Name + "|" + std::to_string(row.Size) + "|" + row.ModTime;
  const std::string secret = cacheSecret();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (secret.empty() || !HMAC(EVP_sha256(), secret.data(), int(secret.size()),
                              reinterpret_cast<const unsigned char*>(key.data()), key.size(), md, &len))
    return {};
  return hexName(md, 20);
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
    if (!folderCacheUsable(side, onDisk, meta, side.join(meta, kThumbsDir)))
      return fail("Ordner " + meta + " ist ein Link oder gehört einem anderen Benutzer", ErrCode::Permission);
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
  const std::string meta = side.join(folderOf(onDisk, folder), kMetaDirName);
  // A folder cache that is a link, or someone else's, is not used: the central one is.
  if (!central && !folderCacheUsable(side, onDisk, meta, side.join(meta, kThumbsDir))) central = true;
  Fs& cacheFs = central ? static_cast<Fs&>(localFs()) : side;
  const std::string cacheDir = central ? configFile(kThumbsDir) : side.join(meta, kThumbsDir);
  const std::string scope = central ? pane->scope : "";
  // A folder that cannot be made: reads miss and writes fail, the pictures still come.
  if (central) (void)makeDirs(cacheFs, cacheDir, 0755);

  std::vector<ThumbResult> results(rows.size());
  std::vector<size_t> todo;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].IsDir && isThumbCandidate(rows[i].Name)) todo.push_back(i);

  auto one = [&](size_t k) {
    const FileEntry& row = rows[todo[k]];
    ThumbResult& out = results[todo[k]];
    out.Path = row.Path;
    const std::string name = central ? thumbKeyCentral(scope, row) : thumbKey(row);
    if (name.empty()) {  // no secret to name it by: rendered, not cached
      if (auto jpeg = makeThumb(side, onDisk, row); jpeg && !jpeg->empty()) out.DataURL = dataUrl("image/jpeg", *jpeg);
      return;
    }
    const std::string entry = cacheFs.join(cacheDir, name);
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
