// Two small bases: QMBaseModel (an answer with an error number and message)
// and QMBaseManager (the base of the service managers of the screens).
//
// Threads: plain objects, not synchronised.
#pragma once

#include <memory>

#include "platform/core/value.h"

class QMBaseModel {
 public:
  virtual ~QMBaseModel() = default;
  // A new, empty instance; the dictionary is not read.
  static std::shared_ptr<QMBaseModel> modelWithJSONDict(const platform::Value& dict);
  // A number: true exactly when it equals 0; text: exactly when it equals
  // "0"; anything else: false.
  bool isResultOK() const;

  platform::Value errorNO;
  platform::Value errorMsg;
};

class QMBaseManager {
 public:
  virtual ~QMBaseManager() = default;
  // Subclasses override these; the base only logs.
  virtual void initModule();
  virtual void uninitModule();
  virtual bool isBusy();
  // True exactly when the answer's "ERRNO" is the text "0".
  bool isResultOK(const platform::Value& answer) const;
};
