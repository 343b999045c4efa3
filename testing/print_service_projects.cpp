// The print service's projects and the photo uploads into them (see
// print_service.h).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/json.h"
#include "platform/image/codec.h"
#include "testing/print_service.h"
#include "testing/print_service_replies.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

constexpr const char* kProjects = "/services/rest/v2/project/@me/@self";

using print_reply::refuse;
using print_reply::answer;

// Yields the text under key, or an empty string when the key is missing or holds a non-text, so
// callers cannot tell an absent key from an empty one.
std::string textOf(const Value& v, const char* key) {
  const Value* t = v.find(key);
  return t && t->isText() ? t->text() : "";
}

// Reads a non-negative id from a number or an all-digit text: "42" gives 42, while null, "", "4a"
// and "-3" all give -1, which callers treat as no valid id.
long long numberOf(const Value* v) {
  if (!v) return -1;
  if (v->isNumber()) return v->intValue();
  if (v->isText() && !v->text().empty() && v->text().find_first_not_of("0123456789") == std::string::npos)
    return std::atoll(v->text().c_str());
  return -1;
}

// What a quoted header parameter can hold of a text.
std::string headerSafe(const std::string& text) {
  std::string out;
  // Drops double quotes, backslashes, control bytes and DEL and keeps every other byte, so a"b\c
  // becomes abc; the upload handler compares the part's file name with an expected name passed
  // through here.
  for (unsigned char c : text)
    if (c != '"' && c != '\\' && c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  return out;
}

// Adds (or replaces, by layout id) `photo` on the surface `number` of the
// category `name` of `project`; false when there is no such surface.
bool addPhoto(Value& project, const std::string& name, long long number, const Value& photo) {
  auto& fields = project.mutableDict();
  auto categories = fields.find("surfaceCategories");
  if (categories == fields.end() || !categories->second.isList()) return false;
  for (auto& category : categories->second.mutableList()) {
    if (textOf(category, "categoryName") != name) continue;
    auto& categoryFields = category.mutableDict();
    auto surfaces = categoryFields.find("surfaces");
    // The first category whose name matches decides: if its surfaces are not a list the call fails
    // without trying later categories of the same name.
    if (surfaces == categoryFields.end() || !surfaces->second.isList()) return false;
    for (auto& surface : surfaces->second.mutableList()) {
      if (numberOf(surface.find("surfaceNumber")) != number) continue;
      auto& photos = surface["userPhotoImages"].mutableList();
      // A photo with the same layoutId as one already on the surface replaces it in place, so
      // uploading a layout again keeps one entry per layout; otherwise the photo is appended.
      for (auto& existing : photos)
        if (textOf(existing, "layoutId") == textOf(photo, "layoutId")) {
          existing = photo;
          return true;
        }
      photos.push_back(photo);
      return true;
    }
  }
  return false;
}

}  // namespace

PrintService::~PrintService() {
  // There is nothing to remove when no folder was made; errors from remove_all go into ec and are
  // ignored, so a failed removal does not throw.
  if (uploadFolder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(uploadFolder_, ec);
}

// Returns a copy taken under mu_, so callers can inspect it while handlers keep appending.
std::vector<PrintService::PhotoUpload> PrintService::photoUploads() const {
  std::lock_guard lock(mu_);
  return photoUploads_;
}

std::optional<Value> PrintService::projectOf(const std::string& email, long long projectId) const {
  std::lock_guard lock(mu_);
  auto account = projects_.find(email);
  if (account == projects_.end()) return std::nullopt;
  auto project = account->second.find(projectId);
  if (project == account->second.end()) return std::nullopt;
  return project->second;
}

void PrintService::installProjects(LocalService& host) {
  // The folder is made once, from the mkdtemp template; if mkdtemp fails, uploadFolder_ stays
  // empty and that empty path is what the upload route receives.
  if (uploadFolder_.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plimbo-print-uploads-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) uploadFolder_ = tmpl;
  }
  // The optional group captures "/<id>" with its slash, which projects() strips with substr(1).
  host.route("*", std::string(kProjects) + "(/[^/]+)?",
             [this](const httplib::Request& req, httplib::Response& res) { projects(req, res); });
  host.uploadRoute(std::string(kProjects) + "/([^/]+)/surfaceCategory/([^/]+)/surface/([^/]+)/userPhotoImage/([^/]+)",
                   uploadFolder_,
                   [this](const httplib::Request& req, const std::vector<UploadedFile>& files, httplib::Response& res) {
                     photoUpload(req, files, res);
                   });
}

void PrintService::projects(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  auto account = accountOf(req, res);
  if (!account) return;
  // Indexing creates an empty project map for an account seen for the first time.
  auto& mine = projects_[*account];
  const std::string idText = req.matches.size() > 1 && req.matches[1].matched ? req.matches[1].str().substr(1) : "";
  const Value idValue(idText);
  // A path ending "@self/17" gives idText "17" and id 17, while "/x" gives -1 and a 400; with no
  // id segment id is -1, so a GET on the collection looks up -1.
  const long long id = idText.empty() ? -1 : numberOf(&idValue);
  if (!idText.empty() && id < 0) return refuse(res, 400, "INVALID_INPUT", "the project id is no number");
  if (req.method == "GET") {
    auto found = mine.find(id);
    if (found == mine.end()) return refuse(res, 404, "PROJECT_NOT_FOUND", "no such project");
    return answer(res, 200, Value(Dict{{"entry", found->second}}));
  }
  if (req.method != "POST" && req.method != "PUT") return refuse(res, 405, "INVALID_INPUT", "GET, POST or PUT");
  auto body = platform::JSONSerialization::JSONObjectWithString(req.body);
  if (!body || !body->isDict() || textOf(*body, "typeName") != "genericProjectDetail")
    return refuse(res, 400, "INVALID_INPUT", "a genericProjectDetail is expected");
  // POST creates: an id in the path or body is refused, the id comes from the pre-incremented
  // nextProject_, and the stored body is returned with it.
  if (req.method == "POST") {
    if (!idText.empty() || body->find("projectId"))
      return refuse(res, 400, "INVALID_INPUT", "a new project is posted to the collection without id");
    const long long given = ++nextProject_;
    (*body)["projectId"] = Value(given);
    mine[given] = *body;
    return answer(res, 200, Value(Dict{{"entry", *body}}));
  }
  // PUT replaces a whole existing project: the path id must exist and the body's projectId must
  // equal it (a missing projectId reads as -1 and fails); photos added to the old project survive
  // only if the new body carries them.
  auto found = mine.find(id);
  if (idText.empty() || found == mine.end()) return refuse(res, 404, "PROJECT_NOT_FOUND", "no such project");
  if (numberOf(body->find("projectId")) != id) return refuse(res, 400, "INVALID_INPUT", "the body names another project");
  (*body)["projectId"] = Value(id);
  found->second = *body;
  return answer(res, 200, Value(Dict{{"entry", *body}}));
}

void PrintService::photoUpload(const httplib::Request& req, const std::vector<UploadedFile>& files,
                               httplib::Response& res) {
  // The lock spans the whole upload, JPEG decoding included, so the other routes of this service
  // wait meanwhile.
  std::lock_guard lock(mu_);
  auto account = accountOf(req, res);
  if (!account) return;
  // atoll turns a non-numeric path segment into 0, which then fails the project lookup unless a
  // project 0 exists.
  const long long projectId = std::atoll(req.matches[1].str().c_str());
  const std::string category = req.matches[2].str();
  const long long surface = std::atoll(req.matches[3].str().c_str());
  const std::string layoutId = req.matches[4].str();
  auto& mine = projects_[*account];
  auto project = mine.find(projectId);
  if (project == mine.end()) return refuse(res, 404, "PROJECT_NOT_FOUND", "no such project");

  PhotoUpload upload{projectId, category, surface, layoutId, "", "", 0};
  const std::string type = req.get_header_value("Content-Type");
  if (type.rfind("multipart/form-data", 0) == 0) {
    // Exactly one part must have been stored to a file by the upload route, with none left in
    // req.files.
    if (files.size() != 1 || !req.files.empty())
      return refuse(res, 400, "INVALID_INPUT", "exactly one part is expected");
    const UploadedFile& part = files.front();
    // For project 7, category cover, surface 2 and layout L1 the part must be named
    // project_7_surfaceCategory_cover_surface_2_userPhotoImage_L1.
    const std::string expected = headerSafe("project_" + std::to_string(projectId) + "_surfaceCategory_" + category +
                                            "_surface_" + std::to_string(surface) + "_userPhotoImage_" + layoutId);
    if (part.name != "upload") return refuse(res, 400, "INVALID_INPUT", "the part is not named upload");
    if (part.filename != expected) return refuse(res, 400, "INVALID_INPUT", "the file name is not " + expected);
    if (part.contentType != "image/jpeg") return refuse(res, 400, "INVALID_INPUT", "the part is no image/jpeg");
    const std::string length = req.get_header_value("Content-Length");
    // The request must state a digit-only Content-Length, so a chunked multipart body is refused.
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
      return refuse(res, 400, "INVALID_INPUT", "a Content-Length is expected");
    std::ifstream in(part.path, std::ios::binary);
    const platform::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::OptionalError error;
    // The stored bytes must decode as a JPEG; only success is checked, and the error detail is not
    // passed on in the reply.
    if (!platform::decodeJPEG(platform::ByteSource(bytes), 8, &error))
      return refuse(res, 400, "INVALID_INPUT", "the part is no JPEG that decodes");
    upload.kind = "jpeg";
    upload.fileName = part.filename;
    upload.size = part.size;
  } else if (type.rfind("application/json", 0) == 0) {
    auto body = platform::JSONSerialization::JSONObjectWithString(req.body);
    // The JSON body must have exactly one key, externalUrl, holding non-empty text.
    if (!body || !body->isDict() || body->dict().size() != 1 || textOf(*body, "externalUrl").empty())
      return refuse(res, 400, "INVALID_INPUT", "{\"externalUrl\": ...} is expected");
    upload.kind = "externalUrl";
  } else {
    return refuse(res, 400, "INVALID_INPUT", "a multipart JPEG or an externalUrl is expected");
  }
  // nextPicture_ advances here even when addPhoto then fails, so picture ids can skip numbers.
  const Value photo(Dict{{"typeName", Value("userPhotoImage")},
                         {"layoutId", Value(layoutId)},
                         {"pictId", Value("P" + std::to_string(++nextPicture_))},
                         {"albumId", Value("A" + std::to_string(projectId))}});
  if (!addPhoto(project->second, category, surface, photo))
    return refuse(res, 400, "INVALID_INPUT", "the project has no such surface");
  // An upload is recorded only after it landed on a surface, so photoUploads() lists only accepted
  // uploads.
  photoUploads_.push_back(upload);
  answer(res, 200, Value(Dict{{"entry", photo}}));
}

}  // namespace localsvc
