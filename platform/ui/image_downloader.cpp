/*
 * Shares one HTTP GET per URL among every caller who asks for it while it runs. Each call gets a
 * new id and a token, and the first call for a URL creates a Transfer and starts the request. The
 * success and failure handlers run on the decode queue: a body is decoded there, then the result
 * hops to the main queue into finish. finish delivers only if the transfer is still the one mapped
 * for its URL, and calls each remaining requester once. cancel removes one requester, and when
 * none remain it drops the transfer and cancels its request.
 */
#include "platform/ui/image_downloader.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/http/serialization.h"

namespace platform {

void ImageDownloadToken::cancel() {
  if (auto downloader = downloader_.lock()) downloader->cancel(url_, id_);
}

std::shared_ptr<ImageDownloader> ImageDownloader::sharedDownloader() {
  // The pointer is never deleted, so the shared downloader survives static destruction; the local
  // static is built once, on the first call.
  static auto* shared = new std::shared_ptr<ImageDownloader>(create());  // lives for the whole process
  return *shared;
}

std::shared_ptr<ImageDownloader> ImageDownloader::create() { return std::make_shared<ImageDownloader>(); }

ImageDownloader::ImageDownloader()
    : client_(HTTPClient::create()), decodeQueue_(DispatchQueue::concurrent("ImageDownloader.decode")) {
  client_->setResponseSerializer(std::make_shared<HTTPResponseSerializer>());
  // Completions land on the decode queue, so the handlers below decode off the main thread.
  client_->setCompletionQueue(decodeQueue_);
}

std::shared_ptr<ImageDownloadToken> ImageDownloader::downloadImageWithURL(const std::string& url, Done done) {
  assertOnMain();
  // Ids start at 1 and are unique per downloader, so a token removes only its own requester.
  const std::uint64_t id = ++lastId_;
  auto token = std::make_shared<ImageDownloadToken>(weak_from_this(), url, id);
  // A running transfer for the URL is joined and no second request is made.
  if (auto it = transfers_.find(url); it != transfers_.end()) {
    it->second->requesters.emplace_back(id, std::move(done));
    return token;
  }
  auto transfer = std::make_shared<Transfer>();
  transfer->requesters.emplace_back(id, std::move(done));
  transfers_[url] = transfer;
  std::weak_ptr<ImageDownloader> weak = weak_from_this();
  // Held weakly, so a pending answer keeps neither the downloader nor a cancelled transfer alive
  // and does nothing once either is gone.
  std::weak_ptr<Transfer> weakTransfer = transfer;
  auto answer = [weak, weakTransfer, url](ImagePtr image, Bytes data, OptionalError error) {
    DispatchQueue::main().async([=] {
      auto self = weak.lock();
      auto transfer = weakTransfer.lock();
      if (self && transfer) self->finish(url, transfer, image, data, error);
    });
  };
  transfer->operation = client_->GET(
      url, Value(),
      [answer, url](const HTTPRequestOperation::Ptr&, const Value& body) {
        // On the decode queue.
        const Bytes& data = body.bytes();
        OptionalError error;
        const std::string path = url.substr(0, url.find_first_of("?#"));
        ImagePtr image = Image::imageWithData(data, Image::scaleFromFileName(path), &error);
        answer(image, data, image ? std::nullopt : error);
      },
      [answer](const HTTPRequestOperation::Ptr&, const Error& error) { answer(nullptr, {}, error); });
  return token;
}

void ImageDownloader::finish(const std::string& url, const std::shared_ptr<Transfer>& transfer, const ImagePtr& image,
                             const Bytes& data, const OptionalError& error) {
  auto it = transfers_.find(url);
  // Drops the answer of a transfer that was cancelled, or that was replaced by a newer transfer
  // for the same URL.
  if (it == transfers_.end() || it->second != transfer) return;
  // Erased before the completions run, so a completion that asks for the same URL starts a new
  // transfer.
  transfers_.erase(it);
  for (auto& [id, done] : transfer->requesters) std::move(done)(image, data, error);
}

void ImageDownloader::cancel(const std::string& url, std::uint64_t id) {
  assertOnMain();
  auto it = transfers_.find(url);
  if (it == transfers_.end()) return;
  auto transfer = it->second;
  std::erase_if(transfer->requesters, [id](const auto& r) { return r.first == id; });
  // Other requesters still wait, so the transfer keeps running.
  if (!transfer->requesters.empty()) return;
  transfers_.erase(it);
  if (transfer->operation) transfer->operation->cancel();
}

std::size_t ImageDownloader::transferCount() const { return transfers_.size(); }

}  // namespace platform
