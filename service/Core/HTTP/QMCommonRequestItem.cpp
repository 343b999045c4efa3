#include "service/Core/HTTP/QMCommonRequestItem.h"

#include "platform/foundation/json.h"
#include "service/Core/Env/QMEnvConfig.h"

const XRAPIRequestItemClass& QMCommonRequestItem::itemClass() {
  static const XRAPIRequestItemClass cls = XRAPIRequestItemClass::of<QMCommonRequestItem>("QMCommonRequestItem");
  return cls;
}

platform::Value QMCommonRequestItem::preConfigBlockValue(QMCommonRequestItemPreConfigBlock block) {
  return platform::Value::object(std::make_shared<QMCommonRequestItemPreConfigBlock>(std::move(block)));
}

platform::Value QMCommonRequestItem::requestConfigBlockValue(QMCommonRequestItemRequestConfigBlock block) {
  return platform::Value::object(std::make_shared<QMCommonRequestItemRequestConfigBlock>(std::move(block)));
}

std::optional<platform::URLRequest> QMCommonRequestItem::buildRequestWithCredentialProvider(
    const std::shared_ptr<XRAPICredentialProvider>& provider, platform::OptionalError* error) {
  if (auto pre = userInfo[QMCommonRequestItemPreConfigBlockKey].object<QMCommonRequestItemPreConfigBlock>();
      pre && *pre)
    (*pre)(*this, provider);

  static const platform::HTTPRequestSerializer serializer;
  std::optional<platform::URLRequest> request;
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

  if (auto hook = userInfo[QMCommonRequestItemRequestConfigBlockKey].object<QMCommonRequestItemRequestConfigBlock>();
      hook && *hook)
    (*hook)(*this, provider, *request);
  qm_add_gateway_host_header_if_need(*request);
  return request;
}
