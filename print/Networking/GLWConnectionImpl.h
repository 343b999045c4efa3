// GLWConnectionImpl: the print kit's synchronous downloader (the kit's
// picture loading calls it off the main thread): the whole content at an
// http or https URL, read through the fetcher's synchronous read within
// kGLWConnectionTimeLimit seconds, or nothing when it cannot be read. Other
// schemes (file: among them) read nothing.
//
// Threads: any but the main thread (it blocks its caller).
// Failure: nothing, with a log line.
#pragma once

#include <optional>

#include "platform/core/value.h"
#include "platform/text/url.h"

inline constexpr double kGLWConnectionTimeLimit = 60;

// What reads a URL's contents for the kit (a picture's reads go through
// its own connection, so a test may hand it another).
class GLWConnection {
 public:
  virtual ~GLWConnection() = default;
  virtual std::optional<platform::Bytes> getDataFromUrl(const platform::URL& url) const = 0;
};

class GLWConnectionImpl : public GLWConnection {
 public:
  std::optional<platform::Bytes> getDataFromUrl(const platform::URL& url) const override;
};
