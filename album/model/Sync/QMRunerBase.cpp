/*
 * Implements the steps all runners share: building results, announcing progress changes to the
 * weakly held delegate, and completing a run.
 */
#include "album/model/Sync/QMRunerBase.h"

#include "platform/core/check.h"

std::shared_ptr<QMRunerResult> QMRunerResult::resultWith(bool success, platform::OptionalError error) {
  auto result = std::make_shared<QMRunerResult>();
  result->isSuccessed = success;
  result->error = std::move(error);
  return result;
}

void QMRunerBase::execute() {
  if constexpr (platform::kChecksEnabled) platform::checkFailed("QMRunerBase::execute must be overridden");
}

void QMRunerBase::setProgress(float progress) {
  // An equal value returns early, so calling setProgress(0.3) twice produces one announcement.
  if (progress == progress_) return;
  progress_ = progress;
  if (auto d = delegate()) d->qmRunnerProgressUpdated(*this, progress);
}

void QMRunerBase::_completeWithSuccess(bool success, bool dataShouldReload, platform::OptionalError error) {
  auto result = QMRunerResult::resultWith(success, std::move(error));
  result->dataShouldReload = dataShouldReload;
  // The result is stored before progress 1 is announced, so a delegate reacting to that progress
  // can already read result().
  result_ = result;
  if (success) setProgress(1.0f);
  if (auto d = delegate()) d->qmRunnerCompleted(*this, result);
}

void QMRunerBase::_completeWithSuccess(bool success, platform::OptionalError error) {
  _completeWithSuccess(success, success, std::move(error));
}
