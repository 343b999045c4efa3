/*
 * Sends a push-token record to the gateway as one of two actions, and turns the gateway's answer
 * into success or an error in that action's domain. Both public calls go through `send`, which
 * checks the four fields, builds the parameter dictionary and hands a callback to the RPC client.
 * That callback reads the answer through `answerError`.
 */
#include "shell/QMPushToken.h"

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/text/format.h"
#include "service/RPC/QMRPCClient.h"

namespace {

constexpr platform::LogCategory kLog{"push"};

// The error of an answer, or nothing for a success (see the header).
platform::OptionalError answerError(const char* errorDomain, const XRAPIResponsePtr& response) {
  // This fallback is built first and covers every unreadable case: code -1 with the unknown
  // message.
  const platform::Error unknown{errorDomain, -1, platform::Dict{{kQMPushTokenErrorInfoKey, kQMPushTokenUnknownError}}};
  if (!response) return unknown;
  const platform::Value& json = response->json();
  const platform::Value* errNo = json.isDict() ? json.find("ERRNO") : nullptr;
  // An "ERRNO" that is missing or null means the body carried nothing usable.
  if (!errNo || errNo->isNull()) {
    // No HTTP answer at all: the request's error; else an answer that says nothing.
    if (response->statusCode == 0 && response->error) return response->error;
    return unknown;
  }
  // Any non-zero number is a failure code. For example, "ERRNO" 10001 gives code 10001.
  const std::int64_t code = errNo->intValue();
  if (code == 0) return std::nullopt;
  const platform::Value* msg = json["DATA"].isDict() ? json["DATA"].find("msg") : nullptr;
  // A "msg" that is missing or not text falls back to the unknown message, so "info" is always
  // present.
  const std::string info = msg && msg->isText() ? msg->text() : std::string(kQMPushTokenUnknownError);
  return platform::Error{errorDomain, code, platform::Dict{{kQMPushTokenErrorInfoKey, info}}};
}

}  // namespace

void QMPushToken::uploadDeviceTokenWithHandler(Handler handler) const {
  send("-[QMPushToken(Model) uploadDeviceTokenWithHandler:]", kQMAddDeviceTokenAction, kQMUploadTokenErrorDomain,
       std::move(handler));
}

void QMPushToken::deleteDeviceTokenWithHandler(Handler handler) const {
  send("-[QMPushToken(Model) deleteDeviceTokenWithHandler:]", kQMDelDeviceTokenAction, kQMDeleteTokenErrorDomain,
       std::move(handler));
}

void QMPushToken::send(const char* operation, const char* action, const char* errorDomain, Handler handler) const {
  platform::assertOnMain();
  // All four fields must be set. If one is missing, this logs and returns without calling the
  // handler, so a caller waiting on it never hears back.
  if (!uid || !token || !version || !sid) {
    platform::logWarning(kLog, platform::stringWithFormat("%s QMPushToken content invalid", operation));
    return;
  }
  const platform::Value params =
      platform::Dict{{"uid", *uid}, {"token", *token}, {"version", *version}, {"sid", *sid}};
  QMRPCClient::sharedClient()->invokeAction(
      action, params, QMRPCCallOptions{},
      [errorDomain, handler = std::move(handler)](const XRAPIResponsePtr& response, bool, const platform::Value&) {
        const platform::OptionalError error = answerError(errorDomain, response);
        // Success is exactly the absence of an error. A null handler is allowed.
        if (handler) handler(!error, error);
      });
}
