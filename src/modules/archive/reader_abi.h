// The plain-C contract between liborlith (src/archive/extract.cpp) and the archive
// module (orlith-archive.so, libarchive): a reader that walks the entries of one archive
// (zip, the tar family, 7z, cpio, ISO 9660) and streams their data. Every decision about where an entry may go
// stays in liborlith; the module only reads.
#pragma once

#include <stddef.h>

extern "C" {

enum {
  OC_ARCHIVE_ZIP = 1,
  OC_ARCHIVE_TAR = 2,
  OC_ARCHIVE_TAR_GZ = 3,
  OC_ARCHIVE_TAR_XZ = 4,
  OC_ARCHIVE_TAR_BZIP2 = 5,
  OC_ARCHIVE_TAR_ZSTD = 6,
  OC_ARCHIVE_7ZIP = 7,
  OC_ARCHIVE_CPIO = 8,
  OC_ARCHIVE_ISO = 9,
};

enum {
  OC_ENTRY_FILE = 1,
  OC_ENTRY_DIR = 2,
  OC_ENTRY_SYMLINK = 3,
  OC_ENTRY_OTHER = 4,  // hard links, devices, pipes, sockets
};

struct OcArchiveEntry {
  const char* name;     // as stored (valid until the next call on the reader)
  const char* linkText; // the target of a symbolic link, else null
  int type;             // OC_ENTRY_*
  unsigned mode;        // the stored permission bits (may be 0)
  long long size;       // of the data, -1 when unknown
  long long mtime;      // modification time in Unix seconds, -1 when not stored
};

struct OcArchiveReader;

// Opens `path` as the given kind; null on failure with the reason in err.
typedef OcArchiveReader* OcArchiveOpenFn(const char* path, int kind, char* err, size_t errLen);
// 1: *entry holds the next entry; 0: the end of the archive; -1: a read error (err).
typedef int OcArchiveNextFn(OcArchiveReader* r, OcArchiveEntry* entry, char* err, size_t errLen);
// Data of the current entry: bytes read, 0 at its end, -1 on error (err).
typedef long long OcArchiveReadFn(OcArchiveReader* r, void* buf, size_t len, char* err, size_t errLen);
// Bytes of the archive file consumed so far (for progress).
typedef long long OcArchivePositionFn(OcArchiveReader* r);
typedef void OcArchiveCloseFn(OcArchiveReader* r);

OcArchiveReader* orlithArchiveOpen(const char* path, int kind, char* err, size_t errLen);
int orlithArchiveNext(OcArchiveReader* r, OcArchiveEntry* entry, char* err, size_t errLen);
long long orlithArchiveRead(OcArchiveReader* r, void* buf, size_t len, char* err, size_t errLen);
long long orlithArchivePosition(OcArchiveReader* r);
void orlithArchiveClose(OcArchiveReader* r);
}
