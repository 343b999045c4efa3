// ImageDownloader: downloads images over HTTPClient (platform/http), one
// transfer per URL shared by every requester that asks for it while it
// runs.
//
// `downloadImageWithURL(url, done)` joins the running transfer of the URL,
// or starts one (a plain GET; any content type; a status outside 200-299
// fails). When the answer comes, the body is decoded on the downloader's
// own queue (never the main thread); then, on the main queue, each
// requester still waiting gets the image and the downloaded bytes, or the
// error: the transport's (NSURLErrorDomain), the serialiser's for a bad
// status, or the image codec's ("PlatformImageErrorDomain") for a body
// that is no picture. Each requester's token cancels that requester alone
// (it is then never called); when the last one cancels, the transfer is
// cancelled too. A URL that cannot be requested fails like a transport
// error, on the main queue.
//
// Threads: `downloadImageWithURL`, `cancel` and `transferCount` on the main
// thread; completions run there. Ownership: `sharedDownloader` lives for the
// process; a transfer holds its requesters' completions until it answers or
// they cancel; tokens refer to the downloader weakly. Failure: only
// through the completion's error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/http/http_client.h"
#include "platform/image/image.h"

namespace platform {

class ImageDownloader;

// One requester's place in a transfer.
class ImageDownloadToken {
 public:
  ImageDownloadToken(std::weak_ptr<ImageDownloader> downloader, std::string url, std::uint64_t id)
      : downloader_(std::move(downloader)), url_(std::move(url)), id_(id) {}
  // Main thread: this requester is never called.
  void cancel();
  const std::string& url() const { return url_; }

 private:
  std::weak_ptr<ImageDownloader> downloader_;
  std::string url_;
  std::uint64_t id_;
};

class ImageDownloader : public std::enable_shared_from_this<ImageDownloader> {
 public:
  using Done = OnceCallback<void(ImagePtr image, Bytes data, OptionalError error)>;

  static std::shared_ptr<ImageDownloader> sharedDownloader();
  static std::shared_ptr<ImageDownloader> create();

  std::shared_ptr<ImageDownloadToken> downloadImageWithURL(const std::string& url, Done done);
  // Transfers running now.
  std::size_t transferCount() const;

  ImageDownloader();
  ImageDownloader(const ImageDownloader&) = delete;
  ImageDownloader& operator=(const ImageDownloader&) = delete;

 private:
  friend class ImageDownloadToken;
  struct Transfer {
    HTTPClient::OperationPtr operation;
    std::vector<std::pair<std::uint64_t, Done>> requesters;
  };
  void cancel(const std::string& url, std::uint64_t id);
  // Main thread: the answer of `transfer`, handed to its requesters.
  void finish(const std::string& url, const std::shared_ptr<Transfer>& transfer, const ImagePtr& image,
              const Bytes& data, const OptionalError& error);

  HTTPClient::Ptr client_;
  DispatchQueuePtr decodeQueue_;
  std::map<std::string, std::shared_ptr<Transfer>> transfers_;  // main thread
  std::uint64_t lastId_ = 0;
};

}  // namespace platform
