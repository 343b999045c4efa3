/*
 * Drains the tracker's log cache to the upload URL and runs the one-in-a-hundred AB-test fetch,
 * keeping one uploader per process in a static slot guarded by its own mutex. Work enters through
 * upload or abtest, which queue onto the globals' serial upload queue holding only a weak
 * reference, or through emergencyUpload, which runs on the caller's thread. uploadAction and
 * abtestFetch both test and set the atomic mIsUploading flag under the named lock, so only one of
 * them posts at a time. Each pass of uploadPasses asks the protocol for a batch, posts it, trims
 * the cache on success and feeds the measured round trip into nextUploadWindowSize for the next
 * batch.
 */
#include "tracking/MiniTracker/QKMCUploader.h"

#include <exception>
#include <mutex>

#include "platform/core/named_lock.h"
#include "platform/core/random.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCHttpHelper.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUrlWrapper.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

constexpr const char* kTag = "QKMCUploader";
constexpr int kMaxWindow = 200;

// Process-wide named lock shared by upload actions and the AB-test fetch; being recursive, the
// thread that holds it can lock it again without blocking.
std::recursive_mutex& uploadingLock() { return platform::namedLock("S_UPLOADING_LOCK"); }

// Guards the singleton slot below, so getInstance and clearProcessCache never create and reset it
// at the same time.
std::mutex& creation() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<QKMCUploader>& instance() {
  static std::shared_ptr<QKMCUploader> uploader;
  return uploader;
}

std::string textOf(const std::optional<platform::Bytes>& answer) {
  return answer ? std::string(answer->begin(), answer->end()) : std::string("(null)");
}

}  // namespace

// Creates the uploader on the first call and installs it as the shared QKMCUploaderProtocol in the
// same locked step; later calls return the same pointer until clearProcessCache.
std::shared_ptr<QKMCUploader> QKMCUploader::getInstance() {
  std::lock_guard hold(creation());
  if (!instance()) {
    instance() = std::make_shared<QKMCUploader>();
    QKMCUploaderProtocol::setShared(instance());
  }
  return instance();
}

void QKMCUploader::clearProcessCache() {
  std::lock_guard hold(creation());
  // Uninstalls the shared uploader only when it is this instance, so a double installed meanwhile
  // stays in place.
  if (instance() && QKMCUploaderProtocol::shared() == instance()) QKMCUploaderProtocol::setShared(nullptr);
  instance().reset();
}

void QKMCUploader::upload() {
  // Unlocked early exit; uploadAction repeats the check under the lock, so losing a race here only
  // queues an action that returns at once.
  if (mIsUploading) return;
  QKMCGlobalVariables::getInstance().upLoadDispatchSerialQueue()->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->uploadAction();
  });
}

// Blocks the caller for up to three posts, but returns at once when an upload or AB-test fetch
// already holds the flag.
void QKMCUploader::emergencyUpload() {
  QKMCLogger::d(2, kTag, "emergencyUpload!!");
  uploadAction();
}

void QKMCUploader::uploadAction() {
  if (mIsUploading) return;
  std::lock_guard hold(uploadingLock());
  // The second check, made with the lock held, catches an AB-test fetch, which keeps the flag set
  // after it has released the lock.
  if (mIsUploading) return;
  mIsUploading = true;
  // A std::exception from any pass is logged and skips the remaining passes; the flag is still
  // cleared below and the lock_guard releases the lock.
  try {
    uploadPasses();
  } catch (const std::exception& e) {
    QKMCLogger::e(2, kTag, "upload ended by %@", std::string(e.what()));
  }
  mIsUploading = false;
}

void QKMCUploader::uploadPasses() {
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance();
  for (int pass = 0; pass < kPasses; ++pass) {
    static const std::vector<std::string> none;
    // After the online configuration has synced, an empty list is passed and any event may go;
    // before that only white-listed event ids are taken.
    const std::vector<std::string>& white = globals.mSyncOnlineConfStatus ? none : QKMCProtocol::whiteEventIds();
    // Read once, so the batch, the log line and the next-window calculation all use the same size.
    const int window = mUploadLogNumber;
    const std::shared_ptr<QKMCProtocolResult> result = mUploadProtocol.nextUploadData(window, white);
    // A pass with no batch or no streams posts nothing and leaves the window as it is; eight logs
    // in three streams thus end at 80 after two posts, not 160.
    if (!result) continue;
    const std::map<std::string, platform::Bytes> streams = result->mStreamsDataDict.get();
    if (streams.empty()) continue;
    platform::Dict data;
    for (const auto& [name, bytes] : streams) data[name] = platform::Value(bytes);

    const auto url = QKMCUrlWrapper::signUploadUrl(globals.mUploadUrl.get(), {}, data);
    const std::int64_t t0 = QKMCUtils::millseconds();
    const std::optional<platform::Bytes> answer = QKMCHttpHelper::post(1, url, data);
    const std::int64_t t1 = QKMCUtils::millseconds();
    if (QKMCLogger::isDev()) {
      QKMCLogger::d(2, kTag, "uploadlognum:%d  upload response:(%lld)%@", window, static_cast<long long>(t1 - t0),
                    textOf(answer));
    } else if (QKMCLogger::isDebug()) {
      QKMCLogger::d(1, kTag, "upload response:%@", textOf(answer));
    }

    // Only a success answer removes logs, and only the keys this batch carried; after any failure
    // they stay cached for a later pass or action.
    if (answer && QKMCUtils::isSuccessResponse(*answer)) {
      const auto cache = QKMCLogCacheManager::getInstance();
      cache->removeLogs(result->mUploadKeys.get());
      cache->saveCache2File();
      QKMCLogger::d(2, kTag, "upload success,remove logs from cache,and then save to file!");
      if (!globals.mIsOldDevice && result->mHasPageEvent) {
        globals.mIsOldDevice = true;
        auto& defaults = platform::UserDefaults::standard();
        defaults.setBool(kQKMCOldDeviceKey, true);
        defaults.synchronize();
      }
    }
    // Adjusted after every post, failed or not: three failing posts of 700 ms each take the window
    // from 20 to 18, 16 and 14.
    mUploadLogNumber = nextUploadWindowSize(window, t1 - t0);
  }
}

// Examples: 20 at 500 ms gives 40; 150 at 300 ms gives 300, capped to 200; 11 at 700 ms gives
// 11*9/10 = 9; 20 at 2001 ms gives 10; 8 at 3000 ms gives 4; 4 at 3000 ms stays 4.
int QKMCUploader::nextUploadWindowSize(int window, std::int64_t responseMillis) {
  int next = window;
  if (responseMillis <= 500) {
    if (window < kMaxWindow) next = window * 2;
  } else if (responseMillis <= 1000) {
    if (window > 10) next = window * 9 / 10;
  } else if (responseMillis <= 2000) {
    if (window > 10) next = window * 7 / 10;
  } else if (window > 10) {
    next = 10;
  } else if (window >= 5) {
    next = window / 2;
  }
  if (next > kMaxWindow) next = kMaxWindow;
  // A window of 0 at 700 ms is left at 0 above and becomes 1 here.
  if (next == 0) next = 1;
  QKMCLogger::d(2, kTag, "The upload window size changed from %d to %d,consume time(%lld)", window, next,
                static_cast<long long>(responseMillis));
  return next;
}

void QKMCUploader::abtest() {
  // Fetches only when the draw leaves remainder 1 modulo 100: 301 fetches, 102 does not.
  if (QKMCUtils::nextInt() % 100 != 1) return;
  QKMCLogger::d(2, kTag, "start to process abtest!");
  QKMCGlobalVariables::getInstance().upLoadDispatchSerialQueue()->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->abtestFetch();
  });
}

void QKMCUploader::abtestFetch() {
  {
    std::lock_guard hold(uploadingLock());
    if (mIsUploading) return;
    mIsUploading = true;
  }
  try {
    const std::string logId = uuid();
    const auto url =
        QKMCUrlWrapper::signAbtestUrl(QKMCGlobalVariables::getInstance().mAbtestUrl.get(), {{"logid", logId}}, {});
    QKMCLogger::d(2, kTag, "post abtestUrl(%@) logid(%@)", url.value_or("(null)"), logId);
    const std::optional<platform::Bytes> answer = QKMCHttpHelper::post(2, url, {});
    const std::optional<platform::Value> json =
        answer ? platform::JSONSerialization::JSONObjectWithData(*answer) : std::nullopt;
    // Only a JSON object whose "success" is the text "success" counts; any other answer adds no
    // record.
    if (json && json->isDict() && (*json)["success"].isText() && (*json)["success"].text() == "success") {
      const platform::Value& t = (*json)["t"];
      // A numeric "t" in the answer becomes the record time and marks it as server time; otherwise
      // the local clock in milliseconds is used.
      const bool server = t.isNumber();
      const std::optional<platform::Dict> record =
          abtestLog(logId, server ? t.intValue() : QKMCUtils::millseconds(), server);
      if (record) {
        QKMCLogger::d(2, kTag, "add abtestLog(%@) to logcache", QKMCUtils::getDictDescribe(*record).value_or(""));
        QKMCLogCacheManager::getInstance()->addLog(*record);
      }
    }
  } catch (const std::exception& e) {
    QKMCLogger::e(2, kTag, "abtest ended by %@", std::string(e.what()));
  }
  std::lock_guard hold(uploadingLock());
  mIsUploading = false;
}

std::optional<platform::Dict> QKMCUploader::abtestLog(const std::string& logId, std::int64_t timeStamp,
                                                      bool isServerTimeStamp) {
  if (logId.empty()) return std::nullopt;
  platform::Dict record{{"PAGE", "ABTest"},
                        {"EVENTID", "6677"},
                        {"ARG1", logId},
                        {"RECORD_TIMESTAMP", std::to_string(timeStamp)},
                        {kQKMCAbtestKey, "1"}};
  // ARG2 "l" is set only for a local timestamp; with a server timestamp ARG2 stays unset.
  if (!isServerTimeStamp) record["ARG2"] = "l";
  return record;
}

std::string QKMCUploader::uuid() { return platform::Random::UUIDString(); }

void QKMCUploader::clearDelayLogFileKeys() { mUploadProtocol.clearDelayLogFileKeys(); }

void QKMCUploader::removeDelayLogFileKeys(const std::vector<std::string>& keys) {
  mUploadProtocol.removeDelayLogFileKeys(keys);
}
