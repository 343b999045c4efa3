// QMPreferencesMirrorRecorder: a test double of the preferences mirror that
// records the calls it receives. Install it with QMPreferencesMirror::install.
//
// Threads: any (one lock).
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "service/Core/Env/QMPreferencesMirror.h"

class QMPreferencesMirrorRecorder : public QMPreferencesMirror {
 public:
  void clearPreferences() override {
    std::lock_guard lock(mu_);
    ++clearCount_;
  }
  void setLastRefreshSessionTime(std::optional<double> seconds) override {
    std::lock_guard lock(mu_);
    refreshTimes_.push_back(seconds);
  }

  int clearCount() const {
    std::lock_guard lock(mu_);
    return clearCount_;
  }
  std::vector<std::optional<double>> refreshTimes() const {
    std::lock_guard lock(mu_);
    return refreshTimes_;
  }

 private:
  mutable std::mutex mu_;
  int clearCount_ = 0;
  std::vector<std::optional<double>> refreshTimes_;
};
