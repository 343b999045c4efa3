#include "service/Core/Common/PhotoProcess.h"

#include <condition_variable>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/file_system.h"

PhotoProcess& PhotoProcess::sharedInstance() {
  static PhotoProcess instance;
  return instance;
}

PhotoProcess::PhotoProcess() : library_(platform::ALAssetsLibrary::create()) {}

void PhotoProcess::setLibrary(std::shared_ptr<platform::ALAssetsLibrary> library) {
  *library_.lock() = library ? std::move(library) : platform::ALAssetsLibrary::create();
}

bool PhotoProcess::waitForLibrary(double limitSeconds,
                                  const std::function<void(std::function<void()> done)>& request) {
  // Blocking on the library's own queue would stop the queue that must deliver the answer, so the
  // wait is refused at once.
  if (library()->queue()->isCurrent()) return false;
  // Wait is shared with the completion and the expiry, so it outlives this call when either of
  // them fires late.
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool expired = false;
    // The flag is set under the mutex and notify runs after the lock is released; the waiter
    // rechecks both flags through its predicate.
    void set(bool Wait::*flag) {
      {
        std::lock_guard lock(mu);
        this->*flag = true;
      }
      cv.notify_all();
    }
  };
  // The limit's firing ends the wait, and so does the clock dropping it
  // unfired (a switch between real and virtual time) or its cancel.
  struct Expiry {
    std::shared_ptr<Wait> wait;
    // Expiry's destructor runs when the last copy of the timer's closure goes away, whatever the
    // reason.
    ~Expiry() { wait->set(&Wait::expired); }
  };
  auto wait = std::make_shared<Wait>();
  // The request runs before the limit is armed, so an answer given synchronously is already
  // recorded and the wait below returns at once.
  request([wait] { wait->set(&Wait::done); });
  // Under a virtual clock on the main thread, the limit is measured in real time with wait_for
  // instead of a clock timer.
  const bool realLimit = platform::Clock::isVirtual() && platform::MainLoop::shared().isMainThread();
  platform::Clock::TimerId timer = 0;
  if (!realLimit) {
    std::shared_ptr<Expiry> expiry(new Expiry{wait});  // no temporary that would expire it at once
    timer = platform::Clock::schedule(limitSeconds, [expiry] {});
  }
  std::unique_lock lock(wait->mu);
  auto ended = [&] { return wait->done || wait->expired; };
  if (realLimit) {
    wait->cv.wait_for(lock, std::chrono::duration<double>(limitSeconds), ended);
  } else {
    wait->cv.wait(lock, ended);
  }
  // done is read under the lock, and when both flags are set, the answer wins.
  const bool done = wait->done;
  // The lock is released before cancel, because cancelling destroys the closure, whose Expiry
  // locks this same mutex and would deadlock.
  lock.unlock();
  if (timer) platform::Clock::cancel(timer);
  return done;
}

std::shared_ptr<platform::FolderAsset> PhotoProcess::getAlAssetFromUrl(const std::string& url,
                                                                       platform::OptionalError* error) {
  // The error is cleared first, so an empty url or a successful lookup reports no error.
  if (error) *error = std::nullopt;
  if (url.empty()) return nullptr;
  auto library = this->library();
  // This is checked here too, so the caller gets its own error message rather than the timeout
  // message.
  if (library->queue()->isCurrent()) {
    if (error) {
      *error = platform::Error(platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryUnknownError,
                               std::string("The photo library cannot be waited for from its own queue."));
    }
    return nullptr;
  }
  struct Answer {
    std::shared_ptr<platform::FolderAsset> asset;
    platform::OptionalError error;
  };
  // Written on the library's queue before `done`, read here after it.
  auto answer = std::make_shared<Answer>();
  // The callbacks hold answer and done by value, so both stay valid if a callback runs after the
  // limit ended the wait.
  const bool answered = waitForLibrary(kLookupTimeLimit, [&](std::function<void()> done) {
    library->assetForURL(
        url,
        [answer, done](std::shared_ptr<platform::FolderAsset> asset) {
          answer->asset = std::move(asset);
          done();
        },
        [answer, done](const platform::Error& e) {
          answer->error = e;
          done();
        });
  });
  if (!answered) {
    if (error) {
      *error = platform::Error(platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryUnknownError,
                               std::string("The photo library did not answer in time."));
    }
    return nullptr;
  }
  // A lookup can end with neither an asset nor an error, and the caller then gets null with no
  // error.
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
    group->enumerateAssetsUsingBlock([block](std::shared_ptr<platform::FolderAsset> asset, std::int64_t, bool*) {
      // The enumeration signals its end with a null asset, which is passed on with finished set.
      const bool finished = !asset;
      block(std::move(asset), finished);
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
  // Without an asset, a representation or a buffer, nothing is read and error is left as it was.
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
  // An offset past the end fails, while an offset equal to the size gives empty data.
  if (!info || static_cast<std::uint64_t>(info->size) < offset) return std::nullopt;
  auto file = fs.openForReading(path);
  if (!file) return std::nullopt;
  // The length is clamped to what follows the offset: size 10, offset 4 and length 100 give 6
  // bytes.
  platform::Bytes data(static_cast<std::size_t>(std::min<std::uint64_t>(length, info->size - offset)));
  std::size_t done = 0;
  while (done < data.size()) {
    auto n = file->read(static_cast<std::int64_t>(offset + done), data.data() + done, data.size() - done);
    // A read error drops the whole range instead of returning part of it.
    if (!n) return std::nullopt;
    // A zero-byte read means the file ended early, so the data is cut to what was read.
    if (*n == 0) break;
    done += *n;
  }
  data.resize(done);
  return data;
}
