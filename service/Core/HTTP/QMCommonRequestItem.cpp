/*
 * Builds this item's URL request in a fixed order. The preparation hook runs first, so it can
 * still change method, path or params. The request is then serialised, the request hook gets the
 * built request, and the gateway Host rule is applied last, to the request as the hook left it.
 */
#include "service/Core/HTTP/QMCommonRequestItem.h"

#include "platform/foundation/json.h"
#include "service/Core/Env/QMEnvConfig.h"

const XRAPIRequestItemClass& QMCommonRequestItem::itemClass() {
  static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<QMCommonRequestItem>("QMCommonRequestItem");
  return cls;
}

std::optional<platform::URLRequest> QMCommonRequestItem::buildRequestWithCredentialProvider(
    const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) {
  const Hooks* hooks = userInfo.extensionAs<Hooks>();
  // The hooks come from the options' extension; an absent extension or an empty hook is simply
  // skipped.
  if (hooks && hooks->preConfig) hooks->preConfig(*this, provider);

  // One serializer is shared by every build; it is created once and only read afterwards.
  static const platform::HTTPRequestSerializer serializer;
  std::optional<platform::URLRequest> request;
  // For POST the params are kept out of the serializer so they do not become a query, and are sent
  // instead as compact JSON (option 0) in the body; null params leave the body empty.
  if (method == "POST") {
    request = serializer.requestWithMethod(method, path, platform::Value(), error);
    if (!request) return std::nullopt;
    if (!params.isNull()) {
      auto body = platform::JSONSerialization::dataWithJSONObject(params, 0, error);
      if (!body) return std::nullopt;
      request->body = std::move(*body);
    }
  } else {
    request = serializer.requestWithMethod(method, path, params, error);
    if (!request) return std::nullopt;
  }

  if (hooks && hooks->requestConfig) hooks->requestConfig(*this, provider, *request);
  qm_add_gateway_host_header_if_need(*request);
  return request;
}
