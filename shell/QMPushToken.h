// QMPushToken: the record of a device's push token that the gateway is told
// about, and its two gateway actions (the record's "Model" category):
//   "addDeviceToken" (`uploadDeviceTokenWithHandler`), failures in the error
//   domain "UploadTokenError";
//   "delDeviceToken" (`deleteDeviceTokenWithHandler`), failures in
//   "DeleteTokenError".
// Both send the parameters {"uid", "token", "version", "sid"} of the record
// through the gateway client (service/RPC/QMRPCClient.h) with no options.
//
// The handler hears success only for an answer whose JSON holds "ERRNO" and
// reads 0. A failure's error: for an answer with another "ERRNO", the
// action's domain, that number as code and the user info {"info": the text
// of "msg" in the answer's "DATA", or "未知错误" when there is none}; for a
// request that failed without an answer to read, the transport's error; for
// an answer without JSON or without "ERRNO", the action's domain with code -1
// and {"info": "未知错误"}.
//
// Threads: main thread only; the handler runs on the main thread.
// Ownership: a call in flight holds its handler, not the record.
// Failure: a record with a missing field logs "<operation> QMPushToken
// content invalid", sends nothing and never calls its handler.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/core/error.h"

inline constexpr const char* kQMAddDeviceTokenAction = "addDeviceToken";
inline constexpr const char* kQMDelDeviceTokenAction = "delDeviceToken";
inline constexpr const char* kQMUploadTokenErrorDomain = "UploadTokenError";
inline constexpr const char* kQMDeleteTokenErrorDomain = "DeleteTokenError";
// The user-info key of a failure's message, and the message when the answer has none.
inline constexpr const char* kQMPushTokenErrorInfoKey = "info";
inline constexpr const char* kQMPushTokenUnknownError = "未知错误";

class QMPushToken {
 public:
  using Handler = std::function<void(bool success, const platform::OptionalError& error)>;

  std::optional<std::string> uid;
  std::optional<std::string> token;  // lower-case hexadecimal, two digits a byte
  std::optional<std::string> version;
  std::optional<std::string> sid;

  void uploadDeviceTokenWithHandler(Handler handler) const;
  void deleteDeviceTokenWithHandler(Handler handler) const;

 private:
  void send(const char* operation, const char* action, const char* errorDomain, Handler handler) const;
};
