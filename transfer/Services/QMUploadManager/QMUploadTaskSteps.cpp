// The three steps of an upload task: the hash, the storage upload with its
// checksum check, and the commit (see QMUploadTask.h).
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/core/url_error.h"
#include "platform/db/sqlite_database.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/input_stream.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"
#include "transfer/Tessel/RZALAssetRepresentationInputStream.h"

using platform::Value;

namespace {

// A local error that says why: its description, and the file's path and errno
// when a file error lies beneath it.
platform::Error localError(std::int64_t code, const std::string& why, const platform::OptionalError& cause = {}) {
  // The description starts as the reason alone. With a cause it becomes "why: cause description",
  // and the cause's file path and underlying error code are copied over when present, so a log
  // shows which file failed and with which errno.
  platform::Dict info{{platform::kLocalizedDescriptionKey, Value(why)}};
  if (cause) {
    info[platform::kLocalizedDescriptionKey] = Value(why + ": " + cause->localizedDescription());
    for (const char* key : {"NSFilePath", "NSUnderlyingErrorCode"}) {
      if (const Value* v = cause->userInfo.find(key)) info[key] = *v;
    }
  }
  return platform::Error(QMUploadTaskLocalErrorDomain, code, Value(std::move(info)));
}

// An absent text becomes empty, so it never equals a non-empty remote digest.
std::string upper(const std::optional<std::string>& text) { return text ? platform::uppercaseString(*text) : ""; }

void track(unsigned long event, platform::Dict properties) {
  // Nothing is tracked when there is no analytics instance.
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event, std::move(properties));
}

// The answer of an asynchronous step, waited for by the synchronous forms.
// The step's completion always comes (the storage and gateway clients answer
// every call, with an error on cancellation or a transport failure); a
// completion released unanswered (its client went away) counts as cancelled,
// so the wait always ends.
struct StepAnswer {
  std::mutex mu;
  std::condition_variable cv;
  // done makes finish take effect only once. The first answer wins, and later ones are dropped,
  // such as the guard's cancellation after a real answer.
  bool done = false;
  bool success = false;
  platform::OptionalError error;

  void finish(bool ok, const platform::OptionalError& e) {
    std::lock_guard lock(mu);
    if (done) return;
    done = true;
    success = ok;
    error = e;
    cv.notify_all();
  }
};

class ReleaseGuard {
 public:
  explicit ReleaseGuard(std::shared_ptr<StepAnswer> answer) : answer_(std::move(answer)) {}
  ReleaseGuard(const ReleaseGuard&) = delete;
  ReleaseGuard& operator=(const ReleaseGuard&) = delete;
  // Runs when the last copy of the completion is destroyed. After a real answer it changes nothing
  // because done is already set; otherwise it answers "cancelled" so the waiter wakes.
  ~ReleaseGuard() { answer_->finish(false, platform::Error(platform::kURLErrorDomain, platform::kURLErrorCancelled)); }

 private:
  std::shared_ptr<StepAnswer> answer_;
};

bool waitForStep(const std::function<void(QMUploadTask::Completion)>& start, platform::OptionalError* error) {
  auto answer = std::make_shared<StepAnswer>();
  {
    auto guard = std::make_shared<ReleaseGuard>(answer);
    start([answer, guard](bool ok, const platform::OptionalError& e) { answer->finish(ok, e); });
  }
  std::unique_lock lock(answer->mu);
  // The predicate also covers an answer given before the wait begins, including one given inside
  // start itself, and spurious wakeups.
  answer->cv.wait(lock, [&] { return answer->done; });
  // On success the caller's error is cleared rather than left holding an older value.
  if (error) *error = answer->success ? std::nullopt : answer->error;
  return answer->success;
}

}  // namespace

bool QMUploadTask::calcMD5AndGCIDWithError(platform::OptionalError* error) {
  auto fail = [error](std::int64_t code, const std::string& why, const platform::OptionalError& cause = {}) {
    if (error) *error = localError(code, why, cause);
    return false;
  };
  // Used only in messages; an absent localPath shows as empty.
  const std::string where = localPath.value_or("");
  std::shared_ptr<platform::InputStream> stream;
  std::shared_ptr<platform::ALAsset> content;
  // A photo-library task streams the asset's default representation and a file task streams the
  // file. A task that is neither fails before anything is read.
  if (isAssetTask()) {
    content = asset();
    if (!content) return fail(QMUploadTaskErrorNoStream, "the photo is no longer in the library: " + where);
    stream = std::make_shared<RZALAssetRepresentationInputStream>(content->defaultRepresentation());
  } else if (isFileTask()) {
    auto file = localFilePath();
    if (!file) return fail(QMUploadTaskErrorNoStream, "not a file URL: " + where);
    stream = platform::InputStream::withFileAtPath(*file);
  } else {
    return fail(QMUploadTaskErrorNoContent, "neither a photo nor a file: " + where);
  }
  if (!stream) return fail(QMUploadTaskErrorNoStream, "cannot be opened: " + where);
  platform::OptionalError readError;
  auto digests = HttpTesselClient::calcMD5AndGCID(*stream, &readError);
  // A read that failed half-way would give digests of part of the content:
  // none are stored then.
  if (!digests) return fail(QMUploadTaskErrorNoDigest, "the content cannot be read", readError);
  // Both digests are upper-cased and stored before the checks below, so even a failing empty
  // result replaces older values of gcid and md5.
  const std::string gcidText = platform::uppercaseString((*digests)["gcid"].stringValue());
  const std::string md5Text = platform::uppercaseString((*digests)["md5"].stringValue());
  gcid = gcidText;
  md5 = md5Text;
  // The content id of empty content is the empty text: nothing to upload.
  if (gcidText.empty()) return fail(QMUploadTaskErrorEmptyContent, "an empty file is not uploaded: " + where);
  if (md5Text.empty()) return fail(QMUploadTaskErrorNoDigest, "the content gave no digest: " + where);
  if (isAssetTask() && !content) return fail(QMUploadTaskErrorNoDigest, "the photo left the library: " + where);
  if (error) *error = std::nullopt;
  return true;
}

std::optional<std::int64_t> QMUploadTask::fetchLastModifyDate() {
  // An asset task uses the asset's date in whole seconds, and any other task uses the file's
  // modification time from stat. Every failure answers nullopt, which the checksum step reports as
  // missing content.
  if (isAssetTask()) {
    auto content = asset();
    if (!content) return std::nullopt;
    auto date = content->date();
    if (!date) return std::nullopt;
    return static_cast<std::int64_t>(date->seconds);
  }
  auto file = localFilePath();
  if (!file) return std::nullopt;
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

void QMUploadTask::uploadFileToTesselWithTesselClient(const HttpTesselClient::Ptr& client, Completion completion) {
  // self keeps the task alive until the client answers, because the callbacks outlive this call.
  auto self = std::static_pointer_cast<QMUploadTask>(shared_from_this());
  // A finished upload is not reported directly: it goes through the checksum step, which decides
  // the final answer and saves the task.
  auto done = [self, completion](const std::optional<TesselTransaction>& transaction) {
    self->checksumWithTesselTransaction(transaction, completion);
  };
  auto failed = [completion](const platform::Error& e) { completion(false, e); };
  if (isAssetTask()) {
    auto content = asset();
    if (!content) {
      completion(false, localError(QMUploadTaskErrorNoContent,
                                   "the photo is no longer in the library: " + localPath.value_or("")));
      return;
    }
    client->uploadFileWithAsset(content, std::move(done), std::move(failed));
    return;
  }
  const std::string file = localFilePath().value_or("");
  // A file gone since it was hashed (a sign-out empties the caches that hold
  // the files taken in) is dropped as a photo that left the library is; sent
  // for again and again, it would use up the attempts and pause the engine.
  platform::OptionalError missing;
  // Only a missing file (ENOENT) stops here. Any other failure to get the file's info falls
  // through, and the upload itself reports the problem.
  if (!platform::fileSystem().info(file, &missing) && platform::fileErrorNumber(missing) == ENOENT) {
    completion(false, platform::Error(QMUploadTaskLocalErrorDomain, QMUploadTaskErrorNoContent,
                                      "the content is gone since its hash: " + missing->localizedDescription()));
    return;
  }
  // The remote name is the last path component of fileName. The digests are sent lower-cased,
  // while the task keeps them upper-cased.
  const std::string name = platform::lastPathComponent(fileName.value_or(""));
  client->uploadFileWithPath(file, name, platform::lowercaseString(gcid.value_or("")),
                             platform::lowercaseString(md5.value_or("")), std::move(done), std::move(failed));
}

void QMUploadTask::checksumWithTesselTransaction(const std::optional<TesselTransaction>& transaction,
                                                 Completion completion) {
  // The date is read first, so content that has vanished fails the step before any field is
  // stored.
  auto date = fetchLastModifyDate();
  if (!date) {
    completion(false, localError(QMUploadTaskErrorNoContent,
                                 "the content's date cannot be read: " + localPath.value_or("")));
    return;
  }
  // An absent transaction counts as one without digests, which ends in the last branch.
  const std::string remoteGcid = transaction ? transaction->gcid : "";
  const std::string remoteMd5 = transaction ? transaction->md5 : "";
  // store dereferences transaction. It is called only where a remote digest is non-empty, and that
  // needs a transaction.
  auto store = [&] {
    lastModifyDate = *date;
    tesselId = transaction->tesselId;
    fileSize = transaction->size;
  };
  // The remote content id is preferred. On a mismatch it is tracked and replaces the local one,
  // and the step still succeeds; the comparison ignores case because both sides are upper-cased.
  if (!remoteGcid.empty()) {
    store();
    if (platform::uppercaseString(remoteGcid) != upper(gcid)) {
      track(QMUploadGcidMismatchEvent, {{"tessel_gcid", Value(platform::uppercaseString(remoteGcid))},
                                        {"local_gcid", Value(upper(gcid))}});
      gcid = platform::uppercaseString(remoteGcid);
    }
    saveAndComplete(completion);
  } else if (!remoteMd5.empty()) {
    if (platform::uppercaseString(remoteMd5) != upper(md5)) {
      completion(false, localError(QMUploadTaskErrorMismatch, "the stored content does not match the local MD5"));
      return;
    }
    store();
    saveAndComplete(completion);
  } else {
    track(QMUploadNoDigestEvent, {{"local_md5", Value(md5.value_or(""))}, {"local_gcid", Value(gcid.value_or(""))}});
    completion(false, localError(QMUploadTaskErrorMismatch, "the storage service gave no digest to compare"));
  }
}

void QMUploadTask::commitToServerWithCompletion(const std::shared_ptr<QMFileService>& fileService,
                                                Completion completion) {
  // Every value the earlier steps stored goes to the server here, so this step depends on the hash
  // and upload steps having filled them in.
  QMAddFileParams params;
  params.path = path();
  params.serverDirectoryPath = serverDirectoryPath;
  params.gcid = gcid;
  params.fileSize = fileSize;
  params.tesselId = tesselId;
  params.fastHash = fastHash;
  params.lastModifyDate = lastModifyDate;
  auto self = std::static_pointer_cast<QMUploadTask>(shared_from_this());
  // The data is read only on success. A failure always reports QMUploadTaskErrorCommitFailed in
  // the remote domain and drops the response's own error.
  fileService->addFile(params, [self, completion](const XRAPIResponsePtr&, bool success, const Value& data) {
    if (!success) {
      completion(false, platform::Error(QMUploadTaskRemoteErrorDomain, QMUploadTaskErrorCommitFailed));
      return;
    }
    // A missing or null photoid keeps whatever photoId the task already had.
    if (const Value* id = data.find("photoid"); id && !id->isNull()) self->photoId = id->stringValue();
    self->saveAndComplete(completion);
  });
}

void QMUploadTask::saveAndComplete(const Completion& completion) {
  platform::OptionalError error;
  if (save(&error)) {
    completion(true, std::nullopt);
  } else {
    // A save that failed without giving an error is still reported, as a generic SQLite error, so
    // a failed completion always carries an error.
    completion(false, error.value_or(platform::Error(platform::kSQLiteErrorDomain, SQLITE_ERROR)));
  }
}

bool QMUploadTask::uploadFileToTesselWithTesselClientSynchronously(const HttpTesselClient::Ptr& client,
                                                                   platform::OptionalError* error) {
  // Blocks the calling thread until the step's completion answers or is dropped (see waitForStep);
  // the commit form below works the same way.
  return waitForStep([&](Completion done) { uploadFileToTesselWithTesselClient(client, std::move(done)); }, error);
}

bool QMUploadTask::commitToServerSynchronouslyWithError(const std::shared_ptr<QMFileService>& fileService,
                                                        platform::OptionalError* error) {
  return waitForStep([&](Completion done) { commitToServerWithCompletion(fileService, std::move(done)); }, error);
}
