// The SQLite VFS through which every database of the system is opened: the
// operating system's own ("unix"), with each write of a page, a journal or a
// log first announced to the file system in use (`admitWrite`,
// platform/foundation/file_system.h). A write it refuses fails as the disk
// would have failed it: ENOSPC as SQLITE_FULL ("database or disk is full"),
// any other errno as SQLITE_IOERR_WRITE, so that a test's
// FaultInjectingFileSystem can fill the disk under a database (or kill the
// process at its nth write) while reads, locks and the shared memory of the
// write-ahead log stay the operating system's.
//
// Threads: `fileSystemVfsName` from any thread; SQLite calls the VFS on the
// threads that use each connection.
// Ownership: the VFS is registered once and lives for the process.
// Failure: none of its own; what the file system refuses, and what the
// operating system reports, reaches SQLite's caller as above.
#pragma once

namespace platform {

// The name to hand sqlite3_open_v2 (registered on the first call).
const char* fileSystemVfsName();

}  // namespace platform
