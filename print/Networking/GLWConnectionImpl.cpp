/*
 * Reads the whole content of an http or https URL synchronously, returning the bytes or nothing
 * with a warning logged.
 */
#include "print/Networking/GLWConnectionImpl.h"

#include "platform/core/log.h"
#include "platform/http/http_fetcher.h"

std::optional<platform::Bytes> GLWConnectionImpl::getDataFromUrl(const platform::URL& url) const {
  // The scheme is checked before any read, so file: and other URLs are never fetched.
  if (url.scheme() != "http" && url.scheme() != "https") {
    logWarning(platform::LogCategory{"print-kit"}, "not read (only http and https): " + url.absoluteString());
    return std::nullopt;
  }
  // This blocks the caller for up to kGLWConnectionTimeLimit (60) seconds.
  auto read = platform::HTTPFetcher::readWholeURL(url.absoluteString(), kGLWConnectionTimeLimit);
  if (read.error) {
    logWarning(platform::LogCategory{"print-kit"},
               "could not read " + url.absoluteString() + ": " + read.error->localizedDescription());
    return std::nullopt;
  }
  return read.data;
}
