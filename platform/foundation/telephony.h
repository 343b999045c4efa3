// TelephonyNetworkInfo: the phone's cellular facts: the carrier of the SIM
// (its name and ISO country code, "cn") and the radio access technology the
// phone is using.
//
// Radio access technologies carry the platform's names
// ("CTRadioAccessTechnologyLTE", "CTRadioAccessTechnologyWCDMA" ...); none
// when no cellular radio is in use. Nothing here watches a modem: the phone
// starts with neither a carrier nor a radio (a device without a SIM), and
// tests or a simulation change them with the setters. A change of the
// technology posts "CTRadioAccessTechnologyDidChangeNotification" (object:
// the info) asynchronously on the main loop; setting the same value posts
// nothing.
//
// Threads: any (guarded). Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kRadioAccessTechnologyDidChangeNotification =
    "CTRadioAccessTechnologyDidChangeNotification";
inline constexpr const char* kRadioAccessTechnologyPrefix = "CTRadioAccessTechnology";

class TelephonyNetworkInfo {
 public:
  static TelephonyNetworkInfo& shared();

  // The SIM provider's carrier name; none without a SIM.
  std::optional<std::string> carrierName() const;
  // The SIM provider's ISO 3166-1 country code, lower case; none without a
  // SIM (or when the provider names none).
  std::optional<std::string> isoCountryCode() const;
  std::optional<std::string> currentRadioAccessTechnology() const;

  // Simulation.
  void setCarrierName(std::optional<std::string> name);
  void setIsoCountryCode(std::optional<std::string> code);
  void setCurrentRadioAccessTechnology(std::optional<std::string> technology);
  // Back to no carrier (and no country) and no radio.
  void reset();

 private:
  TelephonyNetworkInfo();
  TelephonyNetworkInfo(const TelephonyNetworkInfo&) = delete;
  TelephonyNetworkInfo& operator=(const TelephonyNetworkInfo&) = delete;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
