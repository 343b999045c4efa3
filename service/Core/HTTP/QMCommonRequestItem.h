// QMCommonRequestItem: the request item of the drive's plain web-API calls
// (file search, share groups): a GET with query parameters, or a POST whose
// body is the compact JSON of the params (no Content-Type is added). Callers
// get it by naming its class in the options (`XRAPIRequestOptions::itemClass`).
//
// Two optional hooks travel in the options' extension, as `Hooks`: the
// preparation hook (QMCommonRequestItemPreConfigBlockKey of the older
// interface) is called with (item, provider) before the request is built, the
// request hook (QMCommonRequestItemRequestConfigBlockKey) with (item,
// provider, request) once it is built. The finished request gets the gateway
// Host rule (QMEnvConfig.h).
//
// Threads: as XRAPIRequestItem. Failure: params that JSON cannot hold, or a
// path that is not an absolute URL, give no request (and an error).
#pragma once

#include <functional>
#include <memory>

#include "service/XRFramework/APIClient/XRAPIClient.h"

class QMCommonRequestItem;
using QMCommonRequestItemPreConfigBlock =
    std::function<void(QMCommonRequestItem&, const std::shared_ptr<XRAPICredentialProvider>&)>;
using QMCommonRequestItemRequestConfigBlock = std::function<void(
    QMCommonRequestItem&, const std::shared_ptr<XRAPICredentialProvider>&, platform::URLRequest&)>;

class QMCommonRequestItem : public XRAPIRequestItem {
 public:
  static const XRAPIRequestItemClass& itemClass();
  std::string className() const override { return "QMCommonRequestItem"; }

  // The options' extension of this item class.
  struct Hooks {
    QMCommonRequestItemPreConfigBlock preConfig;
    QMCommonRequestItemRequestConfigBlock requestConfig;
  };

  std::optional<platform::URLRequest> buildRequestWithCredentialProvider(
      const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) override;
};
