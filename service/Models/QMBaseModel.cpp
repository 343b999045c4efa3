#include "service/Models/QMBaseModel.h"

#include <cstdio>

std::shared_ptr<QMBaseModel> QMBaseModel::modelWithJSONDict(const platform::Value&) {
  return std::make_shared<QMBaseModel>();
}

bool QMBaseModel::isResultOK() const {
  if (errorNO.isNumber()) return errorNO.doubleValue() == 0;
  if (errorNO.isText()) return errorNO.text() == "0";
  return false;
}

namespace {
void notExpected() { std::fprintf(stderr, "You are not expected to see this, override it!\n"); }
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
