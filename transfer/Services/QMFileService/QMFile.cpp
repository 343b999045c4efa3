/*
 * Maps QMFile and QMFileCacheInfo to database rows and derives what screens and downloads need
 * from an entry's fields. Folder listings are read page by page, by parent key or parent path, in
 * server order; each page is wrapped in a QMFetchResult that keeps its range. Deletions run in
 * batches whose conditions also reach every row below a deleted folder. An entry's full path, open
 * type, summary line and local cache path are computed from its fields alone. The cache path
 * passes through QMFileIdPath, so only ids that form one plain path component become folders.
 */
#include "transfer/Services/QMFileService/QMFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/foundation/paths.h"
#include "platform/text/url.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Utils/FileTypeDetector.h"

using platform::List;
using platform::RecordSchema;
using platform::Value;

namespace {

// Picks a unit by size and formats with fixed precision: 1023 bytes give "1023B", 2048 give "2K",
// 5242880 give "5.0M" and 1610612736 give "1.50G".
std::string shortSize(std::uint64_t bytes) {
  char buf[64];
  const double b = static_cast<double>(bytes);
  if (bytes < 1024ULL) {
    std::snprintf(buf, sizeof buf, "%.0fB", b);
  } else if (bytes < 1048576ULL) {
    std::snprintf(buf, sizeof buf, "%.0fK", b / 1024.0);
  } else if (bytes < 1073741824ULL) {
    std::snprintf(buf, sizeof buf, "%.1fM", b / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fG", b / 1073741824.0);
  }
  return buf;
}

// Rows of `files` (a slice) and of everything below its folders, as one condition.
std::pair<std::string, List> deleteCondition(const std::vector<std::shared_ptr<QMFile>>& files, std::size_t begin,
                                             std::size_t end) {
  std::string condition;
  List args;
  // Clauses are joined with OR, so the slice matches any row that one of its entries would match.
  auto add = [&](const std::string& clause) { condition += (condition.empty() ? "" : " OR ") + clause; };
  for (std::size_t i = begin; i < end; ++i) {
    const auto& f = files[i];
    add("pathHash = ?");
    args.emplace_back(f->pathHash);
    // A file contributes only its own row; a folder also adds its direct children and every deeper
    // row.
    if (!f->isDir()) continue;
    // Byte order: the texts that begin with "<path>/" are those from "<path>/" up to "<path>0".
    const std::string path = f->path();
    // For the root path "/", the prefix stays "/" and the bound below becomes "0", so every
    // absolute parent path matches.
    std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    std::string upper = prefix;
    // The character after '/' is '0'. For path "/a" the bounds are "/a/" inclusive to "/a0"
    // exclusive, which catches "/a/b" and "/a/b/c" but not "/ab".
    upper.back() = '/' + 1;
    add("parentPath = ? OR (parentPath >= ? AND parentPath < ?)");
    args.emplace_back(path);
    args.emplace_back(prefix);
    args.emplace_back(upper);
  }
  return {condition, args};
}

}  // namespace

std::string QMFileJoinPath(const std::string& folder, const std::string& name) {
  // An empty part leaves the other unchanged. Folder "/a/" and name "/b" lose the doubled slash
  // and give "/a/b"; folder "/" with name "x" gives "/x".
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  std::size_t skip = name.find_first_not_of('/');
  // A name made only of slashes adds nothing: the trimmed folder is answered.
  if (skip == std::string::npos) return out;
  if (out.back() != '/') out += '/';
  out.append(name, skip);
  return out;
}

// ---------------------------------------------------------------- QMFile

RecordSchema QMFile::describeRecord() {
  return RecordSchema::of<QMFile>("QMFile", {
                                                {"pathHash", &QMFile::pathHash},
                                                {"parentPathHash", &QMFile::parentPathHash},
                                                {"fileName", &QMFile::fileName},
                                                {"parentPath", &QMFile::parentPath},
                                                {"gcid", &QMFile::gcid},
                                                {"tesselId", &QMFile::tesselId},
                                                {"fastHash", &QMFile::fastHash},
                                                {"serverOrder", &QMFile::serverOrder},
                                                {"fileType", &QMFile::fileType},
                                                {"fileSize", &QMFile::fileSize},
                                                {"uploadDate", &QMFile::uploadDate},
                                                {"lastModifyDate", &QMFile::lastModifyDate},
                                                {"shareId", &QMFile::shareId},
                                                {"hostId", &QMFile::hostId},
                                                {"extPhotoId", &QMFile::extPhotoId},
                                                {"uploaded", &QMFile::uploaded},
                                            })
      .primaryKey("pathHash");
}

std::shared_ptr<QMFetchResult> QMFile::fetchFilesFromDBWithParentPathHash(const std::string& parentPathHash,
                                                                         QMFetchRange range) {
  // LIMIT and OFFSET come from the range. The result keeps that range, so a page shorter than its
  // limit can be recognised as the last one.
  auto rows = instancesWhere("parentPathHash = ? ORDER BY serverOrder ASC LIMIT ? OFFSET ?",
                             {parentPathHash, range.limit, range.offset});
  return QMFetchResult::resultWithItems(std::move(rows), range);
}

std::shared_ptr<QMFetchResult> QMFile::fetchFilesFromDBWithParentPath(const std::string& parentPath,
                                                                     QMFetchRange range) {
  auto rows =
      instancesWhere("parentPath = ? ORDER BY serverOrder ASC LIMIT ? OFFSET ?", {parentPath, range.limit, range.offset});
  return QMFetchResult::resultWithItems(std::move(rows), range);
}

std::shared_ptr<QMFile> QMFile::rootFile() { return std::make_shared<QMFile>(); }

std::shared_ptr<QMFile> QMFile::fileWithPath(const std::string& path) {
  return findOrCreateByPrimaryKey(CommonUtil::getKeyWithPath(path));
}

bool QMFile::deleteFiles(const std::vector<std::shared_ptr<QMFile>>& files) {
  constexpr std::size_t kPerStatement = 200;  // well below SQLite's limit of bound values
  bool ok = true;
  // Each batch of at most 200 entries becomes one DELETE, which bounds the number of values bound
  // per statement.
  for (std::size_t begin = 0; begin < files.size(); begin += kPerStatement) {
    auto [condition, args] = deleteCondition(files, begin, std::min(files.size(), begin + kPerStatement));
    // The statement runs before `ok` is read, so a failed batch does not stop later ones; any
    // failure leaves the answer false.
    ok = executeUpdate("DELETE FROM $T WHERE " + condition, args) && ok;
  }
  return ok;
}

int QMFile::getOpenType(const std::string& extension) {
  struct Kind {
    std::initializer_list<const char*> extensions;
    int type;
  };
  // Searched in order, and the first group holding the extension wins. An extension in no group,
  // including an empty one, gives 5.
  static const Kind kKinds[] = {
      {{"apk"}, 0},
      {{"mp3", "aac", "m4a", "m4r", "caf", "aiff", "wav"}, 1},
      {{"rar", "zip"}, 2},
      {{"doc", "docx"}, 3},
      {{"exe"}, 4},
      {{"pdf"}, 6},
      {{"jpg", "jpeg", "png", "gif", "bmp", "tiff", "tif"}, 7},
      {{"ppt", "pptx"}, 8},
      {{"psd"}, 9},
      {{"txt", "rtf"}, 10},
      {{"mp4", "mov", "mpv", "3gp"}, 11},
      {{"html"}, 12},
      {{"xls", "xlsx"}, 13},
      {{"rmvb", "flv", "mkv", "mpg", "wmv"}, 19},
  };
  for (const auto& k : kKinds) {
    for (const char* e : k.extensions) {
      if (extension == e) return k.type;
    }
  }
  return 5;
}

std::string QMFile::path() const { return QMFileJoinPath(parentPath, fileName); }

bool QMFile::isImage() const {
  return !isDir() && FileTypeDetector::sharedInstance().typeForFileName(fileName) == FileTypeDetector::Image;
}

int QMFile::getOpenType() const {
  // A shareId of "0" gives 14; any other shareId, or none, gives 17.
  if (isDir()) return shareId && *shareId == "0" ? 14 : 17;
  std::string extension = platform::pathExtension(fileName);
  // Lowering the extension lets "JPG" match "jpg" in the table, so "Photo.JPG" gives 7.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return getOpenType(extension);
}

std::optional<std::string> QMFile::metaInfo() const {
  // Only fileType 0 has a summary; folders, and any other type value, give nothing.
  if (fileType != 0) return std::nullopt;
  std::time_t t = static_cast<std::time_t>(lastModifyDate);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(date) + "  " + shortSize(fileSize);
}

std::optional<std::string> QMFile::storeCachePath() const {
  // A present tesselId is taken even when it is too short. The gcid is used only when tesselId is
  // absent, so an empty tesselId gives nothing rather than falling back.
  const std::optional<std::string>& id = tesselId ? tesselId : gcid;
  const std::optional<std::string> relative = id ? QMFileIdPath(*id) : std::nullopt;
  if (!relative) return std::nullopt;
  const std::string path = platform::Paths::join(platform::Paths::join(platform::Paths::caches(), "fileCache"), *relative);
  // The two-character folder is made here so a caller can write the file at once; it is the part
  // of the path before its last "/".
  platform::Paths::ensureFolder(path.substr(0, path.rfind('/')));
  return path;
}

std::optional<std::string> QMFileIdPath(const std::string& id) {
  // An id of "ab12" gives "ab/ab12"; a one-character id gives nothing.
  if (id.size() < 2) return std::nullopt;
  const std::string folderName = id.substr(0, 2);
  // The id comes from the server: it names a file only when it is one plain name.
  if (!CommonUtil::isSafePathComponent(id) || !CommonUtil::isSafePathComponent(folderName)) return std::nullopt;
  return folderName + "/" + id;
}

bool QMFile::hasSafeFileName() const { return CommonUtil::isSafeFileName(fileName); }

// ---------------------------------------------------------------- QMFileCacheInfo

RecordSchema QMFileCacheInfo::describeRecord() {
  return RecordSchema::of<QMFileCacheInfo>("QMFileCacheInfo",
                                           {
                                               {"pathHash", &QMFileCacheInfo::pathHash},
                                               {"path", &QMFileCacheInfo::path},
                                               {"lastAccessDate", &QMFileCacheInfo::lastAccessDate},
                                               {"cacheStamp", &QMFileCacheInfo::cacheStamp},
                                               {"hasFullCached", &QMFileCacheInfo::hasFullCached},
                                               {"cachedCount", &QMFileCacheInfo::cachedCount},
                                           })
      .primaryKey("pathHash");
}

std::shared_ptr<QMFileCacheInfo> QMFileCacheInfo::cacheInfoWithPath(const std::string& path,
                                                                   const std::string& pathHash) {
  auto info = findOrCreateByPrimaryKey(pathHash);
  // An existing path is kept even when it differs from the one passed, and a record that already
  // has a path is not saved here.
  if (!info->path || info->path->empty()) {
    info->path = path;
    info->save();
  }
  return info;
}
