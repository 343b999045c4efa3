/*
 * Reads one listing answer into a QMFileListPage. The parser takes the folder path and the row
 * limit from the request's parameters and copies the account and stamp fields. It then turns each
 * row of "fList" within that limit into a QMFile through fileWithProperties. maximumAnswerLength
 * sizes the response cap the request is sent with from its row limit.
 */
#include "transfer/Services/QMFileService/QMFileListPage.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/http/url_request.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"
#include "transfer/Services/QMFileService/QMFile.h"

using platform::Value;

namespace {
// Missing or non-text values read as the empty string, while optionalText keeps them as nothing.
std::string textOf(const Value& v) { return XRAPITextFromJSON(v).value_or(""); }
std::optional<std::string> optionalText(const Value& v) { return XRAPITextFromJSON(v); }
}  // namespace

const XRAPIModelClass& QMFileListPage::modelClass() {
  static const XRAPIModelClass cls = XRAPIModelClass::of<QMFileListPage>("QMFileListPage", {});
  return cls;
}

std::int64_t QMFileListPage::maximumAnswerLength(std::uint64_t rows) {
  constexpr std::uint64_t kPerRow = 2048, kRest = 65536;
  // Rows are clamped so that rows * kPerRow + kRest cannot pass INT64_MAX; for example, 100 rows
  // give 100 * 2048 + 65536 = 270336 bytes, which is then raised to the transport default if that
  // is larger.
  const std::uint64_t cap = static_cast<std::uint64_t>(INT64_MAX - kRest) / kPerRow;
  const auto length = static_cast<std::int64_t>(std::min(rows, cap) * kPerRow + kRest);
  return std::max(length, platform::kDefaultMaximumResponseLength);
}

Value QMFileListPageParser::parseObjectFromResponse(const XRAPIResponse& response, const XRAPIModelClass*) const {
  // Filling the parser's own page lets the request's page object carry the answer; a parser made
  // without one fills a new page.
  std::shared_ptr<QMFileListPage> page = page_ ? page_ : std::make_shared<QMFileListPage>();
  std::string parentPath;
  // SIZE_MAX means no limit, so with no request item, or a limitNum of zero or less, every row is
  // read.
  std::size_t asked = SIZE_MAX;
  if (const auto& item = response.requestItem) {
    // A path that is not Base64 gives the empty parent path.
    parentPath = CommonUtil::decodeBase64Str(item->params["path"].stringValue()).value_or("");
    if (const std::int64_t limit = item->params["limitNum"].intValue(); limit > 0) asked = static_cast<std::size_t>(limit);
  }

  const Value& data = response.json()["DATA"];
  page->total = textOf(data["acInfo"]["total"]);
  page->used = textOf(data["acInfo"]["used"]);
  page->responseTimestamp = textOf(data["modiTime"]);
  page->ifDel = textOf(data["ifDel"]);
  page->cacheMatched = textOf(data["status"]) == "0";

  const platform::List& rows = data["fList"].list();
  const std::string parentPathHash = CommonUtil::getKeyWithPath(parentPath);
  // Rows beyond the page asked for are not the page's.
  page->rowCount = std::min(rows.size(), asked);
  // The list is cleared first so a reused page holds only this answer's files.
  page->fileList.clear();
  page->fileList.reserve(page->rowCount);
  for (std::size_t i = 0; i < page->rowCount; ++i) {
    // Rows left out are still counted in rowCount, so isVorl judges the page by the rows sent, not
    // the files kept.
    if (auto file = fileWithProperties(rows[i], parentPath, parentPathHash)) page->fileList.push_back(std::move(file));
  }
  return Value::object(page);
}

std::shared_ptr<QMFile> QMFileListPageParser::fileWithProperties(const Value& row, const std::string& parentPath,
                                                                 const std::string& parentPathHash) {
  if (!row.isList()) return nullptr;
  auto name = CommonUtil::decodeBase64Str(row.at(0).stringValue());
  if (!name || name->empty()) return nullptr;
  // A plain object: it is bound to the open database when it is saved.
  auto file = std::make_shared<QMFile>();
  file->fileName = std::move(*name);
  file->fileType = static_cast<std::int32_t>(row.at(1).intValue());
  file->nodeId = optionalText(row.at(2));
  file->parentNodeId = optionalText(row.at(3));
  file->gcid = optionalText(row.at(4));
  file->fileSize = static_cast<std::uint64_t>(row.at(5).intValue());
  file->uploadDate = row.at(6).intValue();
  file->shareId = optionalText(row.at(7));
  file->hostId = row.at(8).intValue();
  file->lastModifyDate = row.at(9).intValue();
  file->tesselId = optionalText(row.at(10));
  file->parentPath = parentPath;
  file->parentPathHash = parentPathHash;
  // pathHash is the key of the entry's own path and parentPathHash that of its folder, the keys
  // the database lookups by folder use.
  file->pathHash = CommonUtil::getKeyWithPath(file->path());
  file->uploaded = true;
  return file;
}
