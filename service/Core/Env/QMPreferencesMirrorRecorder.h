// QMPreferencesMirrorRecorder: a test double of the preferences mirror that
// records the calls it receives. Install it with QMPreferencesMirror::install.
//
// Threads: any (one lock).
#pragma once

#include <optional>
#include <vector>

#include "platform/core/guarded.h"
#include "service/Core/Env/QMPreferencesMirror.h"

class QMPreferencesMirrorRecorder : public QMPreferencesMirror {
 public:
  void clearPreferences() override { ++state_.lock()->clearCount; }
  void setLastRefreshSessionTime(std::optional<double> seconds) override {
    state_.lock()->refreshTimes.push_back(seconds);
  }

  int clearCount() const { return state_.lock()->clearCount; }
  std::vector<std::optional<double>> refreshTimes() const { return state_.lock()->refreshTimes; }

 private:
  struct State {
    int clearCount = 0;
    std::vector<std::optional<double>> refreshTimes;
  };
  platform::Guarded<State> state_;
};
