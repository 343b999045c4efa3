#include "platform/photos/asset_library.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"

namespace platform {
namespace {

// The asset's file, read at any offset; reads are serialised.
class FolderRepresentation : public ALAssetRepresentation {
 public:
  FolderRepresentation(std::string path, std::string filename, std::string url)
      : path_(std::move(path)), filename_(std::move(filename)), url_(std::move(url)) {}

  std::int64_t size() const override {
    auto info = fileSystem().info(path_);
    return info ? info->size : 0;
  }
  std::string filename() const override { return filename_; }
  std::string url() const override { return url_; }
  std::size_t getBytes(std::uint8_t* buffer, std::int64_t offset, std::size_t length, OptionalError* error) override {
    std::lock_guard lock(mu_);
    if (!file_) file_ = fileSystem().openForReading(path_, error);
    if (!file_) return 0;
    std::size_t done = 0;
    while (done < length) {
      auto n = file_->read(offset + static_cast<std::int64_t>(done), buffer + done, length - done, error);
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
  std::mutex mu_;
  std::unique_ptr<RandomAccessFile> file_;
};

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

FolderAsset::FolderAsset(std::string folder, Info info) : folder_(std::move(folder)), info_(std::move(info)) {}

std::string FolderAsset::url() const {
  const auto dot = info_.file.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : upper(info_.file.substr(dot + 1));
  return "assets-library://asset/asset." + ext + "?id=" + info_.id + "&ext=" + ext;
}

std::shared_ptr<ALAssetRepresentation> FolderAsset::defaultRepresentation() const {
  return std::make_shared<FolderRepresentation>(Paths::join(folder_, info_.file), info_.file, url());
}

ALAssetsGroup::ALAssetsGroup(std::string name, std::uint32_t type, std::vector<std::shared_ptr<FolderAsset>> assets,
                             DispatchQueuePtr queue)
    : name_(std::move(name)), type_(type), assets_(std::move(assets)), queue_(std::move(queue)) {}

void ALAssetsGroup::enumerateAssetsUsingBlock(
    std::function<void(std::shared_ptr<FolderAsset>, std::int64_t index)> block) const {
  queue_->async([assets = assets_, block = std::move(block)] {
    for (std::size_t i = 0; i < assets.size(); ++i) block(assets[i], static_cast<std::int64_t>(i));
    block(nullptr, -1);
  });
}

std::shared_ptr<ALAssetsLibrary> ALAssetsLibrary::create(std::string folder) {
  return std::make_shared<ALAssetsLibrary>(std::move(folder));
}

ALAssetsLibrary::ALAssetsLibrary(std::string folder)
    : folder_(std::move(folder)), queue_(DispatchQueue::serial("com.plimbo.assetslibrary")) {}

std::string ALAssetsLibrary::folder() const {
  return folder_.empty() ? Paths::join(Paths::root(), "PhotoLibrary") : folder_;
}

void ALAssetsLibrary::setAuthorized(bool authorized) { authorized_ = authorized; }

std::optional<ALAssetsLibrary::Manifest> ALAssetsLibrary::load(Error& error) const {
  if (!authorized_) {
    error = Error(ALAssetsLibraryErrorDomain, ALAssetsLibraryAccessUserDeniedError,
                  std::string("The user has denied the application access to their media."));
    return std::nullopt;
  }
  const std::string dir = folder();
  auto invalid = [&](const std::string& why) -> std::optional<Manifest> {
    error = Error(ALAssetsLibraryErrorDomain, ALAssetsLibraryUnknownError, "The photo library is unreadable: " + why);
    return std::nullopt;
  };
  OptionalError readError;
  auto bytes = readFile(Paths::join(dir, "manifest.json"), &readError);
  if (!bytes) return invalid(readError ? readError->localizedDescription() : "no manifest");
  auto json = JSONSerialization::JSONObjectWithData(*bytes);
  if (!json || !json->isDict()) return invalid("the manifest is not a JSON object");
  Manifest m;
  std::map<std::string, std::shared_ptr<FolderAsset>> byId;
  for (const Value& a : (*json)["assets"].list()) {
    FolderAsset::Info info;
    info.id = a["id"].text();
    info.file = a["file"].text();
    if (info.id.empty() || !plainName(info.file))
      return invalid("an asset without id or with a file outside the folder");
    if (a["type"].isText()) info.type = a["type"].text();
    if (a["date"].isNumber()) info.date = Date{a["date"].doubleValue()};
    info.orientation = static_cast<int>(a["orientation"].intValue());
    if (a["latitude"].isNumber()) info.latitude = a["latitude"].doubleValue();
    if (a["longitude"].isNumber()) info.longitude = a["longitude"].doubleValue();
    auto asset = std::make_shared<FolderAsset>(dir, std::move(info));
    byId[asset->info().id] = asset;
    m.assets.push_back(asset);
  }
  for (const Value& g : (*json)["groups"].list()) {
    std::vector<std::shared_ptr<FolderAsset>> assets;
    for (const Value& id : g["assets"].list()) {
      if (auto it = byId.find(id.text()); it != byId.end()) assets.push_back(it->second);
    }
    m.groups.push_back(std::make_shared<ALAssetsGroup>(
        g["name"].text(), static_cast<std::uint32_t>(g["type"].intValue()), std::move(assets), queue_));
  }
  return m;
}

void ALAssetsLibrary::assetForURL(const std::string& url, AssetResult result, Failure failure) {
  queue_->async([self = shared_from_this(), url, result = std::move(result), failure = std::move(failure)] {
    Error error;
    auto m = self->load(error);
    if (!m) {
      if (failure) failure(error);
      return;
    }
    std::shared_ptr<FolderAsset> found;
    for (const auto& a : m->assets) {
      if (a->url() == url) found = a;
    }
    if (result) result(found);
  });
}

void ALAssetsLibrary::enumerateGroupsWithTypes(std::uint32_t types, GroupBlock block, Failure failure) {
  queue_->async([self = shared_from_this(), types, block = std::move(block), failure = std::move(failure)] {
    Error error;
    auto m = self->load(error);
    if (!m) {
      if (failure) failure(error);
      return;
    }
    for (const auto& g : m->groups) {
      if (g->type() & types) block(g, false);
    }
    block(nullptr, true);
  });
}

}  // namespace platform
