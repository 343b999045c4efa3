/*
 * Turns the web search's JSON answer into a QMSearchFileResult. The parser resets the result it
 * was given, or a new one, and records success only when the response succeeded and "code" is 0.
 * It then reads the total and builds one unsaved QMFile per dictionary match, up to the request's
 * "limit". fileWithProperties maps one match's fields onto a QMFile and derives both path hashes
 * from the split path.
 */
#include "transfer/Services/QMFileService/QMSearchFileResult.h"

#include <algorithm>

#include "service/Core/Common/CommonUtil.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"
#include "transfer/Services/QMFileService/QMFile.h"

using platform::Value;

namespace {
// The path without its last component ("/docs/a.txt" → "/docs", "/a" → "/", "a" → "").
std::string deletingLastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are stripped first, keeping a lone "/", so "/docs/" gives "/".
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

const XRAPIModelClass& QMSearchFileResult::modelClass() {
  static const XRAPIModelClass cls = XRAPIModelClass::of<QMSearchFileResult>("QMSearchFileResult", {});
  return cls;
}

Value QMSearchFileParser::parseObjectFromResponse(const XRAPIResponse& response, const XRAPIModelClass*) const {
  // Without a result given at construction, each parse fills a fresh object.
  std::shared_ptr<QMSearchFileResult> result = result_ ? result_ : std::make_shared<QMSearchFileResult>();
  const Value& json = response.json();
  // Clearing first means a reused result cannot keep items from an earlier answer.
  result->items.clear();
  result->numberOfTotalEntries = 0;
  result->searchSuccess = response.success && json["code"].intValue() == 0;
  if (!result->searchSuccess) return Value::object(result);

  const Value& data = json["data"];
  result->numberOfTotalEntries = static_cast<std::uint64_t>(data["totalMatchNum"].intValue());
  // Matches beyond the number the request asked for ("limit") are ignored.
  const platform::List& matches = data["listNodeInfoNew"].list();
  // An absent or non-positive limit keeps every match; a limit of 100 against 120 matches keeps
  // 100.
  std::size_t asked = matches.size();
  if (response.requestItem) {
    if (const std::int64_t limit = response.requestItem->params["limit"].intValue(); limit > 0) {
      asked = std::min(asked, static_cast<std::size_t>(limit));
    }
  }
  for (std::size_t i = 0; i < asked; ++i) {
    // Entries that are not dictionaries are skipped, but they still use up a place within the
    // limit.
    if (matches[i].isDict()) result->items.push_back(fileWithProperties(matches[i]));
  }
  return Value::object(result);
}

std::shared_ptr<QMFile> QMSearchFileParser::fileWithProperties(const Value& match) {
  auto file = std::make_shared<QMFile>();  // bound to the open database only if ever saved
  file->fileName = match["sPathName"].stringValue();
  file->parentPath = deletingLastPathComponent(match["sPath"].stringValue());
  file->gcid = XRAPITextFromJSON(match["sGcid"]);
  file->tesselId = XRAPITextFromJSON(match["sTesselId"]);
  file->fileType = static_cast<std::int32_t>(match["dir"].intValue());
  file->fileSize = static_cast<std::uint64_t>(match["size"].intValue());
  file->lastModifyDate = match["time"].intValue();
  // The value is narrowed to 32 bits and stored as text, so a missing shareId becomes "0".
  file->shareId = std::to_string(static_cast<std::int32_t>(match["shareId"].intValue()));
  file->hostId = match["hostId"].intValue();
  file->pathHash = CommonUtil::getKeyWithPath(file->path());
  file->parentPathHash = CommonUtil::getKeyWithPath(file->parentPath);
  file->uploaded = true;
  return file;
}
