// QMCommonRequestItem: the request item of the drive's plain web-API calls
// (file search, share groups): a GET with query parameters, or a POST whose
// body is the compact JSON of the params (no Content-Type is added). Callers
// get it by naming its class under XRAPIRequestCustomClassKey.
//
// Two optional hooks travel in the options:
//   QMCommonRequestItemPreConfigBlockKey      called with (item, provider)
//                                             before the request is built
//   QMCommonRequestItemRequestConfigBlockKey  called with (item, provider,
//                                             request) once it is built
// Put them there with `preConfigBlockValue` / `requestConfigBlockValue`.
// The finished request gets the gateway Host rule (QMEnvConfig.h).
//
// Threads: as XRAPIRequestItem. Failure: params that JSON cannot hold, or a
// path that is not an absolute URL, give no request (and an error).
#pragma once

#include <functional>
#include <memory>

#include "service/XRFramework/APIClient/XRAPIClient.h"

inline constexpr const char* QMCommonRequestItemPreConfigBlockKey = "QMCommonRequestItemPreConfigBlockKey";
inline constexpr const char* QMCommonRequestItemRequestConfigBlockKey = "QMCommonRequestItemRequestConfigBlockKey";

class QMCommonRequestItem;
using QMCommonRequestItemPreConfigBlock =
    std::function<void(QMCommonRequestItem&, const std::shared_ptr<XRAPICredentialProvider>&)>;
using QMCommonRequestItemRequestConfigBlock = std::function<void(
    QMCommonRequestItem&, const std::shared_ptr<XRAPICredentialProvider>&, platform::URLRequest&)>;

class QMCommonRequestItem : public XRAPIRequestItem {
 public:
  static const XRAPIRequestItemClass& itemClass();
  std::string className() const override { return "QMCommonRequestItem"; }

  static platform::Value preConfigBlockValue(QMCommonRequestItemPreConfigBlock block);
  static platform::Value requestConfigBlockValue(QMCommonRequestItemRequestConfigBlock block);

  std::optional<platform::URLRequest> buildRequestWithCredentialProvider(
      const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) override;
};
