// QMFileListPage: one answer of the gateway's listing action
// "getFileListWithSorting", and QMFileListPageParser, which reads it.
//
// The answer's "DATA" holds "acInfo" {"total", "used"}, "modiTime" (the
// folder's stamp), "ifDel", "status" ("0": the stamp sent is the folder's
// current one) and "fList", one positional row per entry:
//   [0] name, Base64 of UTF-8   [1] type (1 folder)   [2] node id
//   [3] parent node id          [4] gcid              [5] size
//   [6] upload time             [7] share id          [8] host index
//   [9] modification time       [10] storage id
// Entries get the folder path of the request's "path" parameter as parent
// path, their path keys and `uploaded`; missing or malformed values give
// empty values, a row that is no array or whose name is no Base64 text is
// left out, and a malformed answer gives an empty page. Rows beyond the
// number the request asked for ("limitNum") are ignored, and the answer
// itself may hold at most `maximumAnswerLength` of that number of rows.
//
// Threads: the parser fills the page once, where the API client parses the
// answer (before the completion runs); the page is only read afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/XRFramework/APIClient/XRAPIModel.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"

class QMFile;

class QMFileListPage : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  // The most bytes an answer of `rows` rows may hold: 2 KiB a row (a row
  // with the longest name is about 700 bytes) and 64 KiB, at least the
  // transport's default.
  static std::int64_t maximumAnswerLength(std::uint64_t rows);
  const XRAPIModelClass& apiClass() const override { return modelClass(); }

  // Set before the request.
  std::string path;
  std::string requestTimestamp = "0";
  QMFetchRange range;
  // From the answer.
  std::string total;
  std::string used;
  std::string responseTimestamp;
  std::string ifDel;
  bool cacheMatched = false;
  std::vector<std::shared_ptr<QMFile>> fileList;
  std::size_t rowCount = 0;  // rows of "fList" within the page asked for, also those left out

  // The folder's last page: the number of rows differs from the limit asked for.
  bool isVorl() const { return rowCount != range.limit; }
  std::shared_ptr<QMFetchResult> fetchResult() const { return QMFetchResult::resultWithItems(fileList, range); }
};

// A parser per request: it fills the page it was made with (the request's
// page, "QMFileListPageParserBasedInstance" of the older interface), or a new
// one, and answers it.
class QMFileListPageParser : public XRAPIResponseParserProtocol {
 public:
  explicit QMFileListPageParser(std::shared_ptr<QMFileListPage> page = nullptr) : page_(std::move(page)) {}

  platform::Value parseObjectFromResponse(const XRAPIResponse& response, const XRAPIModelClass* type) const override;
  // One row as an entry of the folder `parentPath` (whose path key is
  // `parentPathHash`); nothing for a row that is left out.
  static std::shared_ptr<QMFile> fileWithProperties(const platform::Value& row, const std::string& parentPath,
                                                    const std::string& parentPathHash);

 private:
  std::shared_ptr<QMFileListPage> page_;
};
