/*
 * Gets the device id from QKDIDQuillo, substituting 24 "f" characters when it answers empty, and
 * hands that id with the app name and token to the AidManager singleton.
 */
#include "tracking/DeviceId/QKDevice.h"

#include "tracking/DeviceId/AidManager.h"
#include "tracking/DeviceId/QKDIDQuillo.h"

std::string QKDevice::qkdid() {
  std::string id = QKDIDQuillo::value();
  return id.empty() ? std::string(24, 'f') : id;
}

void QKDevice::aidAsync(const std::string& appName, const std::string& token,
                        std::weak_ptr<AidProtocolDelegate> delegate) {
  AidManager::instance().requestAid(appName, token, qkdid(), std::move(delegate));
}

std::string QKDevice::aid(const std::string& appName, const std::string& token) {
  return AidManager::instance().value(appName, token, qkdid());
}
