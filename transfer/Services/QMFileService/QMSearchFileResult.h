// QMSearchFileResult: the answer of the web search "v1/files/search"
// (QMFileService::searchFileAtPath), and QMSearchFileParser, which reads it.
//
// The answer is {"code": 0 on success, "msg", "data": {"totalMatchNum",
// "listNodeInfoNew": [match...]}}; a match {"sPathName" name, "sPath" full
// path, "sGcid", "sTesselId", "dir", "size", "time", "shareId", "hostId"}
// becomes a QMFile whose parent path is the full path without its last
// component; matches beyond the number the request asked for ("limit") are
// ignored. Nothing of a search is stored in the listing cache.
//
// Threads: the parser fills the result once, where the API client parses the
// answer (before the completion runs); it is only read afterwards.
// Failure: a server-reported failure (code not 0) gives no items and
// `searchSuccess` false (the service turns it into a server error on the
// response); missing values give 0 and no items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/XRFramework/APIClient/XRAPIModel.h"

class QMFile;

class QMSearchFileResult : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  const XRAPIModelClass& apiClass() const override { return modelClass(); }

  std::string keywords;  // set before the request
  std::vector<std::shared_ptr<QMFile>> items;
  std::uint64_t numberOfTotalEntries = 0;  // may exceed the items returned
  bool searchSuccess = false;
};

// A parser per request: it fills the result it was made with (the request's
// result, "QMSearchFileParserBasedInstance" of the older interface), or a new
// one, and answers it.
class QMSearchFileParser : public XRAPIResponseParserProtocol {
 public:
  explicit QMSearchFileParser(std::shared_ptr<QMSearchFileResult> result = nullptr) : result_(std::move(result)) {}

  platform::Value parseObjectFromResponse(const XRAPIResponse& response, const XRAPIModelClass* type) const override;
  static std::shared_ptr<QMFile> fileWithProperties(const platform::Value& match);

 private:
  std::shared_ptr<QMSearchFileResult> result_;
};
