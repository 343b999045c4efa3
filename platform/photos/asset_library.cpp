/*
 * Keeps a photo library in a folder: a JSON manifest lists assets (id, file, type, date, size,
 * place) and groups that list asset ids, and the media files sit beside it. Each folder has one
 * Store for the life of the process. The Store caches the parsed manifest, parses it again only
 * when the file's size or dates change, and holds the access and per-request behaviour switches.
 * Library and group requests run on one serial queue: runRequest checks the switch and the access,
 * fetches the current manifest and hands it to the work. Every change goes through Store::write,
 * which takes the folder's lock, edits a copy of the JSON, writes it atomically and parses it
 * again. New media are first staged to a hidden temporary file, then renamed into place by
 * commitAsset in the same write that records them, and makeLibraryFromFolder builds a fresh
 * manifest from a folder of loose media files.
 */
#include "platform/photos/asset_library.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "platform/image/image_properties.h"
#include "platform/photos/image_header.h"

namespace platform {
namespace photos_detail {
namespace {

// Category of the warnings logged by enumeration and by image encoding.
constexpr LogCategory kLog{"photos"};
constexpr const char* kManifestName = "manifest.json";
// The lock file sits beside the manifest; Store::write and makeLibraryFromFolder both take it
// before they touch the manifest.
constexpr const char* kLockName = "manifest.json.lock";
constexpr const char* kCameraRollName = "Camera Roll";
// Time limit passed to the file system's lock call while a writer waits for the folder's lock
// file.
constexpr double kLockTimeLimit = 10;
// Buffer size for copying a video, 1 << 20 = 1,048,576 bytes, one buffer reused for every read.
constexpr std::size_t kCopyChunk = 1 << 20;

// Every error of this file is made in the assets-library domain.
Error libraryError(std::int64_t code, const std::string& description) {
  return Error(ALAssetsLibraryErrorDomain, code, description);
}

// A write that failed in the file system: no space, or another failure.
Error writeError(const OptionalError& cause, const std::string& what) {
  // With no cause, the result is the write-failed error whose text is just `what`, e.g. "Cannot
  // write the asset"; with a cause, ": " and its description follow.
  const bool full = cause && cause->code == kFileWriteOutOfSpaceError;
  return libraryError(full ? ALAssetsLibraryWriteDiskSpaceError : ALAssetsLibraryWriteFailedError,
                      what + (cause ? ": " + cause->localizedDescription() : std::string()));
}

// Used by build so that a manifest entry cannot name a file outside the library folder, and by the
// video path to vet an extension.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Each byte goes through unsigned char, so bytes above 127 never reach toupper as negative values.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Text after the last dot: "a.tar.gz" gives "gz", "name." gives "", and "name" gives "".
std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A group's id: its "id", else one made of its place and name (the groups
// of a manifest are only ever appended to, so the place stays).
std::string groupIdOf(const Value& group, std::size_t index) {
  if (group["id"].isText() && !group["id"].text().empty()) return group["id"].text();
  // Example: an id-less group at index 0 named "Camera Roll" gets the id "0:Camera Roll".
  return std::to_string(index) + ":" + group["name"].stringValue();
}

// The library of a folder that has no manifest yet: no assets and one empty saved-photos group;
// current parses this rather than failing.
Value emptyLibraryJSON() {
  return Value{{"assets", List{}},
               {"groups", List{Value{{"name", kCameraRollName}, {"type", ALAssetsGroupSavedPhotos}, {"assets", List{}}}}}};
}

}  // namespace

using AssetList = std::vector<std::shared_ptr<FolderAsset>>;

// A group as parsed; its asset list is shared and immutable, so ALAssetsGroup objects can keep it
// after the store replaces its manifest.
struct GroupEntry {
  std::string id;
  std::string name;
  std::uint32_t type = 0;
  // Only ids that match an asset of the manifest, in the group's own order; unknown ids are
  // dropped.
  std::shared_ptr<const AssetList> assets;
};

// One parse of the manifest.
struct Manifest {
  Value json;  // as read: a write changes a copy and keeps what it does not know
  // Assets in manifest order, one per distinct id; byURL and byId point at these same objects.
  AssetList assets;
  std::unordered_map<std::string, std::shared_ptr<FolderAsset>> byURL;
  std::unordered_map<std::string, std::shared_ptr<FolderAsset>> byId;
  std::vector<GroupEntry> groups;
};

// What tells one version of the manifest file from another.
struct Stamp {
  // When exists is false the other fields stay at their defaults.
  bool exists = false;
  std::int64_t size = 0;
  double modified = 0;
  std::optional<double> created;
  // Every field is compared, so any change of size, modification time or creation time makes
  // current parse the file again.
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

namespace {

// Fails, with the reason in `why`, only for a root that is not an object or for an asset without
// an id or with a file name that is not plain.
std::optional<Manifest> build(Value json, const std::shared_ptr<const std::string>& folder, std::string& why) {
  if (!json.isDict()) {
    why = "the manifest is not a JSON object";
    return std::nullopt;
  }
  Manifest m;
  for (const Value& a : json["assets"].list()) {
    FolderAsset::Info info;
    info.id = a["id"].text();
    info.file = a["file"].text();
    if (info.id.empty() || !plainName(info.file)) {
      why = "an asset without id or with a file outside the folder";
      return std::nullopt;
    }
    // Optional fields are taken only when they have the right JSON type; otherwise they stay
    // unset.
    if (a["type"].isText()) info.type = a["type"].text();
    if (a["date"].isNumber()) info.date = Date{a["date"].doubleValue()};
    const auto orientation = a["orientation"].intValue();
    // A stored orientation outside 0 to 7 falls back to up.
    info.orientation = orientation >= 0 && orientation <= 7 ? static_cast<int>(orientation) : ALAssetOrientationUp;
    if (a["latitude"].isNumber()) info.latitude = a["latitude"].doubleValue();
    if (a["longitude"].isNumber()) info.longitude = a["longitude"].doubleValue();
    if (a["duration"].isNumber()) info.duration = a["duration"].doubleValue();
    // Dimensions are kept only when both are numbers and positive; if not, a photo's
    // representation measures its file on demand.
    if (a["width"].isNumber() && a["height"].isNumber() && a["width"].intValue() > 0 && a["height"].intValue() > 0)
      info.dimensions = PixelSize{a["width"].intValue(), a["height"].intValue()};
    auto asset = std::make_shared<FolderAsset>(folder, std::move(info));
    if (!m.byId.try_emplace(asset->info().id, asset).second) continue;  // the first of an id counts
    // byURL also keeps the earlier entry if two URLs coincide.
    m.byURL.try_emplace(asset->url(), asset);
    m.assets.push_back(std::move(asset));
  }
  // Groups are taken in file order; the index i feeds groupIdOf, so an id-less group's id depends
  // on its position.
  const List& groups = json["groups"].list();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Value& g = groups[i];
    auto assets = std::make_shared<AssetList>();
    for (const Value& id : g["assets"].list()) {
      if (auto it = m.byId.find(id.text()); it != m.byId.end()) assets->push_back(it->second);
    }
    // The type is cast to 32 bits because callers test it against group-type bit masks with &.
    m.groups.push_back(GroupEntry{groupIdOf(g, i), g["name"].stringValue(),
                                  static_cast<std::uint32_t>(g["type"].intValue()), std::move(assets)});
  }
  // The JSON is moved in only after every read above, so a write edits a copy of what was read,
  // keys this parse ignores included.
  m.json = std::move(json);
  return m;
}

}  // namespace

// The state of one library folder, shared by its library objects, groups
// and answers. The parse is touched only on the libraries' queue.
struct Store : std::enable_shared_from_this<Store> {
  // The folder text is also kept in a shared string, so all FolderAssets of this store point at
  // one copy; every request switch starts at Answer.
  explicit Store(std::string f) : folder(std::move(f)), sharedFolder(std::make_shared<const std::string>(folder)) {
    for (auto& b : behaviours) b = ALAssetsLibraryBehaviour::Answer;
  }

  const std::string folder;
  const std::shared_ptr<const std::string> sharedFolder;
  // Atomic, because setAccess may write it from any thread while refusal reads it on the queue.
  std::atomic<ALAssetsLibraryAccess> access{ALAssetsLibraryAccess::Granted};
  // One switch per ALAssetsLibraryRequest, indexed by the request's numeric value, which must
  // therefore be below 6.
  std::array<std::atomic<ALAssetsLibraryBehaviour>, 6> behaviours;

  // On the queue only.
  Stamp stamp;
  // The parse of the file that `stamp` describes; the two are replaced together and only on
  // success.
  std::shared_ptr<const Manifest> manifest;

  std::string manifestPath() const { return Paths::join(folder, kManifestName); }

  ALAssetsLibraryBehaviour behaviour(ALAssetsLibraryRequest request) const {
    return behaviours[static_cast<std::size_t>(request)].load();
  }

  // The refusal of a library whose access is denied.
  OptionalError refusal() const {
    // Each kind of denial maps to its own library error; Granted gives no error.
    switch (access.load()) {
      case ALAssetsLibraryAccess::Granted: return std::nullopt;
      case ALAssetsLibraryAccess::DeniedByUser:
        return libraryError(ALAssetsLibraryAccessUserDeniedError,
                            "The user has denied the application access to their media.");
      case ALAssetsLibraryAccess::DeniedGlobally:
        return libraryError(ALAssetsLibraryAccessGloballyDeniedError,
                            "Global denied access: the application may not use location services.");
    }
    // Reached only by a value outside the enum's cases.
    return std::nullopt;
  }

  // The manifest as the file now stands, parsed once per change.
  std::shared_ptr<const Manifest> current(Error& error) {
    // The file's info comes first: a missing file (ENOENT) counts as an empty library, while any
    // other info failure is an error.
    OptionalError infoError;
    auto info = fileSystem().info(manifestPath(), &infoError);
    Stamp now;
    if (info) {
      now = Stamp{true, info->size, info->modificationDate.seconds,
                  info->creationDate ? std::optional<double>(info->creationDate->seconds) : std::nullopt};
    } else if (fileErrorNumber(infoError) != ENOENT) {
      error = libraryError(ALAssetsLibraryUnknownError,
                           "The photo library is unreadable: " + infoError->localizedDescription());
      return nullptr;
    }
    // Example: with size and times unchanged since the last call, the same shared pointer comes
    // back and the file is not read.
    if (manifest && now == stamp) return manifest;
    std::string why;
    std::optional<Manifest> parsed;
    // A missing manifest parses the empty library but writes nothing; the file appears with the
    // first write.
    if (!now.exists) {
      parsed = build(emptyLibraryJSON(), sharedFolder, why);
    } else {
      OptionalError readError;
      auto bytes = readFile(manifestPath(), &readError);
      auto json = bytes ? JSONSerialization::JSONObjectWithData(*bytes) : std::nullopt;
      if (!bytes) why = readError ? readError->localizedDescription() : "no manifest";
      else if (!json) why = "the manifest is not JSON";
      else parsed = build(std::move(*json), sharedFolder, why);
    }
    // Read, JSON and form failures all become the unknown error with the reason; the cached
    // manifest and stamp stay as they were.
    if (!parsed) {
      error = libraryError(ALAssetsLibraryUnknownError, "The photo library is unreadable: " + why);
      return nullptr;
    }
    manifest = std::make_shared<const Manifest>(std::move(*parsed));
    stamp = now;
    return manifest;
  }

  // Write commits the edited copy; Keep leaves the file alone and answers the manifest as it
  // stands; Fail answers null with the error the change set.
  enum class Change { Write, Keep, Fail };

  // One read-modify-write of the manifest under the folder's lock: `change`
  // edits a copy of the manifest as it stands. Answers the manifest after it.
  std::shared_ptr<const Manifest> write(const std::function<Change(Value& json, const Manifest& now, Error&)>& change,
                                        Error& error) {
    // The folder is made first, because the lock file lives inside it.
    auto& fs = fileSystem();
    OptionalError e;
    if (!fs.makeFolder(folder, &e)) {
      error = writeError(e, "Cannot make the photo library");
      return nullptr;
    }
    // The lock is taken before current, so the manifest the change edits is the latest, with no
    // other writer that takes this lock in between.
    auto lock = fs.lock(Paths::join(folder, kLockName), kLockTimeLimit, &e);
    if (!lock) {
      error = writeError(e, "The photo library is busy");
      return nullptr;
    }
    auto now = current(error);
    if (!now) return nullptr;
    // The change edits a copy, so a change that fails or keeps leaves the cached manifest
    // untouched.
    Value json = now->json;
    switch (change(json, *now, error)) {
      case Change::Fail: return nullptr;
      case Change::Keep: return now;
      case Change::Write: break;
    }
    // Written compact (no options) and atomically, so a reader sees either the old or the new file
    // whole.
    auto text = JSONSerialization::stringWithJSONObject(json, 0, &e);
    if (!text || !writeFileAtomically(manifestPath(), *text, &e)) {
      error = writeError(e, "Cannot write the photo library");
      return nullptr;
    }
    // What was just written is the manifest now; the next request re-reads
    // it only when someone else changed it since.
    std::string why;
    // The result comes from parsing the JSON just written, not from reading the file back.
    auto parsed = build(std::move(json), sharedFolder, why);
    if (!parsed) {  // cannot happen: the change keeps the form
      error = libraryError(ALAssetsLibraryUnknownError, "The photo library is unreadable: " + why);
      return nullptr;
    }
    manifest = std::make_shared<const Manifest>(std::move(*parsed));
    // The stamp is taken from the written file so the next current call hits the cache; if info
    // fails, the empty Stamp differs from any existing file and forces a read.
    auto info = fs.info(manifestPath());
    stamp = info ? Stamp{true, info->size, info->modificationDate.seconds,
                         info->creationDate ? std::optional<double>(info->creationDate->seconds) : std::nullopt}
                 : Stamp{};
    return manifest;
  }

  // The group holds a shared pointer to the store, so the store outlives every group made from it.
  std::shared_ptr<ALAssetsGroup> group(const GroupEntry& g) {
    return std::make_shared<ALAssetsGroup>(shared_from_this(), g.id, g.name, g.type, g.assets);
  }
};

namespace {

// The one queue of every library.
const DispatchQueuePtr& libraryQueue() {
  // A serial queue: requests of every folder run one at a time, which is why Store's stamp and
  // manifest need no lock.
  static const DispatchQueuePtr queue = DispatchQueue::serial("com.plimbo.assetslibrary");
  return queue;
}

// The store of a folder; stores live for the whole process, so that the
// switches set on one library object hold for the next one of the folder.
std::shared_ptr<Store> storeFor(const std::string& folder) {
  static std::mutex mu;
  // Allocated and never deleted, so the map stays valid however late a store is looked up during
  // shutdown.
  static auto* stores = new std::map<std::string, std::shared_ptr<Store>>();
  std::lock_guard lock(mu);
  // The folder string is the key exactly as given, so two spellings of one path get two stores;
  // operator[] adds an empty slot that the next line fills.
  auto& store = (*stores)[folder];
  if (!store) store = std::make_shared<Store>(folder);
  return store;
}

// The answer a request gives when its behaviour switch is Fail.
Error switchedFailure() {
  return libraryError(ALAssetsLibraryUnknownError, "The photo library failed the request.");
}

// Runs `work` on the queue with the manifest as it stands, unless a switch,
// a refusal or an unreadable manifest answers `failure` first (or nothing,
// for a request that must never be answered).
void runRequest(std::function<std::shared_ptr<Store>()> resolve, ALAssetsLibraryRequest kind,
                std::function<void(const Error&)> failure,
                std::function<void(Store&, const std::shared_ptr<const Manifest>&)> work) {
  // resolve runs on the queue, so the store lookup happens there; failure may be empty, and then
  // failures are dropped.
  libraryQueue()->async([resolve = std::move(resolve), kind, failure = std::move(failure), work = std::move(work)] {
    auto store = resolve();
    auto fail = [&](const Error& e) {
      if (failure) failure(e);
    };
    // The switch is checked before the access, so a switched failure wins over a denial, and
    // NeverAnswer calls neither failure nor work.
    switch (store->behaviour(kind)) {
      case ALAssetsLibraryBehaviour::NeverAnswer: return;
      case ALAssetsLibraryBehaviour::Fail: return fail(switchedFailure());
      case ALAssetsLibraryBehaviour::Answer: break;
    }
    // The current manifest is fetched on the queue for each request, so work sees the file as it
    // stands at that moment.
    if (auto refusal = store->refusal()) return fail(*refusal);
    Error error;
    auto manifest = store->current(error);
    if (!manifest) return fail(error);
    work(*store, manifest);
  });
}

// The first group of the saved-photos type in `json`, made when there is none.
Value& savedPhotosGroup(Value& json) {
  List& groups = json["groups"].mutableList();
  for (Value& g : groups) {
    // The type's bit is tested, so a group whose type has the saved-photos bit among others also
    // counts.
    if (static_cast<std::uint32_t>(g["type"].intValue()) & ALAssetsGroupSavedPhotos) return g;
  }
  // The reference returned points into the list and holds only until the list grows again.
  groups.push_back(Value{{"name", kCameraRollName}, {"type", ALAssetsGroupSavedPhotos}, {"assets", List{}}});
  return groups.back();
}

// Appends `id` to the group's assets unless it is there.
void addToGroup(Value& group, const std::string& id) {
  List& ids = group["assets"].mutableList();
  // Ids compare as text, so adding an id twice leaves one entry; new ids go at the end.
  if (std::none_of(ids.begin(), ids.end(), [&](const Value& v) { return v.text() == id; })) ids.push_back(id);
}

// The next free camera file name with `extension`: "IMG_0001.JPG" and up,
// past every such name of the manifest and of the folder.
std::string nextFileName(const Store& store, const Manifest& now, const std::string& extension) {
  // Example: with IMG_0007.JPG and IMG_0012.MOV in the manifest, next starts at 13 for every
  // extension; if IMG_0013.JPG already lies in the folder, the loop moves on to 14.
  int next = 1;
  for (const auto& a : now.assets) {
    const std::string& f = a->info().file;
    int n = 0;
    if (std::sscanf(f.c_str(), "IMG_%d.", &n) == 1 && n >= next) next = n + 1;
  }
  for (;; ++next) {
    char name[64];
    // %04d pads to four digits, so 13 gives "IMG_0013.JPG"; numbers above 9999 simply take more
    // digits.
    std::snprintf(name, sizeof name, "IMG_%04d.%s", next, extension.c_str());
    if (!fileSystem().exists(Paths::join(store.folder, name))) return name;
  }
}

// The EXIF orientation (1 to 8) as the library's.
int orientationFromEXIF(std::int64_t exif) {
  static constexpr int kOrientations[] = {ALAssetOrientationUp,          ALAssetOrientationUpMirrored,
                                          ALAssetOrientationDown,        ALAssetOrientationDownMirrored,
                                          ALAssetOrientationLeftMirrored, ALAssetOrientationRight,
                                          ALAssetOrientationRightMirrored, ALAssetOrientationLeft};
  // Example: EXIF 6 picks index 5, ALAssetOrientationRight; any value outside 1 to 8 gives up.
  return exif >= 1 && exif <= 8 ? kOrientations[exif - 1] : ALAssetOrientationUp;
}

// Copies the bytes to a new hidden file of the folder; answers its path.
std::optional<std::string> stage(const Store& store, const std::function<bool(WritableFile&, OptionalError*)>& fill,
                                 Error& error) {
  // The folder is made first, because the staged file is written inside it, next to where it will
  // be renamed.
  auto& fs = fileSystem();
  OptionalError e;
  if (!fs.makeFolder(store.folder, &e)) {
    error = writeError(e, "Cannot make the photo library");
    return std::nullopt;
  }
  // A random UUID with a leading dot; CreateNew means an existing file is never overwritten.
  const std::string path = Paths::join(store.folder, ".incoming-" + Random::UUIDString() + ".tmp");
  auto file = fs.openForWriting(path, WriteMode::CreateNew, 0644, &e);
  if (!file || !fill(*file, &e) || !file->sync(&e) || !file->close(&e)) {
    // The handle is dropped before the partial file is removed; sync comes before close so the
    // bytes are on disk before any rename.
    file.reset();
    fs.remove(path);
    error = writeError(e, "Cannot write the asset");
    return std::nullopt;
  }
  return path;
}

// Moves the staged file in under the next free name and records the asset in
// the saved photos, in one write; answers the asset's URL.
std::optional<std::string> commitAsset(Store& store, const std::string& staged, const std::string& extension,
                                       Value entry, Error& error) {
  std::string finalPath;
  // finalPath stays empty until the rename succeeds, which tells the cleanup below which of the
  // two paths to remove.
  auto after = store.write(
      [&](Value& json, const Manifest& now, Error& err) {
        // The name is picked under the lock, so two writers cannot choose the same one.
        const std::string name = nextFileName(store, now, extension);
        OptionalError e;
        if (!fileSystem().rename(staged, Paths::join(store.folder, name), &e)) {
          err = writeError(e, "Cannot write the asset");
          return Store::Change::Fail;
        }
        finalPath = Paths::join(store.folder, name);
        std::string id;
        // UUIDs are drawn until one is not already an id of the manifest.
        do id = Random::UUIDString();
        while (now.byId.count(id));
        entry["id"] = id;
        entry["file"] = name;
        // The entry and its id in the saved-photos group go into the same JSON, so both land in
        // one atomic write.
        json["assets"].mutableList().push_back(entry);
        addToGroup(savedPhotosGroup(json), id);
        return Store::Change::Write;
      },
      error);
  if (!after) {
    // If the write failed after the rename, the moved file is removed; otherwise the staged one.
    fileSystem().remove(finalPath.empty() ? staged : finalPath);
    return std::nullopt;
  }
  // The URL comes from the manifest parsed after the write, so it matches what a later assetForURL
  // looks up.
  return after->byId.at(entry["id"].text())->url();
}

}  // namespace
}  // namespace photos_detail

using photos_detail::Manifest;
using photos_detail::Store;

// ---------------------------------------------------------------- assets

namespace {

// The asset's file, read at any offset; reads are serialised.
class FolderRepresentation : public ALAssetRepresentation {
 public:
  // `photo` decides whether images and metadata are decoded; the file is opened lazily and guarded
  // by mu_.
  FolderRepresentation(std::string path, std::string filename, std::string url, std::optional<PixelSize> dimensions,
                       bool photo, ALAssetOrientation orientation)
      : path_(std::move(path)),
        filename_(std::move(filename)),
        url_(std::move(url)),
        dimensions_(dimensions),
        photo_(photo),
        orientation_(orientation) {}

  // Opens the file if needed; a failed open or an unknown size gives 0.
  std::int64_t size() const override {
    std::lock_guard lock(mu_);
    if (!open(nullptr)) return 0;
    return file_->size().value_or(0);
  }
  std::string filename() const override { return filename_; }
  std::string url() const override { return url_; }
  std::optional<PixelSize> dimensions() const override {
    // Stored dimensions win; a photo without them is measured from its file on each call, and a
    // video without them has none.
    if (dimensions_ || !photo_) return dimensions_;
    return imagePixelSizeOfFile(path_);
  }
  ALAssetOrientation orientation() const override { return orientation_; }
  // A video's bytes are not decoded.
  ImagePtr fullScreenImage() override { return photo_ ? ALAssetRepresentation::fullScreenImage() : nullptr; }
  ImagePtr fullResolutionImage() override { return photo_ ? ALAssetRepresentation::fullResolutionImage() : nullptr; }
  // A video's metadata is an empty dictionary rather than the base class's answer.
  Value metadata() override { return photo_ ? ALAssetRepresentation::metadata() : Value(Dict{}); }
  // Reads until `length` bytes or end of file; example: 10 bytes asked at offset 95 of a 100-byte
  // file give 5.
  std::size_t getBytes(std::uint8_t* buffer, std::int64_t offset, std::size_t length, OptionalError* error) override {
    std::lock_guard lock(mu_);
    if (!open(error)) return 0;
    std::size_t done = 0;
    while (done < length) {
      auto n = file_->read(offset + static_cast<std::int64_t>(done), buffer + done, length - done, error);
      // A failed read returns what was read so far, with the error left by read; a zero-byte read
      // means end of file.
      if (!n) return done;
      if (*n == 0) break;
      done += *n;
    }
    return done;
  }

 private:
  const std::string path_;
  const std::string filename_;
  const std::string url_;
  const std::optional<PixelSize> dimensions_;
  const bool photo_;
  const ALAssetOrientation orientation_;
  // The file, opened on first use and kept while the representation lives.
  bool open(OptionalError* error) const {
    if (!file_) file_ = fileSystem().openForReading(path_, error);
    return file_ != nullptr;
  }
  mutable std::mutex mu_;
  // Mutable because the const size() opens the file lazily, under the lock.
  mutable std::unique_ptr<RandomAccessFile> file_;
};

}  // namespace

FolderAsset::FolderAsset(std::shared_ptr<const std::string> folder, Info info)
    : folder_(std::move(folder)), info_(std::move(info)) {
  // The extension is upper-cased, so "IMG_0001.jpg" and "IMG_0001.JPG" give the same URL form.
  const std::string ext = photos_detail::upper(photos_detail::extensionOf(info_.file));
  url_ = "assets-library://asset/asset." + ext + "?id=" + info_.id + "&ext=" + ext;
}

// Wraps the folder text in a shared string for the main constructor.
FolderAsset::FolderAsset(std::string folder, Info info)
    : FolderAsset(std::make_shared<const std::string>(std::move(folder)), std::move(info)) {}

std::string FolderAsset::path() const { return Paths::join(*folder_, info_.file); }

std::shared_ptr<ALAssetRepresentation> FolderAsset::defaultRepresentation() const {
  // A new representation on each call, so each has its own open file and its own lock.
  return std::make_shared<FolderRepresentation>(path(), info_.file, url_, info_.dimensions,
                                                info_.type == ALAssetTypePhoto, orientation());
}

std::shared_ptr<const CLLocation> FolderAsset::location() const {
  // A location needs both coordinates; a missing date becomes Date{}.
  if (!info_.latitude || !info_.longitude) return nullptr;
  return std::make_shared<CLLocation>(CLLocationCoordinate2D{*info_.latitude, *info_.longitude},
                                      info_.date.value_or(Date{}));
}

std::optional<double> FolderAsset::duration() const {
  // Only a video has a duration, even when the manifest stores one for a photo.
  return info_.type == ALAssetTypeVideo ? info_.duration : std::nullopt;
}

ALAssetOrientation FolderAsset::orientation() const { return static_cast<ALAssetOrientation>(info_.orientation); }

// ---------------------------------------------------------------- groups

ALAssetsGroup::ALAssetsGroup(std::shared_ptr<photos_detail::Store> store, std::string id, std::string name,
                             std::uint32_t type, std::shared_ptr<const std::vector<std::shared_ptr<FolderAsset>>> assets)
    : store_(std::move(store)), id_(std::move(id)), name_(std::move(name)), type_(type), assets_(std::move(assets)) {}

namespace {

bool passes(ALAssetsFilter filter, const FolderAsset& asset) {
  // A filter outside the three cases passes nothing.
  switch (filter) {
    case ALAssetsFilter::AllAssets: return true;
    case ALAssetsFilter::AllPhotos: return asset.type() == ALAssetTypePhoto;
    case ALAssetsFilter::AllVideos: return asset.type() == ALAssetTypeVideo;
  }
  return false;
}

}  // namespace

std::size_t ALAssetsGroup::numberOfAssets() const {
  // Counts over the group's snapshot with the filter as it is at the call, not over the file as it
  // stands now.
  const auto filter = filter_.load();
  return static_cast<std::size_t>(
      std::count_if(assets_->begin(), assets_->end(), [&](const auto& a) { return passes(filter, *a); }));
}

ImagePtr ALAssetsGroup::posterImage() const {
  const auto filter = filter_.load();
  // Walks from the end, so the last matching asset of the group gives the poster.
  for (auto it = assets_->rbegin(); it != assets_->rend(); ++it) {
    if (passes(filter, **it)) return (*it)->thumbnail();
  }
  return nullptr;
}

void ALAssetsGroup::enumerate(std::optional<std::vector<std::size_t>> indexes, unsigned options,
                              AssetBlock block) const {
  // The snapshot, the filter and the options are captured now; the enumeration itself runs later
  // on the queue.
  const bool reverse = options & NSEnumerationReverse;
  photos_detail::libraryQueue()->async([store = store_, assets = assets_, filter = filter_.load(), reverse,
                                        chosen = std::move(indexes), block = std::move(block)]() mutable {
    // Without a block there is nothing to call, not even the end.
    if (!block) return;
    const auto behaviour = store->behaviour(ALAssetsLibraryRequest::EnumerateAssets);
    // Fail or a denial skip the assets but still make the end call, so the caller sees an empty
    // enumeration rather than an error.
    if (behaviour == ALAssetsLibraryBehaviour::NeverAnswer) return;
    if (behaviour == ALAssetsLibraryBehaviour::Answer && !store->refusal()) {
      std::vector<std::shared_ptr<FolderAsset>> shown;
      for (const auto& a : *assets) {
        if (passes(filter, *a)) shown.push_back(a);
      }
      std::vector<std::size_t> indexes;
      if (!chosen) {
        indexes.resize(shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) indexes[i] = i;
      } else {
        // Chosen indexes refer to the filtered list and are sorted and made unique; example:
        // {3,1,1,9} with 5 shown assets becomes {1,3}, and a warning counts the skipped 9.
        indexes = std::move(*chosen);
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        const auto past = std::lower_bound(indexes.begin(), indexes.end(), shown.size());
        if (past != indexes.end()) {
          logWarning(photos_detail::kLog, "enumeration skips " + std::to_string(indexes.end() - past) +
                                              " indexes past the group's " + std::to_string(shown.size()) +
                                              " assets");
          indexes.erase(past, indexes.end());
        }
      }
      // Reverse flips the order of the calls only; each call still passes the asset's position in
      // the filtered list.
      if (reverse) std::reverse(indexes.begin(), indexes.end());
      bool stop = false;
      for (std::size_t i : indexes) {
        block(shown[i], static_cast<std::int64_t>(i), &stop);
        if (stop) break;
      }
    }
    // The end call, with a null asset and -1, is made after a stop too.
    bool end = false;
    block(nullptr, -1, &end);
  });
}

bool ALAssetsGroup::addAsset(const std::shared_ptr<ALAsset>& asset, OptionalError* error) {
  Error failure;
  bool added = false;
  // Runs synchronously on the queue, so the caller waits for the whole write.
  photos_detail::libraryQueue()->sync([&] {
    auto& store = *store_;
    // Any switch but Answer fails here, NeverAnswer included, because this call must return a
    // result.
    if (store.behaviour(ALAssetsLibraryRequest::AddAsset) != ALAssetsLibraryBehaviour::Answer) {
      failure = photos_detail::switchedFailure();
      return;
    }
    if (auto refusal = store.refusal()) {
      failure = *refusal;
      return;
    }
    auto folderAsset = std::dynamic_pointer_cast<FolderAsset>(asset);
    // Only an album takes assets, and only assets of this folder's kind.
    if (!(type_ & ALAssetsGroupAlbum) || !folderAsset) {
      failure = photos_detail::libraryError(ALAssetsLibraryUnknownError, "Only an album takes assets of its library.");
      return;
    }
    // The asset is matched by id against the manifest as it stands under the lock, not against the
    // parse it came from.
    const std::string assetId = folderAsset->info().id;
    added = store.write(
                [&](Value& json, const Manifest& now, Error& err) {
                  if (!now.byId.count(assetId)) {
                    err = photos_detail::libraryError(ALAssetsLibraryUnknownError, "The library holds no such asset.");
                    return Store::Change::Fail;
                  }
                  List& groups = json["groups"].mutableList();
                  for (std::size_t i = 0; i < groups.size(); ++i) {
                    // The group is found again by id_ in the fresh JSON; groups are only appended,
                    // so index-based ids still match.
                    if (photos_detail::groupIdOf(groups[i], i) != id_) continue;
                    photos_detail::addToGroup(groups[i], assetId);
                    return Store::Change::Write;
                  }
                  err = photos_detail::libraryError(ALAssetsLibraryUnknownError, "The album is gone.");
                  return Store::Change::Fail;
                },
                failure) != nullptr;
  });
  // On success a given error slot is cleared; on failure it gets the failure.
  if (error) *error = added ? OptionalError() : OptionalError(failure);
  return added;
}

// ---------------------------------------------------------------- library

std::shared_ptr<ALAssetsLibrary> ALAssetsLibrary::create(std::string folder) {
  return std::make_shared<ALAssetsLibrary>(std::move(folder));
}

std::string ALAssetsLibrary::defaultFolder() { return Paths::join(Paths::deviceRoot(), "PhotoLibrary"); }

ALAssetsLibrary::ALAssetsLibrary(std::string folder)
    : folder_(std::move(folder)), queue_(photos_detail::libraryQueue()) {}

// An empty folder means the default one, resolved on each call.
std::string ALAssetsLibrary::folder() const { return folder_.empty() ? defaultFolder() : folder_; }

// The store is looked up on each call; library objects with the same folder string share it,
// switches included.
std::shared_ptr<Store> ALAssetsLibrary::store() const { return photos_detail::storeFor(folder()); }

// Takes effect at once for every library object of the folder, since the field is atomic.
void ALAssetsLibrary::setAccess(ALAssetsLibraryAccess access) { store()->access = access; }

void ALAssetsLibrary::setBehaviour(ALAssetsLibraryRequest request, ALAssetsLibraryBehaviour behaviour) {
  store()->behaviours[static_cast<std::size_t>(request)] = behaviour;
}

void ALAssetsLibrary::assetForURL(const std::string& url, AssetResult result, Failure failure) {
  photos_detail::runRequest([self = shared_from_this()] { return self->store(); }, ALAssetsLibraryRequest::AssetForURL,
                            std::move(failure),
                            [url, result = std::move(result)](Store&, const std::shared_ptr<const Manifest>& m) {
                              // Exact string match on the URL; an unknown URL answers the result
                              // with null rather than calling failure.
                              auto it = m->byURL.find(url);
                              if (result) result(it == m->byURL.end() ? nullptr : it->second);
                            });
}

void ALAssetsLibrary::enumerateGroupsWithTypes(std::uint32_t types, GroupBlock block, Failure failure) {
  photos_detail::runRequest(
      [self = shared_from_this()] { return self->store(); }, ALAssetsLibraryRequest::EnumerateGroups,
      std::move(failure), [types, block = std::move(block)](Store& store, const std::shared_ptr<const Manifest>& m) {
        // Groups pass when their type shares a bit with `types`; a null group ends the enumeration
        // after a stop too.
        if (!block) return;
        bool stop = false;
        for (const auto& g : m->groups) {
          if (!(g.type & types)) continue;
          block(store.group(g), &stop);
          if (stop) break;
        }
        bool end = false;
        block(nullptr, &end);
      });
}

void ALAssetsLibrary::writeImageDataToSavedPhotosAlbum(Bytes data, Value metadata, WriteCompletion completion) {
  // The completion is shared by the failure path and the work, which answer "" with an error or
  // the URL with no error.
  auto answer = std::make_shared<WriteCompletion>(std::move(completion));
  auto fail = [answer](const Error& e) {
    if (*answer) (*answer)("", e);
  };
  photos_detail::runRequest(
      [self = shared_from_this()] { return self->store(); }, ALAssetsLibraryRequest::Write, fail,
      [answer, fail, data = std::move(data), metadata = std::move(metadata)](Store& store,
                                                                            const std::shared_ptr<const Manifest>&) {
        // The format is sniffed from the bytes; it picks the PNG or JPG extension of the stored
        // file.
        const ImageFormat format = imageFormatOf(data.data(), data.size());
        if (format == ImageFormat::None) {
          return fail(photos_detail::libraryError(ALAssetsLibraryWriteInvalidDataError,
                                                  "The data is no JPEG or PNG image."));
        }
        // The date is the time of writing; the size is read from the data when possible.
        Value entry{{"type", ALAssetTypePhoto}, {"date", Clock::now()}};
        if (auto size = imagePixelSize(data)) {
          entry["width"] = size->width;
          entry["height"] = size->height;
        }
        const int orientation = photos_detail::orientationFromEXIF(metadata["Orientation"].intValue());
        // The orientation is stored only when it is not up, since build treats a missing one as
        // up.
        if (orientation != ALAssetOrientationUp) entry["orientation"] = orientation;
        Error error;
        auto staged = photos_detail::stage(
            store, [&](WritableFile& f, OptionalError* e) { return f.append(data.data(), data.size(), e); }, error);
        auto url = staged ? photos_detail::commitAsset(store, *staged, format == ImageFormat::PNG ? "PNG" : "JPG",
                                                       std::move(entry), error)
                          : std::nullopt;
        if (!url) return fail(error);
        if (*answer) (*answer)(*url, std::nullopt);
      });
}

void ALAssetsLibrary::writeImageToSavedPhotosAlbum(const ImagePtr& image, Value metadata,
                                                   WriteCompletion completion) {
  // Encoded on the library's queue, away from the caller (a screen).
  queue_->async([self = shared_from_this(), image, metadata = std::move(metadata),
                 completion = std::move(completion)]() mutable {
    // The metadata goes to the encoder; a null image or a failed encoding answers the invalid-data
    // error.
    std::optional<Bytes> data = image ? imageJPEGRepresentation(*image, kSavedImageJPEGQuality, metadata) : std::nullopt;
    if (!data) {
      logWarning(photos_detail::kLog, "an image to save could not be encoded as JPEG");
      if (completion) {
        completion("", photos_detail::libraryError(ALAssetsLibraryWriteInvalidDataError,
                                                   "The image cannot be written as JPEG."));
      }
      return;
    }
    // The forwarded metadata holds only the image's orientation in EXIF form, which
    // writeImageDataToSavedPhotosAlbum reads back into the entry.
    Value written{{kCGImagePropertyOrientation, exifOrientation(image->imageOrientation())}};
    self->writeImageDataToSavedPhotosAlbum(std::move(*data), std::move(written), std::move(completion));
  });
}

void ALAssetsLibrary::writeVideoAtPathToSavedPhotosAlbum(const std::string& videoPath, WriteCompletion completion) {
  auto answer = std::make_shared<WriteCompletion>(std::move(completion));
  auto fail = [answer](const Error& e) {
    if (*answer) (*answer)("", e);
  };
  const std::string source = videoPath.rfind("file://", 0) == 0 ? videoPath.substr(7) : videoPath;
  photos_detail::runRequest(
      [self = shared_from_this()] { return self->store(); }, ALAssetsLibraryRequest::Write, fail,
      [answer, fail, source](Store& store, const std::shared_ptr<const Manifest>&) {
        OptionalError e;
        auto in = fileSystem().openForReading(source, &e);
        if (!in) return fail(photos_detail::writeError(e, "Cannot read the video"));
        std::string extension = photos_detail::upper(photos_detail::extensionOf(source));
        // Example: "clip" with no dot gets "MOV", and "a.mp4" gets "MP4"; an extension that is not
        // a plain name also falls back to "MOV".
        if (extension.empty() || !photos_detail::plainName(extension)) extension = "MOV";
        Error error;
        auto staged = photos_detail::stage(
            store,
            [&](WritableFile& out, OptionalError* err) {
              std::vector<std::uint8_t> buffer(photos_detail::kCopyChunk);
              // Copies chunk by chunk from offset 0 until a zero-byte read; a failed read or
              // append fails the stage, which then removes the partial file.
              for (std::int64_t offset = 0;;) {
                auto n = in->read(offset, buffer.data(), buffer.size(), err);
                if (!n) return false;
                if (*n == 0) return true;
                if (!out.append(buffer.data(), *n, err)) return false;
                offset += static_cast<std::int64_t>(*n);
              }
            },
            error);
        auto url = staged ? photos_detail::commitAsset(store, *staged, extension,
                                                       Value{{"type", ALAssetTypeVideo}, {"date", Clock::now()}}, error)
                          : std::nullopt;
        if (!url) return fail(error);
        if (*answer) (*answer)(*url, std::nullopt);
      });
}

void ALAssetsLibrary::addAssetsGroupAlbumWithName(const std::string& name, GroupResult result, Failure failure) {
  auto fail = std::make_shared<Failure>(std::move(failure));
  photos_detail::runRequest(
      [self = shared_from_this()] { return self->store(); }, ALAssetsLibraryRequest::AddGroup,
      [fail](const Error& e) {
        if (*fail) (*fail)(e);
      },
      [name, fail, result = std::move(result)](Store& store, const std::shared_ptr<const Manifest>&) {
        std::string id;
        Error error;
        auto after = store.write(
            [&](Value& json, const Manifest& now, Error&) {
              for (const auto& g : now.groups) {
                // An existing album of that name makes no change; id then stays empty and the
                // result gets null.
                if ((g.type & ALAssetsGroupAlbum) && g.name == name) return Store::Change::Keep;
              }
              id = Random::UUIDString();
              json["groups"].mutableList().push_back(
                  Value{{"id", id}, {"name", name}, {"type", ALAssetsGroupAlbum}, {"assets", List{}}});
              return Store::Change::Write;
            },
            error);
        if (!after) {
          if (*fail) (*fail)(error);
          return;
        }
        std::shared_ptr<ALAssetsGroup> made;
        for (const auto& g : after->groups) {
          // The new group is found by its UUID in the manifest parsed after the write.
          if (!id.empty() && g.id == id) made = store.group(g);
        }
        if (result) result(made);
      });
}

void ALAssetsLibrary::addAssetURL(const std::string& assetURL, const std::string& albumName,
                                  std::function<void()> completion, Failure failure) {
  auto fail = std::make_shared<Failure>(std::move(failure));
  photos_detail::runRequest(
      [self = shared_from_this()] { return self->store(); }, ALAssetsLibraryRequest::AddAsset,
      [fail](const Error& e) {
        if (*fail) (*fail)(e);
      },
      [assetURL, albumName, fail, completion = std::move(completion)](Store& store,
                                                                      const std::shared_ptr<const Manifest>&) {
        Error error;
        auto after = store.write(
            [&](Value& json, const Manifest& now, Error& err) {
              // The asset is looked up by its exact URL in the manifest as it stands under the
              // lock.
              auto asset = now.byURL.find(assetURL);
              if (asset == now.byURL.end()) {
                err = photos_detail::libraryError(ALAssetsLibraryUnknownError, "No asset for " + assetURL);
                return Store::Change::Fail;
              }
              List& groups = json["groups"].mutableList();
              // The first group with the album bit and the given name is used; if none exists, an
              // album is made with a fresh UUID id.
              Value* album = nullptr;
              for (Value& g : groups) {
                if ((static_cast<std::uint32_t>(g["type"].intValue()) & ALAssetsGroupAlbum) &&
                    g["name"].stringValue() == albumName) {
                  album = &g;
                  break;
                }
              }
              if (!album) {
                groups.push_back(Value{{"id", Random::UUIDString()},
                                       {"name", albumName},
                                       {"type", ALAssetsGroupAlbum},
                                       {"assets", List{}}});
                // The pointer into the list stays valid, as nothing grows the list before
                // addToGroup uses it.
                album = &groups.back();
              }
              photos_detail::addToGroup(*album, asset->second->info().id);
              return Store::Change::Write;
            },
            error);
        if (!after) {
          if (*fail) (*fail)(error);
          return;
        }
        if (completion) completion();
      });
}

// ---------------------------------------------------------------- plain folders

namespace {

// A stable id for a file name (FNV-1a, 64 bits, as 16 hexadecimal digits).
std::string idForName(const std::string& name) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  char text[17];
  // Upper-case hexadecimal, zero-padded to 16 digits; text has room for them and the NUL, and one
  // name always gives the same id.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(h));
  return text;
}

// The asset type of a file by its extension; none for other files.
std::optional<std::string> typeOfFile(const std::string& name) {
  const std::string ext = photos_detail::upper(photos_detail::extensionOf(name));
  // Example: "a.jpeg" is a photo, "b.M4V" a video, and "c.gif" is not taken.
  if (ext == "JPG" || ext == "JPEG" || ext == "PNG") return std::string(ALAssetTypePhoto);
  if (ext == "MOV" || ext == "MP4" || ext == "M4V") return std::string(ALAssetTypeVideo);
  return std::nullopt;
}

// Puts `from` at `to`: a hard link, else a copy.
bool placeFile(const std::string& from, const std::string& to, OptionalError* error) {
  auto& fs = fileSystem();
  // Whatever sits at `to` is removed first, so the link or the copy replaces it.
  fs.remove(to);
  // A failed link is silent; the copy reads the whole file and writes it atomically.
  if (fs.link(from, to)) return true;
  auto data = readFile(from, error);
  return data && writeFileAtomically(to, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                                     error);
}

}  // namespace

std::optional<std::size_t> makeLibraryFromFolder(const std::string& sourceFolder, const std::string& libraryFolder,
                                                 OptionalError* error) {
  auto& fs = fileSystem();
  // Returns the number of assets listed in the new manifest, which replaces any manifest the
  // library folder had.
  auto names = fs.list(sourceFolder, error);
  if (!names) return std::nullopt;
  struct Found {
    std::string name, type;
    double date;
  };
  std::vector<Found> found;
  for (const auto& name : *names) {
    auto type = typeOfFile(name);
    // Only files with a known type are examined; folders and files whose info fails are skipped.
    auto info = type ? fs.info(Paths::join(sourceFolder, name)) : std::nullopt;
    if (!info || info->isDirectory) continue;
    found.push_back({name, *type, info->modificationDate.seconds});
  }
  // Oldest modification first; the stable sort keeps listing order for equal dates.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.date < b.date; });

  if (!fs.makeFolder(libraryFolder, error)) return std::nullopt;
  // The same lock file as Store::write, held while files are placed and the manifest is written.
  auto lock = fs.lock(Paths::join(libraryFolder, photos_detail::kLockName), photos_detail::kLockTimeLimit, error);
  if (!lock) return std::nullopt;
  // Compared lexically, so "lib/./photos" and "lib/photos" are the same place, and then files stay
  // where they are.
  const bool samePlace = std::filesystem::path(sourceFolder).lexically_normal() ==
                         std::filesystem::path(libraryFolder).lexically_normal();
  List assets, ids;
  for (const auto& f : found) {
    const std::string from = Paths::join(sourceFolder, f.name), to = Paths::join(libraryFolder, f.name);
    // The first failure ends the build; files already placed stay, and the manifest is not
    // written.
    if (!samePlace && !placeFile(from, to, error)) return std::nullopt;
    Value entry{{"id", idForName(f.name)}, {"file", f.name}, {"type", f.type}, {"date", f.date}};
    if (f.type == ALAssetTypePhoto) {
      if (auto size = imagePixelSizeOfFile(to)) {
        entry["width"] = size->width;
        entry["height"] = size->height;
      }
    }
    // Ids are collected in the same date order for the camera roll group.
    ids.push_back(entry["id"]);
    assets.push_back(std::move(entry));
  }
  // The group has no "id", so groupIdOf names it "0:Camera Roll".
  const Value manifest{
      {"assets", std::move(assets)},
      {"groups", List{Value{{"name", photos_detail::kCameraRollName}, {"type", ALAssetsGroupSavedPhotos},
                            {"assets", std::move(ids)}}}}};
  // Written pretty-printed, unlike the compact form of Store::write.
  auto text = JSONSerialization::stringWithJSONObject(manifest, kJSONWritingPrettyPrinted, error);
  if (!text || !writeFileAtomically(Paths::join(libraryFolder, photos_detail::kManifestName), *text, error))
    return std::nullopt;
  // Counts only the files that passed the type and info checks.
  return found.size();
}

}  // namespace platform
