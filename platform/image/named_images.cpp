/*
 * Looks up images by name for the device's scale, keeping every hit in a process-wide cache under
 * one mutex. On a miss, realFile tries resource files for each type and scale suffix in a fixed
 * order; if none loads, each registered folder's images.json is loaded once by manifestOf and an
 * entry there becomes a flat placeholder made by placeholder. Misses are not cached, but a
 * folder's manifest is, even when absent or invalid, until resetNamedImages clears both maps. The
 * lock is held for the whole lookup, including file reads, so concurrent callers wait for each
 * other.
 */
#include "platform/image/named_images.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/text/resources.h"

namespace platform {

namespace {

constexpr LogCategory kLog{"image"};
constexpr const char* kManifestName = "images.json";

// `images` is keyed by name, a newline and the integer scale; `manifests` by folder path, holding
// a null Value when the folder has no valid manifest, so that file is not read again until a
// reset.
struct NamedImages {
  std::mutex mutex;
  std::map<std::string, ImagePtr> images;          // name and scale
  std::map<std::string, Value> manifests;          // folder: its "images", or null
};

// Made once (function-local static initialisation is thread-safe) and never deleted, so no
// destructor runs at process exit.
NamedImages& shared() {
  static NamedImages* named = new NamedImages;
  return *named;
}

// Splits at the last dot; a leading dot alone is not a type. The extension is compared in lower
// case but kept as written: "Logo.PNG" gives base "Logo", type "PNG".
bool endsWithType(const std::string& name, std::string& base, std::string& type) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  std::string lower = ext;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower != "png" && lower != "jpg" && lower != "jpeg") return false;
  base = name.substr(0, dot);
  type = ext;
  return true;
}

// Suffix order: scale 3 gives "@3x", "", "@2x"; scale 2 gives "@2x", "", "@3x"; scale 1 gives "",
// "@2x", "@3x". Types form the outer loop, so every PNG is tried before any JPEG. The first file
// that loads wins; one that fails is logged and skipped.
ImagePtr realFile(const std::string& base, const std::vector<std::string>& types, int deviceScale) {
  std::vector<std::string> suffixes;
  if (deviceScale >= 2) suffixes.push_back("@" + std::to_string(deviceScale) + "x");
  suffixes.push_back("");
  for (const char* other : {"@2x", "@3x"}) {
    if (std::find(suffixes.begin(), suffixes.end(), other) == suffixes.end()) suffixes.push_back(other);
  }
  for (const std::string& type : types) {
    for (const std::string& suffix : suffixes) {
      auto path = Resources::pathForResource(base + suffix, type);
      if (!path) continue;
      OptionalError error;
      if (auto image = Image::imageWithContentsOfFile(*path, &error)) return image;
      // A failed load may leave no error, hence the empty Error as fallback.
      logWarning(kLog, "image " + *path + " does not load: " + error.value_or(Error()).localizedDescription());
    }
  }
  return nullptr;
}

// The "images" of a folder's manifest (null when it has none); the caller
// holds the lock.
const Value& manifestOf(NamedImages& named, const std::string& folder) {
  auto found = named.manifests.find(folder);
  if (found != named.manifests.end()) return found->second;
  Value images;
  const std::string path = folder + "/" + kManifestName;
  if (fileSystem().exists(path)) {
    OptionalError error;
    auto data = readFile(path, &error);
    auto json = data ? JSONSerialization::JSONObjectWithData(*data, 0, &error) : std::nullopt;
    // Anything but a dictionary under "images" is logged and cached as null.
    if (json && (*json)["images"].isDict()) {
      images = (*json)["images"];
    } else {
      logWarning(kLog, "image manifest " + path + " is not valid" +
                           (error ? ": " + error->localizedDescription() : std::string()));
    }
  }
  return named.manifests.emplace(folder, std::move(images)).first->second;
}

// Returns null unless "size" is a list of two positive numbers; `!(w > 0)` also rejects NaN. From
// "scales" it takes the value nearest the device scale, ties going to the larger: device 2 with
// [1, 3] gives 3.
ImagePtr placeholder(const std::string& base, const Value& entry, double deviceScale) {
  const Value& size = entry["size"];
  const double w = size.at(0).doubleValue(), h = size.at(1).doubleValue();
  if (!size.isList() || size.size() != 2 || !(w > 0) || !(h > 0)) return nullptr;
  double scale = deviceScale;
  if (const Value* scales = entry.find("scales"); scales && scales->isList() && scales->size() > 0) {
    double best = 0;
    for (const Value& s : scales->list()) {
      const double v = s.doubleValue();
      if (!(v > 0)) continue;
      const double d = std::fabs(v - deviceScale), bestD = std::fabs(best - deviceScale);
      if (best == 0 || d < bestD || (d == bestD && v > best)) best = v;
    }
    if (best > 0) scale = best;
  }
  return Image::withColor(placeholderColor(base), Size{w, h}, scale);
}

}  // namespace

Color placeholderColor(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return Color::rgba((hash & 0xFF) / 255.0, ((hash >> 8) & 0xFF) / 255.0, ((hash >> 16) & 0xFF) / 255.0, 1);
}

ImagePtr imageNamed(std::string_view requested) {
  if (requested.empty()) return nullptr;
  const std::string name(requested);
  const double deviceScale = Device::current().screenScale();
  // Rounded to an integer of at least 1: 2.6 gives 3, and anything below 1.5 gives 1.
  const int scale = std::max(1, static_cast<int>(std::lround(deviceScale)));
  const std::string key = name + "\n" + std::to_string(scale);
  NamedImages& named = shared();
  std::lock_guard<std::mutex> lock(named.mutex);
  if (auto found = named.images.find(key); found != named.images.end()) return found->second;

  std::string base = name, type;
  std::vector<std::string> types = {"png", "jpg"};
  // A name with its own type searches only that type; the base without it is also what the
  // manifest is keyed by.
  if (endsWithType(name, base, type)) types = {type};
  ImagePtr image = realFile(base, types, scale);
  // Manifests are asked only when no folder has a loadable file.
  if (!image) {
    for (const std::string& folder : Resources::folders()) {
      const Value& images = manifestOf(named, folder);
      if (const Value* entry = images.find(base)) {
        image = placeholder(base, *entry, deviceScale);
        if (!image) logWarning(kLog, "image manifest entry \"" + base + "\" of " + folder + " has no valid size");
        // An entry with an invalid size does not end the search; a later folder's manifest may
        // still have a valid one.
        if (image) break;
      }
    }
  }
  if (!image) return nullptr;
  // The image carries the name as asked, type included, such as "badge.png".
  image = image->withName(name);
  // Only hits are stored, so a later registered folder can still answer an earlier miss.
  named.images.emplace(key, image);
  return image;
}

void resetNamedImages() {
  NamedImages& named = shared();
  std::lock_guard<std::mutex> lock(named.mutex);
  named.images.clear();
  named.manifests.clear();
}

}  // namespace platform
