/*
 * When installed, reads the URLs the Application recorded as opened and picks those that begin
 * with the request prefix. It decodes each query into fields, snapshots the general pasteboard's
 * image and "emotionData" bytes, and, when an appId is named, delivers a response URL back to the
 * application. `seen_` indexes the opened-URL list so that each URL is read once; `reset` marks
 * all URLs opened so far as read.
 */
#include "platform/outside/messaging_app.h"

#include <string_view>

#include "platform/core/check.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/text/percent_encoding.h"
#include "platform/ui/application.h"

namespace platform {

namespace {

constexpr std::string_view kRequestPrefix = "corvanesso://api/request";

// Splits on '&' and skips empty pieces. A piece with no '=' or that fails to percent-decode is
// counted, not stored. For "appId=cvX&text=a%20b&bad=%E5&piece", two fields are stored and two
// pieces are counted. A repeated key keeps its last value.
void decodeQuery(std::string_view query, MessagingApp::Received& into) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      std::optional<std::string> key, value;
      if (eq != std::string_view::npos) {
        key = percentDecode(piece.substr(0, eq));
        value = percentDecode(piece.substr(eq + 1));
      }
      if (key && value) {
        into.fields[*key] = Value(std::move(*value));
      } else {
        ++into.undecodedPieces;
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

MessagingApp& MessagingApp::shared() {
  static MessagingApp app;
  return app;
}

void MessagingApp::setInstalled(bool installed) {
  assertOnMain();
  installed_ = installed;
  if (installed) Application::shared().registerURLScheme(kMessagingAppScheme);
}

std::size_t MessagingApp::receiveOpenedRequests() {
  assertOnMain();
  const std::vector<URL> opened = Application::shared().openedURLs();
  // A list shorter than the mark means the application's list was cleared, so reading restarts
  // from its start.
  if (seen_ > opened.size()) seen_ = 0;  // the application was reset
  std::size_t count = 0;
  for (; seen_ < opened.size(); ++seen_) {
    const std::string& text = opened[seen_].absoluteString();
    // The mark advances past every URL, even when uninstalled or on another path, so those URLs
    // are never read later.
    if (!installed_ || text.rfind(kRequestPrefix, 0) != 0) continue;
    Received received;
    const auto mark = text.find('?');
    if (mark != std::string::npos) decodeQuery(std::string_view(text).substr(mark + 1), received);
    // The pasteboard is read when the request is processed, not when it was opened.
    received.pasteboardImage = GeneralPasteboard::image();
    received.emotionData = GeneralPasteboard::dataForPasteboardType("emotionData");
    auto appId = received.fields.find("appId");
    if (appId != received.fields.end() && appId->second.isText() && !appId->second.text().empty()) {
      received.answer =
          URL::parse(appId->second.text() + "://api/response?errorCode=" + std::to_string(answerCode_) + "&type=0");
      if (received.answer) Application::shared().deliverURL(*received.answer, kMessagingAppSourceApplication);
    }
    received_.push_back(std::move(received));
    ++count;
  }
  return count;
}

void MessagingApp::reset() {
  installed_ = false;
  answerCode_ = 0;
  received_.clear();
  seen_ = Application::shared().openedURLs().size();
}

}  // namespace platform
