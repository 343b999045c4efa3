/*
 * Registers a SQLite VFS that passes every call to the default operating-system VFS, except that
 * each write first asks the file system's `admitWrite` about the file's path. A refused write
 * returns SQLITE_FULL when the error number is ENOSPC and SQLITE_IOERR_WRITE otherwise, and the
 * base file is never written. Each open file is a `File` header followed, in the same SQLite
 * allocation, by the base VFS's own file object. `xOpen` picks a method table that matches the
 * base file's version. `fileSystemVfsName` sets `gBase` and registers once, so it must run before
 * any connection opens through this name, since every forwarding call dereferences `gBase`.
 */
#include "platform/db/sqlite_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/foundation/file_system.h"

namespace platform {
namespace {

constexpr const char* kVfsName = "plimbo";

sqlite3_vfs* gBase = nullptr;  // the operating system's VFS (set once, before registration)

// A file of ours: the header SQLite sees, then the base VFS's own file,
// which lives in the same allocation right after it.
struct File {
  // Must stay the first member: SQLite hands back this header's address, which `baseOf` and
  // `xOpen` cast straight to `File*`.
  sqlite3_file header;
  // Points just past this struct, into the extra space that `szOsFile` reserves for the base VFS's
  // file.
  sqlite3_file* base;
  char path[512];  // the name SQLite opened (cut, for temporary files: empty)
};

// Used by every forwarded file method to reach the base file behind SQLite's header.
sqlite3_file* baseOf(sqlite3_file* f) { return reinterpret_cast<File*>(f)->base; }

// Returns SQLITE_OK when the file system admits the write; otherwise it turns the reported error
// number into the SQLite code SQLite would see for a failing disk.
int writeRefused(File* f) {
  OptionalError error;
  if (fileSystem().admitWrite(f->path, &error)) return SQLITE_OK;
  return fileErrorNumber(error) == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
}

// --- the file's methods: each passes to the base file ---

int xClose(sqlite3_file* f) {
  sqlite3_file* base = baseOf(f);
  // Closes the base file only when its open set methods; with none set there is nothing to close
  // and the call reports success.
  return base->pMethods ? base->pMethods->xClose(base) : SQLITE_OK;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return baseOf(f)->pMethods->xRead(baseOf(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  // Only writes consult the file system; truncation, sync and the shared-memory calls below go
  // straight to the base file.
  if (int rc = writeRefused(reinterpret_cast<File*>(f)); rc != SQLITE_OK) return rc;
  return baseOf(f)->pMethods->xWrite(baseOf(f), data, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return baseOf(f)->pMethods->xTruncate(baseOf(f), size); }
int xSync(sqlite3_file* f, int flags) { return baseOf(f)->pMethods->xSync(baseOf(f), flags); }
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return baseOf(f)->pMethods->xFileSize(baseOf(f), size); }
int xLock(sqlite3_file* f, int level) { return baseOf(f)->pMethods->xLock(baseOf(f), level); }
int xUnlock(sqlite3_file* f, int level) { return baseOf(f)->pMethods->xUnlock(baseOf(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return baseOf(f)->pMethods->xCheckReservedLock(baseOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  return baseOf(f)->pMethods->xFileControl(baseOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return baseOf(f)->pMethods->xSectorSize(baseOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return baseOf(f)->pMethods->xDeviceCharacteristics(baseOf(f)); }
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return baseOf(f)->pMethods->xShmMap(baseOf(f), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return baseOf(f)->pMethods->xShmLock(baseOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { baseOf(f)->pMethods->xShmBarrier(baseOf(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return baseOf(f)->pMethods->xShmUnmap(baseOf(f), deleteFlag); }
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return baseOf(f)->pMethods->xFetch(baseOf(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return baseOf(f)->pMethods->xUnfetch(baseOf(f), offset, p);
}

// One table of methods per version the base file offers, so that SQLite asks
// this file for no more than the base one has (no memory map, no shared
// memory where the base has none).
sqlite3_io_methods methodsOfVersion(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = xClose;
  m.xRead = xRead;
  m.xWrite = xWrite;
  m.xTruncate = xTruncate;
  m.xSync = xSync;
  m.xFileSize = xFileSize;
  m.xLock = xLock;
  m.xUnlock = xUnlock;
  m.xCheckReservedLock = xCheckReservedLock;
  m.xFileControl = xFileControl;
  m.xSectorSize = xSectorSize;
  m.xDeviceCharacteristics = xDeviceCharacteristics;
  if (version >= 2) {
    m.xShmMap = xShmMap;
    m.xShmLock = xShmLock;
    m.xShmBarrier = xShmBarrier;
    m.xShmUnmap = xShmUnmap;
  }
  if (version >= 3) {
    m.xFetch = xFetch;
    m.xUnfetch = xUnfetch;
  }
  return m;
}

// Indexed by version minus one, so `xOpen` can pick a table straight from the base file's clamped
// version.
const sqlite3_io_methods kMethods[3] = {methodsOfVersion(1), methodsOfVersion(2), methodsOfVersion(3)};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  // Starts null so that, if the base open sets no methods, SQLite does not call `xClose` on this
  // file.
  file->header.pMethods = nullptr;
  // The base file sits at offset sizeof(File). This fits because `szOsFile` is registered as
  // sizeof(File) plus the base's own size.
  file->base = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
  file->base->pMethods = nullptr;
  // A null name, as for a temporary file, gives an empty path.
  std::string path = name ? name : "";
  // Keeps at most 511 characters, leaving room for the terminator. For example, a 600-character
  // name keeps its first 511.
  path.resize(std::min(path.size(), sizeof file->path - 1));
  path.copy(file->path, path.size());
  file->path[path.size()] = '\0';
  // The flags and the out-flags go to the base VFS unchanged; its return code is passed back as
  // is.
  int rc = gBase->xOpen(gBase, name, file->base, flags, outFlags);
  // SQLite calls xClose whenever pMethods is set, also after a failed open.
  if (file->base->pMethods) {
    // A base version of 3 selects kMethods[2]; a version above 3 uses the version-3 table and one
    // below 1 uses the version-1 table.
    const int version = std::clamp(file->base->pMethods->iVersion, 1, 3);
    file->header.pMethods = &kMethods[version - 1];
  }
  return rc;
}

// --- the VFS's other calls: the base VFS's ---

int xDelete(sqlite3_vfs*, const char* name, int syncDir) { return gBase->xDelete(gBase, name, syncDir); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return gBase->xAccess(gBase, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return gBase->xFullPathname(gBase, name, size, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return gBase->xDlOpen(gBase, name); }
void xDlError(sqlite3_vfs*, int size, char* out) { gBase->xDlError(gBase, size, out); }
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return gBase->xDlSym(gBase, handle, symbol); }
void xDlClose(sqlite3_vfs*, void* handle) { gBase->xDlClose(gBase, handle); }
int xRandomness(sqlite3_vfs*, int size, char* out) { return gBase->xRandomness(gBase, size, out); }
int xSleep(sqlite3_vfs*, int micros) { return gBase->xSleep(gBase, micros); }
int xCurrentTime(sqlite3_vfs*, double* out) { return gBase->xCurrentTime(gBase, out); }
int xGetLastError(sqlite3_vfs*, int size, char* out) { return gBase->xGetLastError(gBase, size, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return gBase->xCurrentTimeInt64(gBase, out); }

}  // namespace

// `call_once` makes registration happen once even when many threads ask for the name at the same
// time.
const char* fileSystemVfsName() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Initialises SQLite so the default VFS can be found before any connection exists.
    sqlite3_initialize();
    // A null name returns the default VFS, which becomes the base for every forwarded call.
    gBase = sqlite3_vfs_find(nullptr);
    // Static because SQLite keeps the pointer for as long as the VFS stays registered.
    static sqlite3_vfs vfs{};
    // Version 2 covers `xCurrentTimeInt64`; the version-3 system-call entries stay null.
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + gBase->szOsFile;
    vfs.mxPathname = gBase->mxPathname;
    vfs.zName = kVfsName;
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // Registered without becoming the default, so only connections that pass this name to
    // sqlite3_open_v2 use it.
    sqlite3_vfs_register(&vfs, 0);
  });
  return kVfsName;
}

}  // namespace platform
