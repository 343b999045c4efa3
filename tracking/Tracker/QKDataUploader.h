// QKDataUploader, QKUrlWrapper, VDSecretHelper and QKAES: the upload of the
// usage tracker's packages (QKRecordManager.h) to the collection server's
// "/rest/ur", and the signed URLs of the tracker's own endpoints.
//
// QKDataUploader (a runtime module; pre-start makes its serial queue
// "QKHshaQueue" and sets the window to 4,000 bytes, start takes the
// protocol and the URL wrapper):
//   - `upload`: a batch run on the queue; returns at once. A run takes
//     batches (`nextPackedPackage(window)`) while there are any, and for
//     each: ends when it has no bytes ("Data is nil,automatically exit.") or
//     when the bytes sent in this run plus the batch would pass 65,536;
//     POSTs it (QKHttpHelper kind 1, one part "resources": the 4-byte CRC
//     prefix of QKIntUtils::insertCrc16ToLeft and the batch) to the signed
//     upload URL and measures the round trip. A success (QKApiUtils) doubles
//     a window of at most 2,999, releases the batch's packages, counts its
//     bytes and resets the failure count; no answer counts as a failure of
//     1,000 ms; the third failure in a row ends the run ("Fail.Automatically
//     exit."), leaving the packages. After every exchange the window follows
//     `calPackPackageWindowSize` and both writers' limit becomes three times
//     the window.
//   - `upload(key)`: on the queue, sends the one package under the key; on
//     success releases it. No retry; the window stays.
//   - `calPackPackageWindowSize(window, ms)`: above 1,000 ms 555; 301 to
//     1,000 ms window × 9 / 10 when the window is 551 or more; 101 to 300 ms
//     window × 100 / 75, and up to 100 ms window × 10 / 6, when the window is
//     2,499 or less; otherwise the window unchanged (integer arithmetic).
// Batch and single uploads exclude each other by running on the one serial
// queue; a batch run asked for while one is going does nothing.
//
// QKUrlWrapper (a runtime module; reads the settings, the device and the
// session through the runtime): `wrapUrl(url, version, isDD)` is the URL and
//   "?ak=<app key>&av=<app version>&c=<channel>&v=<version>&s=<signature>
//    &d=<qkdid>&sv=4.2.1&p=<OS name>&t=<seconds>&u="
// and, when asked, "&dd=<debug id>" ("-" without one); "av", "c", "v", "d",
// "p" and "dd" URL-escaped (QKURLUtils), a missing channel empty. The app
// version is the settings', else the device's. The signature is the lower-
// case hex MD5 of (the hex MD5 of app key, channel, app version, OS name,
// "4.2.1", qkdid, seconds and version joined) followed by the app secret;
// with security-SDK support on, the security component's signature of the
// seconds instead (empty without the component). The debug id, made once
// when the session has a long-login nick, is the Base64 of the nick's MD5.
// `signedUploadUrl` and `signedExceptionReportUrl` are version "1.0"
// without "dd"; `signedConfUrl` and `signedTraceConfUrl` "2.0" with "dd".
// Its start makes `signedExceptionReportUrl` of its runtime the exception
// reporter's address (QKExcptionReporter::setSignedUrlSource).
//
// VDSecretHelper: the security component "VDSecretMgr", an optional
// component (platform/core/optional_components.h), used only when its class
// answers "sharedInstance" and the instance answers
// "getTrivexSignWithParm:Api:Version:Ecode:Imei:Imsi:TimeStamp:"; its app key
// ("getAppKeyWithIos") and its signature of the decimal seconds
// ("getSecretParam:"); none without it.
//
// QKAES: AES-128 in ECB mode with PKCS#7 padding under the first 16 bytes
// of the key text's UTF-8 (zero-padded).
//
// Threads: every call from any thread; the uploader's work runs on its
// queue and blocks it for each exchange (10 s at most).
// Ownership: the runtime owns both modules; queued work holds the uploader
// weakly (work for a released uploader is dropped).
// Failure: without a started uploader (no protocol, no URL wrapper) a run
// ends at once; a failed or non-success exchange leaves the packages stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "tracking/Tracker/QKModule.h"

namespace platform {
class Component;
}
class QKProtocol;
class QKPackedPackageResult;
class QKUrlWrapper;
class QKVariables;

class QKDataUploader : public QKRuntimeModule, public std::enable_shared_from_this<QKDataUploader> {
 public:
  static constexpr std::int32_t kInitialWindow = 4000;
  static constexpr std::int64_t kMaxRunBytes = 65536;

  void upload();
  void upload(const std::string& key);
  static std::int32_t calPackPackageWindowSize(std::int32_t window, std::int64_t interval);

  std::int32_t mPackPackageSize() const { return window_.load(); }
  bool mIsUploading() const { return uploading_.load(); }

 protected:
  void onPreStart() override;
  void onStart() override;

 private:
  struct Parts {
    platform::DispatchQueuePtr queue;
    std::shared_ptr<QKProtocol> protocol;
    std::shared_ptr<QKUrlWrapper> urlWrapper;
  };
  void batchRun();
  void singleUpload(const std::string& key);
  // The exchange of one batch; the answer's body, nothing without an answer.
  std::optional<platform::Bytes> send(const QKPackedPackageResult& batch, const std::string& url) const;

  platform::Guarded<Parts> parts_;
  std::atomic<std::int32_t> window_{kInitialWindow};
  std::atomic<bool> uploading_{false};
};

class QKUrlWrapper : public QKRuntimeModule {
 public:
  std::optional<std::string> signedUploadUrl();
  std::optional<std::string> signedExceptionReportUrl();
  std::optional<std::string> signedConfUrl();
  std::optional<std::string> signedTraceConfUrl();
  std::optional<std::string> wrapUrl(const std::string& url, const std::string& version, bool isDD);

  static std::string sign(const std::string& appKey, const std::string& appSecret, const std::string& channel,
                          const std::string& appVersion, const std::string& platformName, const std::string& sdkVersion,
                          const std::string& qkdid, const std::string& v, std::int64_t timestamp);

  std::optional<std::string> mDebugId() const { return *debugId_.lock(); }

 protected:
  // Hands the exception reporter its signed address (this runtime's).
  void onStart() override;

 private:
  // The variables' endpoint, wrapped.
  std::optional<std::string> wrapEndpoint(std::string (QKVariables::*endpoint)() const, const std::string& version,
                                          bool isDD);

  platform::Guarded<std::optional<std::string>> debugId_;
};

class VDSecretHelper {
 public:
  static std::shared_ptr<platform::Component> secretMgr();
  static std::optional<std::string> appKey();
  static std::optional<std::string> sign(std::int64_t seconds);
};

class QKAES {
 public:
  static std::optional<platform::Bytes> AES256EncryptWithKey(const platform::Bytes& data, const std::string& key);
  static std::optional<platform::Bytes> AES256DecryptWithKey(const platform::Bytes& data, const std::string& key);
};
