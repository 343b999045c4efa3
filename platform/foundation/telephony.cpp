/*
 * Keeps the phone's carrier name, country code and radio technology in one guarded record. Getters
 * copy a field under the lock, and setters replace it. Only a radio change posts the change
 * notification, and only when the value differs. `reset` goes through the setters, so clearing a
 * radio that was set posts once.
 */
#include "platform/foundation/telephony.h"

#include <utility>

#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"

namespace platform {

struct TelephonyNetworkInfo::Impl {
  struct Facts {
    std::optional<std::string> carrier;
    std::optional<std::string> country;
    std::optional<std::string> radio;
  };
  Guarded<Facts> facts;
};

TelephonyNetworkInfo::TelephonyNetworkInfo() : impl_(new Impl) {}

TelephonyNetworkInfo& TelephonyNetworkInfo::shared() {
  static TelephonyNetworkInfo* info = new TelephonyNetworkInfo();  // lives for the whole process
  return *info;
}

std::optional<std::string> TelephonyNetworkInfo::carrierName() const { return impl_->facts.lock()->carrier; }

std::optional<std::string> TelephonyNetworkInfo::isoCountryCode() const { return impl_->facts.lock()->country; }

std::optional<std::string> TelephonyNetworkInfo::currentRadioAccessTechnology() const {
  return impl_->facts.lock()->radio;
}

void TelephonyNetworkInfo::setCarrierName(std::optional<std::string> name) {
  impl_->facts.lock()->carrier = std::move(name);
}

void TelephonyNetworkInfo::setIsoCountryCode(std::optional<std::string> code) {
  impl_->facts.lock()->country = std::move(code);
}

void TelephonyNetworkInfo::setCurrentRadioAccessTechnology(std::optional<std::string> technology) {
  const bool changed =
      impl_->facts.with([&](Impl::Facts& f) { return std::exchange(f.radio, technology) != technology; });
  if (changed) NotificationCenter::defaultCenter().postOnMain(kRadioAccessTechnologyDidChangeNotification, this);
}

void TelephonyNetworkInfo::reset() {
  setCarrierName(std::nullopt);
  setIsoCountryCode(std::nullopt);
  setCurrentRadioAccessTechnology(std::nullopt);
}

}  // namespace platform
