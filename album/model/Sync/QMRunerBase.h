// The runner base that the camera-roll scan and the moment fetch share: a
// runner does one run synchronously on the calling thread (`execute`), tells
// its delegate each change of its progress (0 to 1) and completes once with a
// `QMRunerResult` (success, whether the moment data changed, the failure).
//
// `setProgress` announces only a value that differs from the current one.
// `_completeWithSuccess(success, dataShouldReload, error)` sets `result`; on
// success it also sets the progress to 1; then it tells the delegate.
// `_completeWithSuccess(success, error)` takes `dataShouldReload` = success.
//
// Threads: a runner is used by one thread at a time (the moment sync queue);
// its delegate is called on that thread. Ownership: the delegate is held
// weakly (a delegate gone is not called); the runner owns its result.
// Failure: the base's `execute` is a programming error (checked); a runner
// reports failures through its result, never by throwing.
#pragma once

#include <memory>

#include "platform/core/error.h"

class QMRunerResult {
 public:
  bool isSuccessed = false;
  bool dataShouldReload = false;
  platform::OptionalError error;

  // A result with `dataShouldReload` false.
  static std::shared_ptr<QMRunerResult> resultWith(bool success, platform::OptionalError error);
};

class QMRunerBase;

class QMRunnerDelegate {
 public:
  virtual ~QMRunnerDelegate() = default;
  virtual void qmRunnerProgressUpdated(QMRunerBase& runner, float progress) = 0;
  virtual void qmRunnerCompleted(QMRunerBase& /*runner*/, const std::shared_ptr<QMRunerResult>& /*result*/) {}
};

class QMRunerBase {
 public:
  virtual ~QMRunerBase() = default;

  virtual void execute();

  float progress() const { return progress_; }
  void setProgress(float progress);
  std::shared_ptr<QMRunnerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QMRunnerDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<QMRunerResult>& result() const { return result_; }

 protected:
  void _completeWithSuccess(bool success, bool dataShouldReload, platform::OptionalError error);
  void _completeWithSuccess(bool success, platform::OptionalError error);

 private:
  float progress_ = 0;
  std::weak_ptr<QMRunnerDelegate> delegate_;
  std::shared_ptr<QMRunerResult> result_;
};
