// The runner base: progress announced on change only, completion with its
// result, a weak delegate.
#include "album/model/Sync/QMRunerBase.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/check.h"

namespace {

// Records every progress value and every completion in the order the runner reports them.
class RunnerRecorder : public QMRunnerDelegate {
 public:
  void qmRunnerProgressUpdated(QMRunerBase&, float progress) override { progress_.push_back(progress); }
  void qmRunnerCompleted(QMRunerBase&, const std::shared_ptr<QMRunerResult>& result) override {
    results_.push_back(result);
  }
  std::vector<float> progress_;
  std::vector<std::shared_ptr<QMRunerResult>> results_;
};

// A runner that completes as it is told.
class ScriptedRunner : public QMRunerBase {
 public:
  // The repeated 0.3 checks that an unchanged value is not announced again.
  void execute() override {
    setProgress(0.3f);
    setProgress(0.3f);
    setProgress(0.6f);
    if (reload) {
      _completeWithSuccess(success, *reload, error);
    } else {
      _completeWithSuccess(success, error);
    }
  }
  bool success = true;
  std::optional<bool> reload;
  platform::OptionalError error;
};

TEST(QMRunerBaseTest, ProgressIsAnnouncedOnChangeAndTheResultCompletesTheRun) {
  const platform::Error failure("QMPicHttpError", 3);
  struct Case {
    bool success;
    std::optional<bool> reload;
    platform::OptionalError error;
    std::vector<float> progress;
    bool dataShouldReload;
  };
  // On success the recorded progress ends at 1.0 from the completion, and on failure it stops at
  // 0.6. Without an explicit reload, dataShouldReload follows success. An explicit reload is taken
  // as given, even true after a failure.
  const Case cases[] = {
      {true, std::nullopt, std::nullopt, {0.3f, 0.6f, 1.0f}, true},
      {true, false, std::nullopt, {0.3f, 0.6f, 1.0f}, false},
      {false, std::nullopt, failure, {0.3f, 0.6f}, false},
      {false, true, failure, {0.3f, 0.6f}, true},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<RunnerRecorder>();
    ScriptedRunner runner;
    runner.setDelegate(recorder);
    runner.success = c.success;
    runner.reload = c.reload;
    runner.error = c.error;
    runner.execute();
    EXPECT_EQ(recorder->progress_, c.progress);
    ASSERT_EQ(recorder->results_.size(), 1u);
    // The delegate must receive the same result object that the runner stores.
    EXPECT_EQ(recorder->results_[0], runner.result());
    EXPECT_EQ(runner.result()->isSuccessed, c.success);
    EXPECT_EQ(runner.result()->dataShouldReload, c.dataShouldReload);
    EXPECT_EQ(runner.result()->error.has_value(), c.error.has_value());
  }
  // resultWith alone leaves dataShouldReload false even for a success.
  auto plain = QMRunerResult::resultWith(true, std::nullopt);
  EXPECT_TRUE(plain->isSuccessed);
  EXPECT_FALSE(plain->dataShouldReload);
}

TEST(QMRunerBaseTest, TheDelegateIsNotKeptAndTheBaseRunIsAProgrammingError) {
  ScriptedRunner runner;
  {
    auto recorder = std::make_shared<RunnerRecorder>();
    runner.setDelegate(recorder);
  }
  runner.execute();  // the delegate is gone: nobody is called
  EXPECT_TRUE(runner.result()->isSuccessed);
  // Without a delegate, completion still stores the result and sets progress to 1.
  EXPECT_EQ(runner.progress(), 1.0f);

  platform::CheckFailureCapture capture;
  QMRunerBase base;
  base.execute();
  // checkFailed reports only when checks are enabled, so the failure count is asserted only then.
  if (platform::kChecksEnabled) {
    EXPECT_EQ(capture.failures().size(), 1u);
  }
}

}  // namespace
