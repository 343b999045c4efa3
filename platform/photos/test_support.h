// Test helpers: folder-backed photo libraries written from lists of assets
// and groups, real JPEG and PNG pictures, a generator of many distinct photos, the removal of an asset
// as the phone's user would delete it, and a bounded wait for an answer that
// comes on another thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "platform/image/codec.h"
#include "platform/photos/asset.h"

namespace photostest {

struct AssetFile {
  std::string id;
  std::string file;
  platform::Bytes bytes;
  double date = 1700000000;
  std::string type = platform::ALAssetTypePhoto;
  // Written into the manifest when set.
  std::optional<platform::PixelSize> dimensions;
  std::optional<double> duration;
  int orientation = platform::ALAssetOrientationUp;
  std::optional<platform::CLLocationCoordinate2D> location = platform::CLLocationCoordinate2D{31.25, 121.5};
};

struct GroupEntry {
  std::string name;
  std::uint32_t type = 16;  // saved photos
  std::vector<std::string> ids;
};

// A real picture of the size, of one colour, made by the image codecs.
inline platform::Bytes jpegImage(int width, int height) {
  platform::JPEGOptions options;
  options.quality = 0.5;
  return platform::encodeJPEG(platform::Bitmap::filled(width, height, {200, 120, 40, 255}), options).value_or(platform::Bytes{});
}
inline platform::Bytes pngImage(int width, int height) {
  return platform::encodePNG(platform::Bitmap::filled(width, height, {40, 120, 200, 255})).value_or(platform::Bytes{});
}

// Writes `bytes` to `path` without the care of an atomic write (many files,
// quickly).
inline bool writePlainFile(const std::string& path, const platform::Bytes& bytes) {
  auto file = platform::fileSystem().openForWriting(path, platform::WriteMode::Truncate);
  return file && file->append(bytes.data(), bytes.size()) && file->close();
}

inline platform::Value manifestEntry(const AssetFile& a) {
  platform::Value entry{{"id", a.id}, {"file", a.file}, {"type", a.type}, {"date", a.date},
                        {"orientation", a.orientation}};
  if (a.location) {
    entry["latitude"] = a.location->latitude;
    entry["longitude"] = a.location->longitude;
  }
  if (a.dimensions) {
    entry["width"] = a.dimensions->width;
    entry["height"] = a.dimensions->height;
  }
  if (a.duration) entry["duration"] = *a.duration;
  return entry;
}

// Writes the assets' files and a manifest into `folder`; without groups, one
// "Camera Roll" (saved photos) holds every asset in the order given.
inline void writeLibrary(const std::string& folder, const std::vector<AssetFile>& assets,
                         std::vector<GroupEntry> groups = {}) {
  platform::fileSystem().makeFolder(folder);
  platform::List list;
  std::vector<std::string> all;
  for (const auto& a : assets) {
    writePlainFile(platform::Paths::join(folder, a.file), a.bytes);
    list.push_back(manifestEntry(a));
    all.push_back(a.id);
  }
  if (groups.empty()) groups.push_back({"Camera Roll", 16, all});
  platform::List groupList;
  for (const auto& g : groups) {
    platform::List ids(g.ids.begin(), g.ids.end());
    groupList.push_back(platform::Value{{"name", g.name}, {"type", g.type}, {"assets", ids}});
  }
  platform::writeFileAtomically(platform::Paths::join(folder, "manifest.json"),
                                *platform::JSONSerialization::stringWithJSONObject(
                                    platform::Value{{"assets", list}, {"groups", groupList}}));
}

// `count` photos "IMG_00001.JPG" ... of `size` bytes each (at least 32),
// ids "P1" ..., one minute apart from `firstDate`, oldest first. Their bytes
// differ from each other around the middle, where the fast hash reads, and
// begin like a JPEG.
inline std::vector<AssetFile> generatePhotos(std::size_t count, std::size_t size, double firstDate = 1700000000) {
  std::vector<AssetFile> photos;
  photos.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    AssetFile a;
    a.id = "P" + std::to_string(i + 1);
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05zu.JPG", i + 1);
    a.file = name;
    a.date = firstDate + 60.0 * static_cast<double>(i);
    a.bytes.assign(std::max<std::size_t>(size, 32), 0x5A);
    a.bytes[0] = 0xFF;
    a.bytes[1] = 0xD8;
    // The photo's number in the 16 bytes from the middle on.
    const std::size_t middle = a.bytes.size() / 2;
    for (std::size_t k = 0; k < 8; ++k) a.bytes[middle + k] = static_cast<std::uint8_t>((i + 1) >> (8 * k));
    a.dimensions = platform::PixelSize{4032, 3024};
    photos.push_back(std::move(a));
  }
  return photos;
}

// Deletes the asset as a user of the phone would: its file, its entry and
// its places in the groups.
inline void removeAsset(const std::string& folder, const std::string& id) {
  const std::string manifestPath = platform::Paths::join(folder, "manifest.json");
  auto json = *platform::JSONSerialization::JSONObjectWithData(*platform::readFile(manifestPath));
  platform::List kept;
  for (const auto& a : json["assets"].list()) {
    if (a["id"].text() == id) {
      platform::fileSystem().remove(platform::Paths::join(folder, a["file"].text()));
    } else {
      kept.push_back(a);
    }
  }
  json["assets"] = kept;
  for (auto& g : json["groups"].mutableList()) {
    platform::List ids;
    for (const auto& v : g["assets"].list()) {
      if (v.text() != id) ids.push_back(v);
    }
    g["assets"] = ids;
  }
  platform::writeFileAtomically(manifestPath, *platform::JSONSerialization::stringWithJSONObject(json));
}

// An answer given on another thread, waited for a bounded real time.
template <typename T>
struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  void set(T v) {
    std::lock_guard lock(mu);
    value = std::move(v);
    cv.notify_all();
  }
  // The answer, or none after `seconds`.
  std::optional<T> wait(double seconds = 10) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return value.has_value(); });
    return value;
  }
};

}  // namespace photostest
