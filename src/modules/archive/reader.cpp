// Reading archives with libarchive for liborlith (see reader_abi.h).
#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <string>

#include "modules/archive/reader_abi.h"

// The handle behind the opaque OcArchiveReader: the libarchive reader plus the current entry's
// name and link target, kept here so that the pointers handed out in OcArchiveEntry stay valid
// until the next call overwrites these strings.
struct OcArchiveReader {
  archive* a = nullptr;
  std::string name, link;
};

namespace {

// Copies at most errLen - 1 bytes and always terminates, so with errLen 8 a longer text keeps its
// first 7 characters; a null buffer or errLen 0 is left untouched.
void setError(char* err, size_t errLen, const char* text) {
  if (!err || errLen == 0) return;
  std::strncpy(err, text ? text : "unbekannter Fehler", errLen - 1);
  err[errLen - 1] = '\0';
}

// libarchive's latest message for this reader, or a fixed text when it has none.
const char* archiveText(archive* a) {
  const char* t = archive_error_string(a);
  return t ? t : "Lesefehler im Archiv";
}

}  // namespace

extern "C" OcArchiveReader* orlithArchiveOpen(const char* path, int kind, char* err, size_t errLen) {
  archive* a = archive_read_new();
  if (!a) {
    setError(err, errLen, "archive_read_new failed");
    return nullptr;
  }
  // Exactly the formats the name promises: a .zip that holds something else is an error.
  switch (kind) {
    case OC_ARCHIVE_ZIP: archive_read_support_format_zip_seekable(a); break;
    case OC_ARCHIVE_7ZIP: archive_read_support_format_7zip(a); break;
    case OC_ARCHIVE_CPIO: archive_read_support_format_cpio(a); break;
    case OC_ARCHIVE_ISO: archive_read_support_format_iso9660(a); break;
    // Plain OC_ARCHIVE_TAR gets no filter here, and an unknown kind also ends up as plain tar.
    default:
      archive_read_support_format_tar(a);
      if (kind == OC_ARCHIVE_TAR_GZ) archive_read_support_filter_gzip(a);
      if (kind == OC_ARCHIVE_TAR_XZ) archive_read_support_filter_xz(a);
      if (kind == OC_ARCHIVE_TAR_BZIP2) archive_read_support_filter_bzip2(a);
      if (kind == OC_ARCHIVE_TAR_ZSTD) archive_read_support_filter_zstd(a);
  }
  // On failure the reader is freed before returning, so nothing leaks and err holds libarchive's
  // reason.
  if (archive_read_open_filename(a, path, 1 << 20) != ARCHIVE_OK) {
    setError(err, errLen, archiveText(a));
    archive_read_free(a);
    return nullptr;
  }
  auto* r = new OcArchiveReader;
  r->a = a;
  return r;
}

extern "C" int orlithArchiveNext(OcArchiveReader* r, OcArchiveEntry* out, char* err, size_t errLen) {
  archive_entry* e = nullptr;
  int rc = archive_read_next_header(r->a, &e);
  if (rc == ARCHIVE_EOF) return 0;
  // ARCHIVE_WARN and ARCHIVE_OK both pass, so a header read with a warning is still returned as an
  // entry.
  if (rc < ARCHIVE_WARN) {
    setError(err, errLen, archiveText(r->a));
    return -1;
  }
  // The name as stored: raw bytes where the archive has them, else its UTF-8 form.
  const char* name = archive_entry_pathname(e);
  if (!name) name = archive_entry_pathname_utf8(e);
  r->name = name ? name : "";
  out->name = r->name.c_str();
  out->linkText = nullptr;
  out->mode = static_cast<unsigned>(archive_entry_perm(e));
  out->size = archive_entry_size_is_set(e) ? static_cast<long long>(archive_entry_size(e)) : -1;
  out->mtime = archive_entry_mtime_is_set(e) ? static_cast<long long>(archive_entry_mtime(e)) : -1;
  // A hard link is reported as OTHER whatever its file type says, and its linkText stays null.
  if (archive_entry_hardlink(e)) {
    out->type = OC_ENTRY_OTHER;
    return 1;
  }
  switch (archive_entry_filetype(e)) {
    case AE_IFREG:
      out->type = OC_ENTRY_FILE;
      break;
    case AE_IFDIR:
      out->type = OC_ENTRY_DIR;
      break;
    case AE_IFLNK: {
      out->type = OC_ENTRY_SYMLINK;
      const char* link = archive_entry_symlink(e);
      if (!link) link = archive_entry_symlink_utf8(e);
      r->link = link ? link : "";
      out->linkText = r->link.c_str();
      break;
    }
    default:
      out->type = OC_ENTRY_OTHER;
  }
  return 1;
}

extern "C" long long orlithArchiveRead(OcArchiveReader* r, void* buf, size_t len, char* err, size_t errLen) {
  // Reads from the entry last returned by orlithArchiveNext; libarchive answers 0 at its end.
  la_ssize_t n = archive_read_data(r->a, buf, len);
  if (n < 0) {
    setError(err, errLen, archiveText(r->a));
    return -1;
  }
  return static_cast<long long>(n);
}

extern "C" long long orlithArchivePosition(OcArchiveReader* r) {
  // Filter index -1 selects the raw file, so for compressed tar kinds progress counts compressed
  // bytes.
  return static_cast<long long>(archive_filter_bytes(r->a, -1));
}

extern "C" void orlithArchiveClose(OcArchiveReader* r) {
  // Null is allowed; after this, the name and linkText of the last entry no longer point anywhere
  // valid.
  if (!r) return;
  archive_read_free(r->a);
  delete r;
}
