#include "service/Core/Common/PhotoProcess.h"

#include <condition_variable>
#include <mutex>

#include "platform/core/dispatch.h"
#include "platform/foundation/file_system.h"

PhotoProcess& PhotoProcess::sharedInstance() {
  static PhotoProcess instance;
  return instance;
}

PhotoProcess::PhotoProcess() : library_(platform::ALAssetsLibrary::create()) {}

void PhotoProcess::setLibrary(std::shared_ptr<platform::ALAssetsLibrary> library) {
  *library_.lock() = library ? std::move(library) : platform::ALAssetsLibrary::create();
}

std::shared_ptr<platform::FolderAsset> PhotoProcess::getAlAssetFromUrl(const std::string& url,
                                                                       platform::OptionalError* error) {
  if (error) *error = std::nullopt;
  if (url.empty()) return nullptr;
  auto library = this->library();
  if (library->queue()->isCurrent()) {
    if (error) {
      *error = platform::Error(platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryUnknownError,
                               std::string("The photo library cannot be waited for from its own queue."));
    }
    return nullptr;
  }
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::shared_ptr<platform::FolderAsset> asset;
    platform::OptionalError error;
  };
  auto answer = std::make_shared<Answer>();
  auto store = [answer](std::shared_ptr<platform::FolderAsset> asset, platform::OptionalError e) {
    {
      std::lock_guard lock(answer->mu);
      answer->asset = std::move(asset);
      answer->error = std::move(e);
      answer->done = true;
    }
    answer->cv.notify_all();
  };
  library->assetForURL(
      url, [store](std::shared_ptr<platform::FolderAsset> asset) { store(std::move(asset), std::nullopt); },
      [store](const platform::Error& e) { store(nullptr, e); });
  std::unique_lock lock(answer->mu);
  if (!answer->cv.wait_for(lock, std::chrono::duration<double>(kLookupTimeLimit), [&] { return answer->done; })) {
    if (error) {
      *error = platform::Error(platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryUnknownError,
                               std::string("The photo library did not answer in time."));
    }
    return nullptr;
  }
  if (error) *error = answer->error;
  return answer->asset;
}

void PhotoProcess::getAllAlbum(platform::ALAssetsLibrary::GroupBlock groupBlock,
                               std::function<void(const platform::Error&)> failure) {
  platform::DispatchQueue::global().async(
      [library = library(), groupBlock = std::move(groupBlock), failure = std::move(failure)] {
        library->enumerateGroupsWithTypes(platform::ALAssetsGroupAll, groupBlock, failure);
      });
}

void PhotoProcess::getAllPhotoFromAlbum(
    const std::shared_ptr<platform::ALAssetsGroup>& group,
    std::function<void(std::shared_ptr<platform::FolderAsset> asset, bool finished)> block) {
  platform::DispatchQueue::global().async([group, block = std::move(block)] {
    group->enumerateAssetsUsingBlock([block](std::shared_ptr<platform::FolderAsset> asset, std::int64_t index) {
      block(std::move(asset), index < 0);
    });
  });
}

std::string PhotoProcess::getFileUrl(const std::shared_ptr<platform::ALAsset>& asset) {
  auto representation = asset ? asset->defaultRepresentation() : nullptr;
  return representation ? representation->url() : std::string();
}

std::size_t PhotoProcess::getBytes(const std::shared_ptr<platform::ALAsset>& asset, std::uint8_t* buffer,
                                   std::int64_t offset, std::size_t length, platform::OptionalError* error) {
  auto representation = asset ? asset->defaultRepresentation() : nullptr;
  if (!representation || !buffer) return 0;
  return representation->getBytes(buffer, offset, length, error);
}

FileProcess& FileProcess::sharedFileProcess() {
  static FileProcess instance;
  return instance;
}

std::optional<platform::Bytes> FileProcess::dataOfURL(const std::string& url, std::uint64_t length,
                                                      std::uint64_t offset) {
  if (url.empty()) return std::nullopt;
  const std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
  auto& fs = platform::fileSystem();
  auto info = fs.info(path);
  if (!info || static_cast<std::uint64_t>(info->size) < offset) return std::nullopt;
  auto file = fs.openForReading(path);
  if (!file) return std::nullopt;
  platform::Bytes data(static_cast<std::size_t>(std::min<std::uint64_t>(length, info->size - offset)));
  std::size_t done = 0;
  while (done < data.size()) {
    auto n = file->read(static_cast<std::int64_t>(offset + done), data.data() + done, data.size() - done);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    done += *n;
  }
  data.resize(done);
  return data;
}
