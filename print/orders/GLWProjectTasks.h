// The server project's calls of the print service, as tasks of the kit's
// task layer (GLWPublisherTask: start, one report to the delegate on the
// main thread), each signed by its authentication, and the recipients a
// server project gets from the contacts chosen for the order.
//
// - GLWSaveProjectTask: POST "/services/rest/v2/project/@me/@self" for a
//   project without id, PUT ".../@self/<projectId>" for one with an id; the
//   body is the project's JSON form (no content type of its own). The reply
//   is read back as the saved project (GLWProject).
// - GLWReadProjectTask: GET ".../@self/<projectId>", read as a project.
// - GLWProjectImageUploadTask: POST, against the login settings'
//   "upload_end_point", of ".../@self/<projectId>/surfaceCategory/<name>/
//   surface/<n>/userPhotoImage/<layoutId>", the name and layout id escaped
//   as one path segment each (so a "/" or "?" of a name given by the service
//   stays inside its segment). A URL image is sent as the JSON
//   {"externalUrl": <url>} ("Content-Type: application/json"); bytes as a
//   multipart document with one part "upload", file name
//   "project_<id>_surfaceCategory_<name>_surface_<n>_userPhotoImage_<layout>"
//   and type "image/jpeg", with the document's Content-Type and
//   Content-Length. Quotes, backslashes and control characters are dropped
//   from the file name, so a service-given name cannot break the part's
//   header. The image bytes are shared with the body, not copied. The reply
//   is read as a GLWUserPhotoImage; the upload progress reaches a delegate
//   that answers it.
// - GLWProjectWrapper: `addRecipientsToProject` gives a project one "legacy"
//   recipient per selected contact (its contact id) and a "return_addr" one
//   for the controller's return address when the product needs one
//   (`isReturnAddressRequired`: the signature card, product type 1003, or
//   the delivery option "mailForMe"); an empty list leaves the project's
//   recipients as they were.
// Every project task fails at once with error 19 and sends nothing without a
// signed-in user. Models reach the delegate as Value::object.
//
// The delegate interfaces below turn the task layer's operations into typed
// calls; a wrapper that starts these tasks adopts them.
//
// Threads: main thread (tasks start from any thread and report on main).
// Ownership: tasks hold their project, image and delegate until they
// report. Failure: error values to the delegate; a task made without
// authentication throws GLWException (misuse).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/value.h"
#include "platform/text/url.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWServerProject.h"

inline constexpr const char* kGLWProjectPath = "/services/rest/v2/project/@me/@self";
inline constexpr const char* kGLWSaveProjectSucceeded = "saveProjectSucceededWithData:";
inline constexpr const char* kGLWSaveProjectFailed = "saveProjectFailedWithError:";
inline constexpr const char* kGLWReadProjectSucceeded = "readProjectSucceededWithData:";
inline constexpr const char* kGLWReadProjectFailed = "readProjectFailedWithError:";
inline constexpr const char* kGLWProjectImageUploadSucceeded = "projectImageUploadSucceededWithData:";
inline constexpr const char* kGLWProjectImageUploadFailed = "projectImageUploadFailedWithError:";
inline constexpr const char* kGLWProjectImageUploadDidSendBytes =
    "projectImageUploadDidSendBytes:totalBytesSent:totalBytesExpectedToSend:";
inline constexpr const char* kGLWProjectImageUploadReceivedData = "projectImageUploadReceivedData:";
inline constexpr const char* kGLWProjectImageUploadPartName = "upload";
inline constexpr std::int32_t kGLWSignatureCardProductType = 1003;
inline constexpr const char* kGLWDeliveryMailForMe = "mailForMe";
inline constexpr const char* kGLWRecipientLegacy = "legacy";
inline constexpr const char* kGLWRecipientReturnAddress = "return_addr";

// What an image upload sends: a web address, or the JPEG bytes.
using GLWUploadImage = std::variant<platform::URL, std::shared_ptr<const platform::Bytes>>;

class GLWSaveProjectTaskDelegate : public GLWTaskDelegate {
 public:
  virtual void saveProjectSucceededWithData(const std::shared_ptr<GLWProject>& project) = 0;
  virtual void saveProjectFailedWithError(const platform::Error& error) = 0;
  virtual void taskDidStopped() {}
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  void perform(std::string_view selector) override;
};

class GLWProjectImageUploadTaskDelegate : public GLWTaskDelegate {
 public:
  virtual void projectImageUploadSucceededWithData(const std::shared_ptr<GLWUserPhotoImage>& image) = 0;
  virtual void projectImageUploadFailedWithError(const platform::Error& error) = 0;
  virtual void projectImageUploadDidSendBytes(std::int64_t bytesSent, std::int64_t totalBytesSent,
                                              std::int64_t totalBytesExpectedToSend) = 0;
  virtual void projectImageUploadReceivedData(const platform::Value& data) {}
  virtual void taskDidStopped() {}
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  void performWithIntegers(std::string_view selector, std::int64_t a, std::int64_t b, std::int64_t c) override;
  void perform(std::string_view selector) override;
};

class GLWSaveProjectTask : public GLWPublisherTask {
 public:
  GLWSaveProjectTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWProject> project,
                     std::shared_ptr<GLWTaskDelegate> delegate);
  const std::shared_ptr<GLWProject>& project() const { return project_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::shared_ptr<GLWProject> project_;
};

class GLWReadProjectTask : public GLWPublisherTask {
 public:
  GLWReadProjectTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t projectId,
                     std::shared_ptr<GLWTaskDelegate> delegate);
  std::int64_t projectId() const { return projectId_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::int64_t projectId_;
};

class GLWProjectImageUploadTask : public GLWPublisherTask {
 public:
  GLWProjectImageUploadTask(GLWUploadImage image, std::int64_t projectId, std::string surfaceCategoryName,
                            std::int64_t surfaceNumber, std::string layoutId, std::shared_ptr<GLWAuthentication> auth,
                            std::shared_ptr<GLWTaskDelegate> delegate);

  const GLWUploadImage& image() const { return image_; }
  std::int64_t surfaceNumber() const { return surfaceNumber_; }
  const std::string& surfaceCategoryName() const { return surfaceCategoryName_; }
  const std::string& layoutId() const { return layoutId_; }
  std::int64_t projectId() const { return projectId_; }

  // The path below the upload endpoint, each service-given piece escaped.
  std::string uploadPath() const;
  // The multipart part's file name (quotes, backslashes and controls dropped).
  std::string uploadFileName() const;

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  GLWUploadImage image_;
  std::int64_t surfaceNumber_;
  std::string surfaceCategoryName_;
  std::string layoutId_;
  std::int64_t projectId_;
};

// The JSON body of an upload by address.
class GLWProjectImageUpload {
 public:
  explicit GLWProjectImageUpload(std::string url) : externalUrl(std::move(url)) {}
  std::string externalUrl;
  platform::Dict toJSON() const { return {{"externalUrl", platform::Value(externalUrl)}}; }
  std::string description() const;
};

class GLWProjectWrapper {
 public:
  static bool isReturnAddressRequired();
  static void addRecipientsToProject(GLWProject& project);
};
