// The service object and the folder listing through the listing cache.
#include "transfer/Services/QMFileService/QMFileService.h"

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"
#include "platform/db/record.h"
#include "service/RPC/QMRPCClient.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMDownloadManager/QMDownloadManager.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileListPage.h"

using platform::DispatchQueue;
using platform::Value;

namespace {

// The listing cache of a folder not opened for this many seconds is removed by expireCaches.
constexpr std::int64_t kCacheLifetimeSeconds = 2'592'000;  // 30 days
// The stamp of a folder whose first page is not stored.
const std::string kNoStamp = "0";

Value resultValue(const std::shared_ptr<QMFetchResult>& result) { return Value::object(result); }

// The outcome of a listing on the main queue: to the kept completion, or,
// with none, as the folder-updated notification.
XRAPICompletion deliveryTo(XRAPICompletion kept, std::string path) {
  // The outcome always reaches the main queue, whatever thread the response arrives on.
  return [kept = std::move(kept), path = std::move(path)](const XRAPIResponsePtr& response, bool success,
                                                          const Value& result) {
    DispatchQueue::main().async([kept, path, response, success, result] {
      if (kept) {
        kept(response, success, result);
        return;
      }
      // Without a kept completion the path is always posted, and the result only when it holds a
      // fetch result, so a failure posts just the path.
      Value info{{QMFileServiceFetchPathKey, path}};
      if (result.object<QMFetchResult>()) info[QMFileServiceFetchResultKey] = result;
      platform::NotificationCenter::defaultCenter().post(QMFileServiceFolderUpdatedNotification, nullptr, info);
    });
  };
}

}  // namespace

std::shared_ptr<QMFileService> QMFileService::sharedService() {
  static const std::shared_ptr<QMFileService> shared = create();
  return shared;
}

std::shared_ptr<QMFileService> QMFileService::create() {
  std::shared_ptr<QMFileService> service(new QMFileService());
  // Expired listings are removed once, when the service is made, before any listing reads the
  // cache.
  service->expireCaches();
  return service;
}

QMFileService::QMFileService() : queue_(DispatchQueue::serial("com.plimbo.fileService")) {}

QMFileService::~QMFileService() = default;

void QMFileService::fetchExtraInfoToCacheWithParentPath(const std::string& path) {
  // The download tasks under the server folder are read once and kept in the cache's folder map
  // until the matching release.
  extraInfoCache_.retainDownloadTasks(QMDownloadManager::tasksFromServerDirectoryPath(path),
                                      CommonUtil::getKeyWithPath(path));
}

void QMFileService::releaseExtraInfoFromCacheWithParentPath(const std::string& path) {
  extraInfoCache_.releaseDownloadTasksWithFolderPathHash(CommonUtil::getKeyWithPath(path));
}

void QMFileService::expireCaches() {
  // The cutoff is now minus 30 days in seconds; at now = 3,000,000 it is 408,000.
  const Value limit = static_cast<long long>(platform::Clock::now()) - kCacheLifetimeSeconds;
  // Both deletes run in one transaction, files first, because their folders are chosen from the
  // QMFileCacheInfo rows that the second delete removes.
  QMFile::inTransaction([&](platform::SQLiteDatabase&, bool&) {
    QMFile::executeUpdate(
        "DELETE FROM $T WHERE parentPathHash IN (SELECT pathHash FROM QMFileCacheInfo WHERE lastAccessDate < ?)",
        {limit});
    QMFileCacheInfo::executeUpdate("DELETE FROM $T WHERE lastAccessDate < ?", {limit});
  });
}

// ---------------------------------------------------------------- listing

void QMFileService::fetchFilesWithPath(const std::string& path, QMFetchRange range, XRAPICompletion completion) {
  // Counted from the call: a listing still waiting for the queue is in flight too.
  ++listingsInFlight_;
  // The listing itself runs on the serial queue, so listings never read and write the database at
  // the same time.
  queue_->async(platform::bindWeak(platform::weakFrom(this), &QMFileService::listOnQueue, path, range,
                                   std::move(completion)));
}

void QMFileService::listOnQueue(const std::string& path, QMFetchRange range, XRAPICompletion completion) {
  platform::assertOnQueue(*queue_);
  const std::string key = CommonUtil::getKeyWithPath(path);
  auto cached = QMFile::fetchFilesFromDBWithParentPathHash(key, range);
  auto info = QMFileCacheInfo::cacheInfoWithPath(path, key);
  // Reading the folder also marks it as accessed, which keeps it from expiry.
  info->lastAccessDate = static_cast<std::int64_t>(platform::Clock::now());
  info->save();

  // The cache answers when it has rows for the range or the folder is fully cached, even if empty.
  // A cached page at offset 20 is answered locally and the counter drops at once, while a cached
  // first page is answered and then still checked with the server.
  const bool cacheAnswers = cached->resultHasEntries() || info->hasFullCached;
  const bool askServer = !cacheAnswers || range.offset == 0;
  if (!askServer) --listingsInFlight_;
  if (cacheAnswers && completion) {
    DispatchQueue::main().async([completion, cached] { completion(nullptr, true, resultValue(cached)); });
    completion = nullptr;  // spent: a later outcome of this request is announced instead
  }
  if (!askServer) return;

  // The page is stored only into the database it was asked for (not into the
  // next user's, after a sign-in in between).
  fetchFilesFromRemoteWithPath(path, cacheAnswers ? info->cacheStamp : kNoStamp, range,
                               platform::bindWeak(platform::weakFrom(this), &QMFileService::didFetchPage, path,
                                                  platform::RecordStore::shared().path(), std::move(completion)));
}

void QMFileService::didFetchPage(const std::string& path, const std::string& database, const XRAPICompletion& kept,
                                 const XRAPIResponsePtr& response, bool success, const Value& data) {
  auto page = data.object<QMFileListPage>();
  // A failure reaches only a kept completion; with none, nothing is announced, though the counter
  // still drops.
  if (!success || !page) {
    --listingsInFlight_;
    if (kept) kept(response, false, Value());
    return;
  }
  // The page is applied back on the serial queue, and deliveryTo brings its outcome to the main
  // queue.
  queue_->async(platform::bindWeak(platform::weakFrom(this), &QMFileService::applyPage, page, database,
                                   deliveryTo(kept, path)));
}

void QMFileService::applyPage(const std::shared_ptr<QMFileListPage>& page, const std::string& database,
                              const XRAPICompletion& outcome) {
  // A page is dropped when the record store now points at another database, but the listing is
  // counted down either way.
  if (platform::RecordStore::shared().path() == database) syncOnQueue(page, outcome);
  --listingsInFlight_;
}

XRAPIRequestItemPtr QMFileService::fetchFilesFromRemoteWithPath(const std::string& path, const std::string& cacheStamp,
                                                                QMFetchRange range, XRAPICompletion completion) {
  auto page = std::make_shared<QMFileListPage>();
  page->path = path;
  page->requestTimestamp = cacheStamp;
  page->range = range;
  // The stamp sent as modiTime lets the server answer status "0" when the folder is unchanged; an
  // empty path is sent empty rather than encoded.
  const Value params{{"orderType", "3"},
                     {"limitOffset", std::to_string(range.offset)},
                     {"limitNum", std::to_string(range.limit)},
                     {"path", path.empty() ? std::string() : CommonUtil::encBase64Str(path)},
                     {"modiTime", cacheStamp}};
  QMRPCCallOptions options;
  options.request.parser = std::make_shared<QMFileListPageParser>(page);
  options.request.typeClass = &QMFileListPage::modelClass();
  // The response cap follows the requested row count, so a larger page may carry a larger answer.
  options.request.maximumResponseLength = QMFileListPage::maximumAnswerLength(range.limit);
  options.combine = false;  // every listing request is sent, also while another is in flight
  return QMRPCClient::sharedClient()->invokeAction("getFileListWithSorting", params, options, std::move(completion));
}

void QMFileService::syncDBWithRemoteFiles(std::shared_ptr<QMFileListPage> page, XRAPICompletion completion) {
  if (!page) return;
  queue_->async(platform::bindWeak(platform::weakFrom(this), &QMFileService::syncOnQueue, std::move(page),
                                   std::move(completion)));
}

void QMFileService::syncOnQueue(const std::shared_ptr<QMFileListPage>& page, const XRAPICompletion& completion) {
  platform::assertOnQueue(*queue_);
  const std::string key = CommonUtil::getKeyWithPath(page->path);
  auto info = QMFileCacheInfo::cacheInfoWithPath(page->path, key);
  // With no stamp sent, the page is fresh content rather than a check of a cached first page.
  const bool zeroRequest = page->requestTimestamp == kNoStamp;
  // Either the server reports the sent stamp as current, or the stamp it returns equals the stored
  // one.
  const bool unchanged = page->cacheMatched || page->responseTimestamp == info->cacheStamp;
  const std::uint64_t offset = page->range.offset;
  auto answer = [&completion](const XRAPIResponsePtr& response, bool success, const Value& data) {
    if (completion) completion(response, success, data);
  };

  // A fresh first page replaces the folder: old rows are deleted and new rows and stamp written in
  // one transaction, so a failure leaves the old listing whole.
  if (zeroRequest && offset == 0) {
    QMFile::inTransaction([&](platform::SQLiteDatabase&, bool&) {
      cleanOnQueue(key);
      saveFiles(page->fileList, 0);
      info->cacheStamp = page->responseTimestamp;
      info->save();
    });
    answer(nullptr, true, resultValue(page->fetchResult()));
  } else if (zeroRequest && unchanged) {
    QMFile::inTransaction([&](platform::SQLiteDatabase&, bool&) {
      saveFiles(page->fileList, offset);
      if (page->isVorl()) {
        info->hasFullCached = true;
        info->save();
      }
    });
    answer(nullptr, true, resultValue(page->fetchResult()));
  } else if (zeroRequest) {
    auto response = std::make_shared<XRAPIResponse>();
    response->error = platform::Error(QMFileListErrorDomain, QMFileListLocalCacheIsDirtyError,
                                      std::string("the folder changed while its pages were read"));
    answer(response, false, Value());
  } else if (!unchanged) {
    // The folder changed since the cached first page: refill it; the caller's
    // completion was spent on the cached answer, so the outcome is announced.
    cleanOnQueue(key);
    ++listingsInFlight_;  // a listing of its own, counted as a call counts it
    // Refetches from the start through the end of this page, so offset 40 with limit 20 asks for
    // rows 0 to 59; the folder was just cleared, so listOnQueue asks the server with no stamp.
    listOnQueue(page->path, {0, offset + page->range.limit}, completion);
  }
  // A stamp sent and matched: the cached answer already given stands.
}

void QMFileService::cleanFilesWithPath(const std::string& path) {
  cleanFilesWithParentPathHash(CommonUtil::getKeyWithPath(path));
}

void QMFileService::cleanFilesWithParentPathHash(const std::string& parentPathHash) {
  queue_->sync([&] { cleanOnQueue(parentPathHash); });
}

// On the service's queue, or inside a transaction that its work started.
void QMFileService::cleanOnQueue(const std::string& parentPathHash) {
  // Resetting the stamp to kNoStamp makes the next listing of this folder ask the server without a
  // stamp.
  auto info = QMFileCacheInfo::findOrCreateByPrimaryKey(parentPathHash);
  info->hasFullCached = false;
  info->cachedCount = 0;
  info->cacheStamp = kNoStamp;
  info->save();
  QMFile::executeUpdate("DELETE FROM $T WHERE parentPathHash = ?", {parentPathHash});
}

void QMFileService::saveFiles(const std::vector<std::shared_ptr<QMFile>>& files, std::uint64_t offset) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    // serverOrder is the entry's absolute position, so a page at offset 40 numbers its entries 40,
    // 41 and onward.
    files[i]->serverOrder = static_cast<std::int64_t>(offset + i);
    files[i]->save();  // a row already present is skipped
  }
}
