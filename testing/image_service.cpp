/*
 * Serves stored pictures by name on GET /images/<name>. The constructor encodes three fixtures,
 * and `addImage` adds or replaces entries. `install` keeps the host pointer, so request counts
 * come from the host's record of requests rather than from counters here. One mutex guards both
 * the picture map and that pointer.
 */
#include "testing/image_service.h"

#include "platform/image/codec.h"
#include "platform/image/image.h"

namespace localsvc {

namespace {
std::string encoded(const platform::Color& color, double w, double h, bool jpeg) {
  platform::ImagePtr image = platform::Image::withColor(color, platform::Size{w, h});
  auto bytes = jpeg ? platform::imageJPEGRepresentation(*image, 0.9) : platform::imagePNGRepresentation(*image);
  // If encoding fails, the fixture is stored as an empty body and is still answered with status
  // 200.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}
}  // namespace

ImageService::ImageService() {
  addImage("event.png", encoded(platform::Color::redColor(), 40, 20, false), "image/png");
  addImage("banner.jpg", encoded(platform::Color::rgba(0, 0, 1), 60, 30, true), "image/jpeg");
  addImage("checkcode.png", encoded(platform::Color::grayColor(), 80, 30, false), "image/png");
}

void ImageService::install(LocalService& host) {
  {
    std::lock_guard lock(mu_);
    // Set under the lock because `recorded()` reads it from other threads.
    host_ = &host;
  }
  host.route("GET", "/images/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    // The text captured after "/images/" is used as the map key exactly as received.
    const std::string name = req.matches[1];
    std::lock_guard lock(mu_);
    auto it = pictures_.find(name);
    if (it == pictures_.end()) {
      res.status = 404;
      res.set_content("{}", "application/json");
      return;
    }
    res.status = 200;
    res.set_content(it->second.bytes, it->second.contentType);
  });
}

void ImageService::addImage(const std::string& name, std::string bytes, std::string contentType) {
  std::lock_guard lock(mu_);
  pictures_[name] = Picture{std::move(bytes), std::move(contentType)};
}

std::string ImageService::imageBytes(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = pictures_.find(name);
  return it == pictures_.end() ? std::string() : it->second.bytes;
}

std::size_t ImageService::requestCount(const std::string& name) const {
  std::size_t n = 0;
  for (const RecordedRequest& r : recorded())
    if (r.path == pathFor(name)) ++n;
  return n;
}

std::size_t ImageService::totalRequests() const {
  std::size_t n = 0;
  for (const RecordedRequest& r : recorded())
    if (r.path.rfind(pathFor(""), 0) == 0) ++n;
  return n;
}

std::vector<RecordedRequest> ImageService::recorded() const {
  // The pointer is copied under the lock and the host is called after the lock is released, so
  // `mu_` is never held during `requests()`.
  LocalService* host;
  {
    std::lock_guard lock(mu_);
    host = host_;
  }
  // Before `install` there is no host, so both counts are 0.
  return host ? host->requests() : std::vector<RecordedRequest>{};
}

}  // namespace localsvc
