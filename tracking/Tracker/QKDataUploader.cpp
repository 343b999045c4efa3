/*
 * Uploads the tracker's stored packages from one serial queue and builds the signed URLs those
 * uploads and other tracker requests use. A batch run copies the protocol and URL wrapper set at
 * start and asks the record manager for a batch sized by the current window. It posts the batch to
 * a freshly signed upload URL, releases it on success and resizes the window from the round trip
 * before asking again. The window and the running flag are atomics; the other parts are guarded
 * and copied once per run.
 */
#include "tracking/Tracker/QKDataUploader.h"

#include "platform/core/optional_components.h"
#include "platform/text/format.h"
#include "service/Utils/AESAdditions.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKHttpHelper.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKProtocol.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

using platform::Bytes;

namespace {

// Sent as "sv" and also part of the signed text, so the server's signature check depends on it.
constexpr const char* kLibraryVersion = "4.2.1";

// Only a text answer counts; a value of any other kind gives nothing.
std::optional<std::string> textIn(const platform::Value& value) {
  return value.isText() ? std::optional<std::string>(value.text()) : std::nullopt;
}

}  // namespace

// The uploader.

void QKDataUploader::onPreStart() {
  // Until pre-start makes the queue, both upload calls return without queuing anything.
  parts_.lock()->queue = platform::DispatchQueue::serial("QKHshaQueue");
  window_.store(kInitialWindow);
}

void QKDataUploader::onStart() {
  auto runtime = mRuntime();
  auto parts = parts_.lock();
  // Without a runtime both stay null, and a later run ends at once.
  parts->protocol = runtime ? runtime->mProtocol() : nullptr;
  parts->urlWrapper = runtime ? runtime->mUrlWrapper() : nullptr;
}

// Bands by round trip in ms, with integer division. Window 2000 at 80 ms gives 2000 × 10 / 6 =
// 3333, and at 200 ms 2000 × 100 / 75 = 2666. Exactly 1000 ms still falls in the 9/10 band, so
// 4000 becomes 3600; only 1001 ms and up resets to 555.
std::int32_t QKDataUploader::calPackPackageWindowSize(std::int32_t window, std::int64_t interval) {
  if (interval > 1000) return 555;
  if (interval > 300) return window >= 551 ? window * 9 / 10 : window;
  if (interval > 100) return window <= 2499 ? window * 100 / 75 : window;
  return window <= 2499 ? window * 10 / 6 : window;
}

void QKDataUploader::upload() {
  const platform::DispatchQueuePtr queue = parts_.lock()->queue;
  // exchange sets the flag and returns its old value, so a call made during a run queues nothing.
  // batchRun clears the flag at its end.
  if (!queue || uploading_.exchange(true)) return;
  // The weak reference drops the work if the uploader is released before it runs.
  queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->batchRun();
  });
}

void QKDataUploader::upload(const std::string& key) {
  const platform::DispatchQueuePtr queue = parts_.lock()->queue;
  if (!queue) return;
  // The key is copied into the work. A single upload ignores the running flag, but the serial
  // queue keeps it from overlapping a batch run.
  queue->async([weak = weak_from_this(), key] {
    if (auto self = weak.lock()) self->singleUpload(key);
  });
}

std::optional<Bytes> QKDataUploader::send(const QKPackedPackageResult& batch, const std::string& url) const {
  return QKHttpHelper::post(1, url, platform::Dict{{"resources", QKIntUtils::insertCrc16ToLeft(batch.mData())}});
}

void QKDataUploader::batchRun() {
  // The parts are copied once under the lock, so the network exchanges below run without holding
  // it and a run keeps the parts it started with.
  const Parts parts = *parts_.lock();
  const std::shared_ptr<QKRecordManager> store = parts.protocol ? parts.protocol->mRecordManager() : nullptr;
  std::shared_ptr<QKPackedPackageResult> batch =
      store && parts.urlWrapper ? store->nextPackedPackage(window_.load()) : nullptr;
  // Only bytes of successful batches count toward the 65,536-byte limit; failed ones do not.
  std::int64_t sent = 0;
  int failures = 0;
  while (batch) {
    const std::int64_t size = static_cast<std::int64_t>(batch->mData().size());
    if (size == 0) {
      QKLogger::i(1, "Upload", "Data is nil,automatically exit.");
      break;
    }
    // The limit is checked before sending. With three batches of about 22,000 bytes already sent,
    // a fourth that would pass 65,536 ends the run and stays stored for the next one.
    if (sent + size > kMaxRunBytes) break;
    const std::int64_t start = QKUtils::millseconds();
    const std::optional<std::string> url = parts.urlWrapper->signedUploadUrl();
    // A missing URL, for instance from an empty upload endpoint, ends the run.
    if (!url) break;
    QKLogger::i(1, "UploadSize", "%d(Byte)[Total:%d(Byte)]", size, sent);
    QKLogger::i(1, "UploadUrl", "%@", *url);
    const std::optional<Bytes> answer = send(*batch, *url);
    // These defaults stand for no answer. 1,000 ms falls in the 9/10 band of the resize, not the
    // 555 reset.
    std::int64_t elapsed = 1000;
    bool failed = true;
    if (answer) {
      QKLogger::i(1, "UploadResponse", "%@", std::string(answer->begin(), answer->end()));
      // The round trip is measured only when an answer came.
      elapsed = QKUtils::millseconds() - start;
      if (QKApiUtils::isSuccessResponse(platform::bytesView(*answer))) {
        failed = false;
        // Doubling comes before the resize by round trip: 555 succeeding in 80 ms becomes 1110,
        // then 1110 × 10 / 6 = 1850. 3700 is above 2,999 and is not doubled, so 500 ms makes it
        // 3330.
        if (window_.load() <= 2999) window_.store(window_.load() * 2);
        // Only a success takes the batch's packages out of the store.
        store->releaseRecordPackage(batch);
        sent += size;
        failures = 0;
      }
    } else {
      QKLogger::i(1, "UploadResponse", "No response.");
    }
    if (failed) {
      // failures counts the earlier failures in a row, so the third one ends the run here, before
      // the window is resized.
      if (failures > 1) {
        QKLogger::i(1, "Upload", "Fail.Automatically exit.");
        break;
      }
      ++failures;
    }
    QKLogger::i(1, "Upload", "Consume:%d(ms)", elapsed);
    // Every exchange that does not end the run resizes the window, a failed one too.
    window_.store(calPackPackageWindowSize(window_.load(), elapsed));
    // The writers' buffer limit follows the window: 12,000 bytes for the initial 4,000.
    parts.protocol->traceBufferSize(window_.load() * 3);
    QKLogger::i(1, "PackPackageWindowSize", "%d(Byte)", window_.load());
    // The next batch is taken with the window just computed.
    batch = store->nextPackedPackage(window_.load());
  }
  // Every break above leads here, so the flag is cleared on each way out of the run.
  uploading_.store(false);
}

void QKDataUploader::singleUpload(const std::string& key) {
  const Parts parts = *parts_.lock();
  const std::shared_ptr<QKRecordManager> store = parts.protocol ? parts.protocol->mRecordManager() : nullptr;
  const std::shared_ptr<QKPackedPackageResult> package = store ? store->package(key) : nullptr;
  // An unknown key or a missing URL wrapper sends nothing.
  if (!package || !parts.urlWrapper) return;
  QKLogger::i(1, "Upload-Key", "%@", key);
  QKLogger::i(1, "UploadSize", "%d(Byte)", package->mData().size());
  const std::optional<std::string> url = parts.urlWrapper->signedUploadUrl();
  if (!url) return;
  QKLogger::i(1, "UploadUrl", "%@", *url);
  const std::optional<Bytes> answer = send(*package, *url);
  if (!answer) {
    QKLogger::i(1, "UploadResponse", "No response.");
    return;
  }
  QKLogger::i(1, "UploadResponse", "%@", std::string(answer->begin(), answer->end()));
  // A single upload leaves the window alone and is not retried. A package without a success answer
  // stays stored.
  if (QKApiUtils::isSuccessResponse(platform::bytesView(*answer))) store->releaseRecordPackage(package);
}

// The URL wrapper.

void QKUrlWrapper::onStart() {
  // The exception reporter signs its address here.
  QKExcptionReporter::setSignedUrlSource([weak = std::weak_ptr<QKRuntime>(mRuntime())]() -> std::optional<std::string> {
    // The weak reference keeps the reporter from holding the runtime alive. Once the runtime or
    // its wrapper is gone, the source gives nothing.
    auto runtime = weak.lock();
    auto wrapper = runtime ? runtime->mUrlWrapper() : nullptr;
    return wrapper ? wrapper->signedExceptionReportUrl() : std::nullopt;
  });
}

std::string QKUrlWrapper::sign(const std::string& appKey, const std::string& appSecret, const std::string& channel,
                               const std::string& appVersion, const std::string& platformName,
                               const std::string& sdkVersion, const std::string& qkdid, const std::string& v,
                               std::int64_t timestamp) {
  // The order differs from the URL's: app key, channel, app version, OS name, library version,
  // qkdid, decimal seconds, version. A missing channel adds nothing, so the signature skips it.
  const std::string joined = appKey + channel + appVersion + platformName + sdkVersion + qkdid +
                             platform::stringWithFormat("%ld", timestamp) + v;
  // A failed inner digest counts as empty text before the secret is appended.
  return QKMd5::md5StrForNSString(QKMd5::md5StrForNSString(joined).value_or("") + appSecret).value_or("");
}

std::optional<std::string> QKUrlWrapper::wrapUrl(const std::string& url, const std::string& version, bool isDD) {
  auto runtime = mRuntime();
  // An empty endpoint gives no URL, which ends an upload run.
  if (!runtime || url.empty()) return std::nullopt;
  const std::shared_ptr<QKSoftConfig> soft = runtime->mSoftConfig();
  const std::shared_ptr<const QKDeviceInfo> device = runtime->mDeviceInfo();
  const std::shared_ptr<QKSession> session = runtime->mSession();
  const std::string appKey = soft->mAppKey().value_or("");
  const std::string appSecret = soft->mAppSecret().value_or("");
  const std::string channel = soft->mChannel().value_or("");
  const std::string appVersion = soft->mAppVersion().value_or(device ? device->mAppVersion.value_or("") : "");
  const std::string platformName = device ? device->mOsName.value_or("") : "";
  const std::string qkdid = device ? device->mQkdid.value_or("") : "";
  {
    // The debug id is made once, from the first non-empty nick. Until then "dd" carries "-", and
    // later nick changes leave it as it is.
    auto debugId = debugId_.lock();
    const std::optional<std::string> nick = session ? session->mLongLoginUsernick() : std::nullopt;
    if (!*debugId && nick && !nick->empty()) {
      *debugId = QKTypeConvert::NSData2Base64(QKMd5::md5ForData(Bytes(nick->begin(), nick->end())).value_or(Bytes{}));
    }
  }
  const std::int64_t seconds = QKUtils::timestamp();
  // With security-SDK support on but no component, the signature is empty.
  const std::string signature =
      soft->mIsSecuritySDKSupport()
          ? VDSecretHelper::sign(seconds).value_or("")
          : sign(appKey, appSecret, channel, appVersion, platformName, kLibraryVersion, qkdid, version, seconds);
  // "ak", "s" and "sv" go in unescaped, and "u" is always empty. The seconds are the same value
  // that was signed.
  std::string out = platform::stringWithFormat(
      "%@?ak=%@&av=%@&c=%@&v=%@&s=%@&d=%@&sv=%@&p=%@&t=%ld&u=%@", url, appKey, QKURLUtils::encodeURL(appVersion),
      QKURLUtils::encodeURL(channel), QKURLUtils::encodeURL(version), signature, QKURLUtils::encodeURL(qkdid),
      kLibraryVersion, QKURLUtils::encodeURL(platformName), seconds, "");
  // The guard taken above was released when its block ended, before mDebugId locks it again.
  if (isDD) out += "&dd=" + QKURLUtils::encodeURL(mDebugId().value_or("-"));
  return out;
}

std::optional<std::string> QKUrlWrapper::wrapEndpoint(std::string (QKVariables::*endpoint)() const,
                                                      const std::string& version, bool isDD) {
  auto runtime = mRuntime();
  // Calls the chosen getter on the runtime's variables; no runtime gives nothing.
  return runtime ? wrapUrl((*runtime->mVariables().*endpoint)(), version, isDD) : std::nullopt;
}

std::optional<std::string> QKUrlWrapper::signedUploadUrl() {
  return wrapEndpoint(&QKVariables::mUploadUrl, "1.0", false);
}
std::optional<std::string> QKUrlWrapper::signedExceptionReportUrl() {
  return wrapEndpoint(&QKVariables::mExceptionRepoterURL, "1.0", false);
}
std::optional<std::string> QKUrlWrapper::signedConfUrl() {
  return wrapEndpoint(&QKVariables::mConfigurationUrl, "2.0", true);
}
std::optional<std::string> QKUrlWrapper::signedTraceConfUrl() {
  return wrapEndpoint(&QKVariables::mTraceConfigurationUrl, "2.0", true);
}

// The security component.

std::shared_ptr<platform::Component> VDSecretHelper::secretMgr() {
  const std::shared_ptr<platform::Component> manager = platform::OptionalComponents::classNamed("VDSecretMgr");
  if (!manager || !manager->respondsTo("sharedInstance")) return nullptr;
  std::shared_ptr<platform::Component> instance = platform::componentIn(manager->perform("sharedInstance"));
  // The signing operation is required even by appKey, which uses another one; an instance without
  // it counts as no component.
  if (!instance || !instance->respondsTo("getTrivexSignWithParm:Api:Version:Ecode:Imei:Imsi:TimeStamp:")) return nullptr;
  return instance;
}

std::optional<std::string> VDSecretHelper::appKey() {
  const std::shared_ptr<platform::Component> manager = secretMgr();
  return manager ? textIn(manager->perform("getAppKeyWithIos")) : std::nullopt;
}

std::optional<std::string> VDSecretHelper::sign(std::int64_t seconds) {
  const std::shared_ptr<platform::Component> manager = secretMgr();
  if (!manager) return std::nullopt;
  // The seconds are passed as one decimal text argument.
  return textIn(manager->perform("getSecretParam:", {platform::Value(platform::stringWithFormat("%ld", seconds))}));
}

// AES.

std::optional<Bytes> QKAES::AES256EncryptWithKey(const Bytes& data, const std::string& key) {
  // The key text's bytes go as they are to the 128-bit ECB routine.
  return AES128ECBEncryptWithKey(data, Bytes(key.begin(), key.end()));
}

std::optional<Bytes> QKAES::AES256DecryptWithKey(const Bytes& data, const std::string& key) {
  return AES128ECBDecryptWithKey(data, Bytes(key.begin(), key.end()));
}
