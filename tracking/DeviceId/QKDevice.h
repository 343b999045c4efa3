// QKDevice: the device-id library's entry points.
//
// - `qkdid`: the device id text (QKDIDQuillo.h: 24 Base64 characters, or 40
//   times "0" when opted out), or 24 times "f" when none can be had.
// - `aidAsync`: asks for the aid of an app name (AidManager.h) with the
//   device id; the delegate hears codes 1000 to 1003.
// - `aid`: the same, synchronously (blocks up to 5 seconds).
//
// Threads: any. Failure: see the classes named above.
#pragma once

#include <memory>
#include <string>

#include "tracking/DeviceId/AidRequester.h"

class QKDevice {
 public:
  static std::string qkdid();
  static void aidAsync(const std::string& appName, const std::string& token,
                       std::weak_ptr<AidProtocolDelegate> delegate);
  static std::string aid(const std::string& appName, const std::string& token);
};
