// GLWImageUploadWrapperDelegate: what a screen following one order's
// processing hears of it (GLWImageUploadWrapper.h): each photo uploaded
// (`uploadingImageOutOf`, uploaded so far and the order's photo count), the
// upload done, the order confirmed, the order failed (with the wrapper, so
// the screen can offer retry and cancel). Every call has an empty default:
// a screen answers only what it shows.
//
// Threads: main thread. Ownership: the wrapper holds its delegate weakly.
// Failure: none.
#pragma once

#include <cstdint>

class GLWImageUploadWrapper;

class GLWImageUploadWrapperDelegate {
 public:
  virtual ~GLWImageUploadWrapperDelegate() = default;
  virtual void uploadingImageOutOf(std::int32_t uploaded, std::int32_t count) {}
  virtual void uploadCompleted() {}
  virtual void orderCompleted() {}
  virtual void orderFailed(GLWImageUploadWrapper& wrapper) {}
};
