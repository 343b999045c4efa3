// The web search below a folder.
#include "platform/http/url_request.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/HTTP/QMCommonRequestItem.h"
#include "service/Core/HTTP/ServerError.h"
#include "service/RPC/QMRPCClient.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileService.h"
#include "transfer/Services/QMFileService/QMSearchFileResult.h"

using platform::Value;

// Builds a GET to the web API's "v1/files/search" and fills its query from the credential each
// time it is sent. It parses the answer into one shared QMSearchFileResult and hands that result
// to the completion, if there is one, whether or not the search succeeded.
XRAPIRequestItemPtr QMFileService::searchFileAtPath(const std::string& path, const std::string& keywords,
                                                    std::uint64_t startPosition, std::uint64_t length,
                                                    std::uint64_t searchMode, std::uint64_t searchScope,
                                                    XRAPICompletion completion) {
  // The parser and the completion capture this same object, so the completion sees what the parser
  // filled in.
  auto result = std::make_shared<QMSearchFileResult>();
  result->keywords = keywords;
  const std::string webAPI = QMEnvConfig::defaultConfig()->webAPIURL();
  const std::string host = platform::parseURL(webAPI).host;

  // The query the web API expects, the session id with it: the URL is never logged.
  auto fill = [=](QMCommonRequestItem& item, const std::shared_ptr<XRAPICredentialProvider>& provider) {
    // A provider of any other type still sends the request, with "sid" and "uid" left empty.
    auto credential = std::dynamic_pointer_cast<QMRPCCredentialProvider>(provider);
    // Numbers travel as decimal strings: startPosition 0 and length 100 give "offset" "0" and
    // "limit" "100". The parser later reads "limit" back to cap the items.
    item.params = Value{{"sid", credential ? credential->sessionId() : std::string()},
                        {"uid", credential ? credential->userId() : std::string()},
                        {"path", path},
                        {"offset", std::to_string(startPosition)},
                        {"limit", std::to_string(length)},
                        {"q", keywords},
                        {"match_mode", std::to_string(searchMode)},
                        {"scope", std::to_string(searchScope)}};
  };
  auto setHost = [host](QMCommonRequestItem&, const std::shared_ptr<XRAPICredentialProvider>&,
                        platform::URLRequest& request) { request.headers["Host"] = host; };
  const XRAPIRequestOptions options{.requireCredential = true,
                                    .itemClass = &QMCommonRequestItem::itemClass(),
                                    .parser = std::make_shared<QMSearchFileParser>(result),
                                    .typeClass = &QMSearchFileResult::modelClass(),
                                    .extension = QMCommonRequestItem::Hooks{fill, setHost}};
  // The query comes from the fill hook, so the params passed here stay empty.
  return QMRPCClient::sharedClient()->sendAPIGetRequestWithPath(
      QMFileJoinPath(webAPI, "v1/files/search"), Value(), options,
      [result, completion](const XRAPIResponsePtr& response, bool success, const Value&) {
        // A failure the server reports in the answer becomes the response's error.
        if (response && success && !result->searchSuccess && !response->error) {
          // The error is made only when the transport succeeded and no error is set yet, so a
          // transport failure such as a 502 keeps its own error.
          const Value& json = response->json();
          // The numeric "code" becomes a string value, so 10401 becomes "10401", and "msg" becomes
          // the message.
          response->error = serverErrorWithCode(Value(std::to_string(json["code"].intValue())),
                                                XRAPITextFromJSON(json["msg"]));
        }
        // The success passed on is true only when both the transport and the server's code
        // succeeded.
        if (completion) completion(response, success && result->searchSuccess, Value::object(result));
      });
}
