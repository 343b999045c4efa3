// MessagingApp: a stand-in of the maker's messaging application, the other
// end of the messaging share kit (share/CVApiSDK), on this machine where no
// other application runs.
//
// Installed (`setInstalled(true)`), it claims its scheme "corvanesso" with
// `Application::registerURLScheme`, so that the application can open its
// URLs; `false` only clears the flag (the application keeps the schemes it
// learnt until its reset), and an uninstalled stand-in reads nothing.
//
// It reads what the application opened for it: `receiveOpenedRequests()`
// takes every URL "corvanesso://api/request?..." that
// `Application::openURL` recorded since the last call, decodes its query
// (pieces "key=value" with percent escapes; pieces that do not decode are
// dropped and counted in `undecodedPieces`), reads the general pasteboard
// (its image, and the bytes of the type "emotionData") and records the
// whole as a `Received`. When the request names its "appId", it answers as
// the real application does: it opens, in the application, the URL
// "<appId>://api/response?errorCode=<n>&type=0" (`Application::deliverURL`,
// the step runs on the main loop) with the code a test set
// (`setAnswerCode`, 0 by default). It answers how many requests it read.
//
// Threads: main thread only. Ownership: `shared()` lives for the process.
// Failure: a URL of another path is skipped; nothing throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/image/image.h"
#include "platform/text/url.h"

namespace platform {

inline constexpr const char* kMessagingAppScheme = "corvanesso";
inline constexpr const char* kMessagingAppSourceApplication = "com.corvane.messenger";

class MessagingApp {
 public:
  struct Received {
    Dict fields;                   // the decoded pairs of the request
    std::size_t undecodedPieces = 0;
    ImagePtr pasteboardImage;      // the pasteboard's image when it was read
    std::optional<Bytes> emotionData;
    std::optional<URL> answer;     // what it answered with, when it did
  };

  static MessagingApp& shared();
  MessagingApp(const MessagingApp&) = delete;
  MessagingApp& operator=(const MessagingApp&) = delete;

  bool isInstalled() const { return installed_; }
  void setInstalled(bool installed);
  void setAnswerCode(int code) { answerCode_ = code; }

  std::size_t receiveOpenedRequests();
  const std::vector<Received>& received() const { return received_; }

  // Not installed, nothing received, code 0; the URLs opened so far are
  // taken as read.
  void reset();

 private:
  MessagingApp() = default;

  bool installed_ = false;
  int answerCode_ = 0;
  std::size_t seen_ = 0;
  std::vector<Received> received_;
};

}  // namespace platform
