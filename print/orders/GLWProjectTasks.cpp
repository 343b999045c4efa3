/*
 * Builds the REST requests for saving, reading and uploading a picture to a client project, and
 * routes each task's callbacks to typed delegate methods by selector name. Each task constructor
 * checks that it has authentication and names its success and failure selectors. Its
 * createURLRequest returns nullopt when it cannot build the request; on success it signs the
 * finished request with OAuth 1. Each responseFromJSON turns the reply into a model wrapped in
 * Value::object. GLWProjectWrapper adds the controller's selected contacts, and the return address
 * when one is required, to a project as recipients.
 */
#include "print/orders/GLWProjectTasks.h"

#include <algorithm>
#include <functional>

#include "platform/http/serialization.h"
#include "platform/text/percent_encoding.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWJson.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWAddress.h"

using platform::Bytes;
using platform::OptionalError;
using platform::Value;

namespace {

// The message names the initialiser text passed in. Callers check the member auth_, because the
// constructor parameter has already been moved into the base class.
void requireAuth(const std::shared_ptr<GLWAuthentication>& auth, const char* initialiser) {
  if (!auth) throw GLWException("GLWException", std::string("Please use ") + initialiser);
}

// For example, id 42 gives kGLWProjectPath followed by "/42".
std::string projectPath(std::int64_t id) { return std::string(kGLWProjectPath) + "/" + std::to_string(id); }

// The error pointer is passed straight to projectFromJSON; when it returns no project, so does
// this.
std::optional<Value> projectModel(const Value& json, OptionalError* error) {
  auto project = GLWProject::projectFromJSON(json, error);
  if (!project) return std::nullopt;
  return Value::object(project);
}

// The project id as the service gave it (an integer, or a decimal text).
std::optional<std::int64_t> idOf(const Value& id) {
  // An integer id is used as it stands.
  if (id.isInteger()) return id.intValue();
  // A text id is accepted only when it is all ASCII digits and shorter than 19 characters, so at
  // most 18 digits fit in int64 and stoll cannot go out of range. For example, "123" gives 123,
  // while "", "-5" and "12a" give nullopt.
  if (id.isText() && !id.text().empty() && id.text().find_first_not_of("0123456789") == std::string::npos &&
      id.text().size() < 19)
    return std::stoll(id.text());
  return std::nullopt;
}

// A text that stays one path segment, whatever the service named.
std::string segment(const std::string& text) {
  // Escaped with the path-segment set, so the text stays one segment of the path; for example, a
  // space becomes %20.
  return platform::percentEscape(text, platform::PercentEscapeSet::pathSegment());
}

// Text fit for a quoted header parameter: no quote, backslash or control.
std::string headerSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Drops each '"', '\\', control byte below 0x20 and 0x7F, and keeps every other byte, including
  // UTF-8 bytes of 0x80 and above. For example, a"b followed by a newline becomes ab.
  for (unsigned char c : text)
    if (c != '"' && c != '\\' && c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  return out;
}

}  // namespace

// ---- delegates ----

bool GLWSaveProjectTaskDelegate::respondsTo(std::string_view s) const {
  // The delegate answers only its own success and failure selectors and the stop selector.
  return s == kGLWSaveProjectSucceeded || s == kGLWSaveProjectFailed || s == kGLWTaskDidStopped;
}
void GLWSaveProjectTaskDelegate::performWithObject(std::string_view s, const Value& object) {
  if (s == kGLWSaveProjectSucceeded) saveProjectSucceededWithData(object.object<GLWProject>());
}
void GLWSaveProjectTaskDelegate::performWithError(std::string_view s, const platform::Error& error) {
  if (s == kGLWSaveProjectFailed) saveProjectFailedWithError(error);
}
void GLWSaveProjectTaskDelegate::perform(std::string_view s) {
  if (s == kGLWTaskDidStopped) taskDidStopped();
}

bool GLWProjectImageUploadTaskDelegate::respondsTo(std::string_view s) const {
  return s == kGLWProjectImageUploadSucceeded || s == kGLWProjectImageUploadFailed ||
         s == kGLWProjectImageUploadDidSendBytes || s == kGLWProjectImageUploadReceivedData || s == kGLWTaskDidStopped;
}
void GLWProjectImageUploadTaskDelegate::performWithObject(std::string_view s, const Value& object) {
  if (s == kGLWProjectImageUploadSucceeded)
    projectImageUploadSucceededWithData(object.object<GLWUserPhotoImage>());
  else if (s == kGLWProjectImageUploadReceivedData)
    projectImageUploadReceivedData(object);
}
void GLWProjectImageUploadTaskDelegate::performWithError(std::string_view s, const platform::Error& error) {
  if (s == kGLWProjectImageUploadFailed) projectImageUploadFailedWithError(error);
}
// The three integers are passed on in the order received.
void GLWProjectImageUploadTaskDelegate::performWithIntegers(std::string_view s, std::int64_t a, std::int64_t b,
                                                            std::int64_t c) {
  if (s == kGLWProjectImageUploadDidSendBytes) projectImageUploadDidSendBytes(a, b, c);
}
void GLWProjectImageUploadTaskDelegate::perform(std::string_view s) {
  if (s == kGLWTaskDidStopped) taskDidStopped();
}

// ---- save ----

GLWSaveProjectTask::GLWSaveProjectTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWProject> project,
                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), project_(std::move(project)) {
  requireAuth(auth_, "initWithAuth:project:delegate:");
  successSel_ = kGLWSaveProjectSucceeded;
  failedSel_ = kGLWSaveProjectFailed;
}

std::optional<platform::URLRequest> GLWSaveProjectTask::createURLRequest() {
  // A signed-in user is needed before anything is written.
  if (!validateUserLoggedIn()) return std::nullopt;
  OptionalError writeError;
  // With no project, the JSON of a default GLWProject is sent.
  auto data = GLWJson::dataWithJSONObject(Value(project_ ? project_->toJSON() : GLWProject().toJSON()), &writeError);
  setError(writeError);
  if (!data) return std::nullopt;
  // A readable id means PUT to that project's path, for example projectId "17" goes to .../17. No
  // project, or an id idOf rejects, means POST to the collection path.
  const auto id = project_ ? idOf(project_->projectId) : std::nullopt;
  auto url = restURL(id ? projectPath(*id) : std::string(kGLWProjectPath));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, id ? "PUT" : "POST");
  request.body = std::move(*data);
  // Signing comes last, once the method, URL and body are set.
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWSaveProjectTask::responseFromJSON(const Value& json, OptionalError* error) {
  return projectModel(json, error);
}

// ---- read ----

GLWReadProjectTask::GLWReadProjectTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t projectId,
                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), projectId_(projectId) {
  requireAuth(auth_, "initWithAuth:projectId:delegate:");
  successSel_ = kGLWReadProjectSucceeded;
  failedSel_ = kGLWReadProjectFailed;
}

std::optional<platform::URLRequest> GLWReadProjectTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  // projectId_ goes into the path as given; it is not checked here.
  auto url = restURL(projectPath(projectId_));
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWReadProjectTask::responseFromJSON(const Value& json, OptionalError* error) {
  return projectModel(json, error);
}

// ---- image upload ----

GLWProjectImageUploadTask::GLWProjectImageUploadTask(GLWUploadImage image, std::int64_t projectId,
                                                     std::string surfaceCategoryName, std::int64_t surfaceNumber,
                                                     std::string layoutId, std::shared_ptr<GLWAuthentication> auth,
                                                     std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)),
      image_(std::move(image)),
      surfaceNumber_(surfaceNumber),
      surfaceCategoryName_(std::move(surfaceCategoryName)),
      layoutId_(std::move(layoutId)),
      projectId_(projectId) {
  requireAuth(auth_, "initWithImage:project:surfaceCategory:surface:userPhotoImage:auth:delegate:");
  successSel_ = kGLWProjectImageUploadSucceeded;
  failedSel_ = kGLWProjectImageUploadFailed;
  // The upload also reports sent-byte progress and data as it arrives, through these two
  // selectors.
  uploadProgressSel_ = kGLWProjectImageUploadDidSendBytes;
  downloadProgressSel_ = kGLWProjectImageUploadReceivedData;
}

// Category name and layout id are escaped as single segments; for example, project 42, category
// "Front Side", surface 1 gives
// .../42/surfaceCategory/Front%20Side/surface/1/userPhotoImage/<layout>.
std::string GLWProjectImageUploadTask::uploadPath() const {
  return std::string(kGLWProjectPath) + "/" + std::to_string(projectId_) + "/surfaceCategory/" +
         segment(surfaceCategoryName_) + "/surface/" + std::to_string(surfaceNumber_) + "/userPhotoImage/" +
         segment(layoutId_);
}

// Uses the same parts as the path, joined with underscores and not percent-escaped, because the
// name goes into the quoted filename of the multipart part.
std::string GLWProjectImageUploadTask::uploadFileName() const {
  return headerSafe("project_" + std::to_string(projectId_) + "_surfaceCategory_" + surfaceCategoryName_ +
                    "_surface_" + std::to_string(surfaceNumber_) + "_userPhotoImage_" + layoutId_);
}

std::optional<platform::URLRequest> GLWProjectImageUploadTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  // The upload goes to the login settings' "upload_end_point", not the REST base. That value is
  // first read with GLWAuthUtils::urlIn, then parsed as text; if neither works, the
  // kGLWErrorNoRequest error is set.
  auto settings = auth_->getLoginSettings();
  std::optional<platform::URL> base;
  if (settings) {
    if (auto it = settings->find("upload_end_point"); it != settings->end()) {
      base = GLWAuthUtils::urlIn(it->second);
      if (!base && it->second.isText()) base = platform::URL::parse(it->second.text());
    }
  }
  if (!base) {
    setError(GLWPublisherError(kGLWErrorNoRequest,
                               Value(platform::Dict{{"errorDescription", Value("The login names no upload endpoint")}})));
    return std::nullopt;
  }
  // The upload path is resolved against that endpoint.
  auto url = platform::URL::parse(uploadPath(), *base);
  if (!url) return std::nullopt;

  // An image held as an address is sent as a JSON body naming it, with no file data. An image held
  // as bytes goes as a multipart form.
  if (const auto* address = std::get_if<platform::URL>(&image_)) {
    platform::URLRequest request(url->absoluteString(), "POST");
    OptionalError writeError;
    if (auto data = GLWJson::dataWithJSONObject(Value(GLWProjectImageUpload(address->absoluteString()).toJSON()),
                                                &writeError))
      request.body = std::move(*data);
    request.setValue("application/json", "Content-Type");
    auth_->oAuth1AuthorizeRequest(request);
    return request;
  }

  auto bytes = std::get<std::shared_ptr<const Bytes>>(image_);
  // A null byte buffer becomes an empty one, so the form still gets its file part.
  if (!bytes) bytes = std::make_shared<const Bytes>();
  const std::string fileName = uploadFileName();
  std::optional<platform::URLRequest> made;
  // The boundary is drawn at random; one that the picture happens to hold is
  // drawn again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    OptionalError formError;
    made = platform::HTTPRequestSerializer().multipartFormRequestWithMethod(
        "POST", url->absoluteString(), Value(platform::Dict{}),
        [&](platform::MultipartFormData& form) {
          form.appendPartWithFileData(bytes, kGLWProjectImageUploadPartName, fileName, "image/jpeg");
        },
        &formError);
    if (!made) {
      setError(formError);
      return std::nullopt;
    }
    const std::string type = made->valueForHTTPHeaderField("Content-Type").value_or("");
    const auto at = type.find("boundary=");
    if (at == std::string::npos) break;
    // Nine is the length of "boundary=", and the body's delimiter is "--" plus the boundary; for
    // example, "multipart/form-data; boundary=XYZ" gives "--XYZ".
    const std::string boundary = "--" + type.substr(at + 9);
    if (std::search(bytes->begin(), bytes->end(), std::boyer_moore_horspool_searcher(boundary.begin(), boundary.end())) ==
        bytes->end())
      break;
  }
  // When the body is built in blocks, the length is the sum of the blocks' sizes, with a null
  // block counting 0. Otherwise it is the plain body's size.
  std::int64_t length = 0;
  if (!made->bodyBlocks.empty()) {
    for (const auto& block : made->bodyBlocks) length += block ? static_cast<std::int64_t>(block->size()) : 0;
  } else {
    length = static_cast<std::int64_t>(made->body.size());
  }
  made->setValue(std::to_string(length), "Content-Length");
  // Signed after Content-Length is set, so signing sees the final headers.
  auth_->oAuth1AuthorizeRequest(*made);
  return made;
}

std::optional<Value> GLWProjectImageUploadTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The upload's reply is read as a GLWUserPhotoImage.
  auto image = GLWUserPhotoImage::userPhotoImageFromJSON(json, error);
  if (!image) return std::nullopt;
  return Value::object(image);
}

std::string GLWProjectImageUpload::description() const {
  // The error pointer is null, so a failed write just gives an empty description.
  auto data = GLWJson::dataWithJSONObject(Value(toJSON()), nullptr);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

// ---- recipients ----

bool GLWProjectWrapper::isReturnAddressRequired() {
  // A return address is required for the signature-card product type or the mail-for-me delivery
  // option; with no project it is not required.
  const auto& project = GLWWidgetController::sharedController().project();
  if (!project) return false;
  return project->productType() == kGLWSignatureCardProductType ||
         project->deliveryOption() == std::optional<std::string>(kGLWDeliveryMailForMe);
}

void GLWProjectWrapper::addRecipientsToProject(GLWProject& project) {
  auto& controller = GLWWidgetController::sharedController();
  std::vector<std::shared_ptr<GLWRecipient>> recipients;
  const auto& selected = controller.selectedContactsList();
  // One extra slot is kept for the return address.
  recipients.reserve((selected ? selected->size() : 0) + 1);
  if (selected) {
    for (const auto& contact : *selected) {
      auto recipient = std::make_shared<GLWRecipient>();
      // Each selected contact becomes a legacy recipient; a null contact still adds one, with no
      // address id, so the count matches the selection.
      recipient->type = kGLWRecipientLegacy;
      if (contact) recipient->address_id = contact->contactId;
      recipients.push_back(recipient);
    }
  }
  // The return address goes last, and only when one is set and isReturnAddressRequired agrees.
  if (const auto& returnAddress = controller.returnAddress(); returnAddress && isReturnAddressRequired()) {
    auto recipient = std::make_shared<GLWRecipient>();
    recipient->type = kGLWRecipientReturnAddress;
    recipient->address_id = returnAddress->contactId;
    recipients.push_back(recipient);
  }
  // With no recipients built, any recipients the project already has stay as they are; otherwise
  // they are replaced.
  if (!recipients.empty()) project.recipients = std::move(recipients);
}
