// The print kit's upload pieces as the kit's core uses them: the shared
// upload manager (GLWUploadManager) that uploads the project's pictures
// (the client projects of GLWProjectBase.h) to the first surface category
// of the product's specification (GLWProjectSpec.h). The orders part of the
// kit builds it out.
//
// Threads: main thread. Ownership: the upload manager is shared until
// `removeInstance`. Failure: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "print/Utilities/DefaultTaskFactory.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectSpec.h"
#include "print/orders/GLWUploadTask.h"

class GLWAuthentication;
class GLWUploadManager;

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
