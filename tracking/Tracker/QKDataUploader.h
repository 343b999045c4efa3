// QKDataUploader, QKUrlWrapper and VDSecretHelper: the upload of the
// tracker's packages, URL signing and the security SDK's app key. Here they
// are the modules the runtime creates; the security SDK is absent, so
// `VDSecretHelper::appKey` answers none.
//
// Threads: any. Ownership: the runtime. Failure: none.
#pragma once

#include <optional>
#include <string>

#include "tracking/Tracker/QKModule.h"

class QKDataUploader : public QKRuntimeModule {};
class QKUrlWrapper : public QKRuntimeModule {};

class VDSecretHelper {
 public:
  static std::optional<std::string> appKey() { return std::nullopt; }
};
