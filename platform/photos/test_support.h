// Test helper: a folder-backed photo library written from a list of assets.
#pragma once

#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"

namespace photostest {

struct AssetFile {
  std::string id;
  std::string file;
  platform::Bytes bytes;
  double date = 1700000000;
};

// Writes the assets' files and a manifest with one "Camera Roll" group
// (saved photos) holding them all, into `folder`.
inline void writeLibrary(const std::string& folder, const std::vector<AssetFile>& assets) {
  platform::fileSystem().makeFolder(folder);
  platform::List list, ids;
  for (const auto& a : assets) {
    platform::writeFileAtomically(platform::Paths::join(folder, a.file),
                                  std::string_view(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()));
    list.push_back(platform::Value{{"id", a.id},
                                   {"file", a.file},
                                   {"type", "ALAssetTypePhoto"},
                                   {"date", a.date},
                                   {"orientation", 1},
                                   {"latitude", 31.25},
                                   {"longitude", 121.5}});
    ids.push_back(a.id);
  }
  const platform::Value manifest{
      {"assets", list},
      {"groups", platform::List{platform::Value{{"name", "Camera Roll"}, {"type", 16}, {"assets", ids}}}}};
  platform::writeFileAtomically(platform::Paths::join(folder, "manifest.json"),
                                *platform::JSONSerialization::stringWithJSONObject(manifest));
}

}  // namespace photostest
