// The print kit's product and upload pieces as the kit's core uses them:
// the project being ordered (GLWProjectBase: its image count, the count
// of images already at the service, its merchandise id, product type and
// description and delivery option) and the shared upload manager
// (GLWUploadManager) that uploads the project's pictures to the first
// surface category of the product's specification (GLWProjectSpec.h). The
// service's own project is GLWServerProject.h. The catalogue and orders part
// of the kit builds them out.
//
// Threads: main thread. Ownership: the upload manager is shared until
// `removeInstance`. Failure: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Utilities/DefaultTaskFactory.h"
#include "print/orders/GLWProjectSpec.h"
#include "print/orders/GLWUploadTask.h"

class GLWAuthentication;
class GLWImage;
class GLWUploadManager;

// `validateProject`: the merchandise id must be positive and, when the
// project names the countries it is sold in (`countries`, upper-case codes),
// the kit's current country (GLWUIUtils `getCountryCode`) one of them; else
// false and error 58 of "com.glimpera.PublisherAuth" whose user info holds
// "message" ("SDK product id (<id>) is not supported for the current country
// (<code>)"), "sdkProductId" and "countryCode".
struct GLWProjectBase {
  int imageCount = 0;
  std::int64_t mediaItemCount = 0;
  std::int64_t mrchId = 0;
  int type = 0;
  std::string description;
  std::string delivery;
  int getImageCount() const { return imageCount; }
  std::int64_t getMediaItemCount() const { return mediaItemCount; }
  std::int64_t getMrchId() const { return mrchId; }
  int productType() const { return type; }
  const std::string& productDescription() const { return description; }
  const std::string& deliveryOption() const { return delivery; }

  std::vector<std::string> countries;
  std::shared_ptr<GLWImage> image;
  std::vector<std::shared_ptr<GLWImage>> images;
  bool validateProject() const { return validateProject(nullptr); }
  bool validateProject(platform::OptionalError* error) const;
  const std::shared_ptr<GLWImage>& productImage() const { return image; }
  const std::vector<std::shared_ptr<GLWImage>>& getImageList() const { return images; }
};

// What the upload manager tells the one that started it.
class GLWUploadManagerDelegate {
 public:
  virtual ~GLWUploadManagerDelegate() = default;
  virtual void imageUploadsSuccessful() {}
};

class GLWUploadManager : public std::enable_shared_from_this<GLWUploadManager> {
 public:
  static std::shared_ptr<GLWUploadManager> sharedUploadMgr();
  static void removeInstance();

  void setAuth(std::shared_ptr<GLWAuthentication> auth) { auth_ = std::move(auth); }
  const std::shared_ptr<GLWAuthentication>& auth() const { return auth_; }
  void setSurfaceSpec(std::shared_ptr<GLWProjectSpecSurfaceCategory> spec) { surfaceSpec_ = std::move(spec); }
  const std::shared_ptr<GLWProjectSpecSurfaceCategory>& surfaceSpec() const { return surfaceSpec_; }
  void setDelegate(std::shared_ptr<GLWUploadManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<GLWUploadManagerDelegate>& delegate() const { return delegate_; }
  // Starts uploading the project's pictures (counted here until the uploads exist).
  void startUpload() { ++starts_; }
  int starts() const { return starts_; }
  GLWUploadTask createTaskForImg(const std::string& image, const std::string& surfCatgName, std::int64_t surfNum,
                                 const std::string& layoutId) const {
    return {image, surfCatgName, surfNum, layoutId};
  }
  const DefaultTaskFactory& taskFactory() const { return factory_; }

 private:
  std::shared_ptr<GLWAuthentication> auth_;
  std::shared_ptr<GLWProjectSpecSurfaceCategory> surfaceSpec_;
  std::shared_ptr<GLWUploadManagerDelegate> delegate_;
  DefaultTaskFactory factory_;
  int starts_ = 0;
};
