#include "tracking/Tracker/QKOnlineConf.h"

#include <algorithm>

void QKOnlineConfManager::addConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business) {
  if (business) businesses_.lock()->push_back(business);
}

void QKOnlineConfManager::removeConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business) {
  auto list = businesses_.lock();
  list->erase(std::remove(list->begin(), list->end(), business), list->end());
}

void QKOnlineConfManager::onPreStart() {
  for (const auto& business : mConfBusinessList()) {
    business->setMRuntime(mRuntime());
    business->setMConfManager(shared_from_this());
    business->preStart();
  }
}

void QKOnlineConfManager::onStart() {
  for (const auto& business : mConfBusinessList()) business->start();
}

void QKOnlineConfManager::onSwitchForeground() {
  for (const auto& business : mConfBusinessList()) business->switchForeground();
}

void QKOnlineConfManager::onSwitchBackground() {
  for (const auto& business : mConfBusinessList()) business->switchBackground();
}

void QKOnlineConfManager::onPreStop() {
  for (const auto& business : mConfBusinessList()) business->preStop();
}

void QKOnlineConfManager::onStop() {
  for (const auto& business : mConfBusinessList()) business->stop();
}
