/*
 * Supplies the base answer-status checks on an error number, and manager hooks that only log a
 * warning until subclasses replace them.
 */
#include "service/Models/QMBaseModel.h"

#include "platform/core/log.h"

std::shared_ptr<QMBaseModel> QMBaseModel::modelWithJSONDict(const platform::Value&) {
  return std::make_shared<QMBaseModel>();
}

bool QMBaseModel::isResultOK() const {
  // For example a number 0.0 passes, while the text "00" or a null value fails.
  if (errorNO.isNumber()) return errorNO.doubleValue() == 0;
  if (errorNO.isText()) return errorNO.text() == "0";
  return false;
}

namespace {
void notExpected() { platform::logWarning(platform::LogCategory{"model"}, "You are not expected to see this, override it!"); }
}  // namespace

void QMBaseManager::initModule() { notExpected(); }
void QMBaseManager::uninitModule() { notExpected(); }
bool QMBaseManager::isBusy() {
  notExpected();
  return false;
}

bool QMBaseManager::isResultOK(const platform::Value& answer) const {
  const platform::Value& e = answer["ERRNO"];
  return e.isText() && e.text() == "0";
}
