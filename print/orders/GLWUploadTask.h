// GLWUploadTask: an upload task for one picture of the project, as the upload
// manager makes it (the image, the surface category's name, the surface's
// number and the layout). The catalogue and orders part of the kit runs it.
//
// Threads: a plain value. Failure: none.
#pragma once

#include <cstdint>
#include <string>

struct GLWUploadTask {
  std::string image;
  std::string surfaceCategoryName;
  std::int64_t surfaceNumber = 0;
  std::string layoutId;
  friend bool operator==(const GLWUploadTask&, const GLWUploadTask&) = default;
};
