// The demo account's real files: content for the files of the drive's demo
// tree (drive_service.h, `seedDemoTreeIfEmpty`), so that a client can
// download, preview and open them:
//   /notes.txt               a UTF-8 text
//   /Documents/readme.txt    a GB 18030 text (without a byte-order mark)
//   /Documents/plan.pdf      a small PDF
//   /Photos/2015/beach.jpg   a real JPEG picture
// `seedDemoContent` stores each file's content in the file-storage backend
// (as an upload of `appKey` would) and points the drive's entry at it (its
// storage id, gcid and size), for each demo file whose entry is missing or
// whose storage id the backend does not hold; entries that already point at
// held content are left alone, so a second start stores nothing again.
//
// Threads: any (the drive and the backend lock themselves).
// Ownership: plain values. Failure: answers false when a file could not be
// stored or its entry not written.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"
#include "testing/drive_service.h"
#include "testing/storage_service.h"

namespace localsvc {

struct DemoFile {
  std::string path;
  platform::Bytes content;
};

// The demo files with their content, in a fixed order.
std::vector<DemoFile> demoFiles();

bool seedDemoContent(DriveService& drive, StorageBackend& backend, const std::string& uid, const std::string& appKey);

}  // namespace localsvc
