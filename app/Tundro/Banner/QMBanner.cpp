/*
 * Maps the update service's banner records to and from JSON and fetches the current banner list.
 * Both key maps are built once as function statics. The banner map passes "images" to the image
 * map and sends "id" and "stoped_at" through wholeNumber. The fetch maps "data.banners", keeps
 * only the first record, and hands it to one completion shared by the success and failure
 * handlers.
 */
#include "app/Tundro/Banner/QMBanner.h"

#include <cmath>

#include "app/Tundro/Tundro.h"
#include "platform/text/string_ops.h"

namespace {

// A whole number from a number (a fraction dropped) or a decimal text.
std::optional<std::int64_t> wholeNumber(const platform::Value& v) {
  if (v.isInteger()) return v.intValue();
  // The bound keeps the truncating cast inside the int64 range, which ends near 9.22e18; NaN,
  // infinities and larger values give nothing. Example: 1400000000.9 truncates to 1400000000.
  if (v.isReal() && std::isfinite(v.doubleValue()) && std::fabs(v.doubleValue()) < 9.2e18)
    return static_cast<std::int64_t>(std::trunc(v.doubleValue()));
  if (v.isText() && !v.text().empty() && v.text().find_first_not_of("-0123456789") == std::string::npos)
    return platform::longLongValue(v.text());
  return std::nullopt;
}

}  // namespace

const platform::JSONKeyMap<QMBannerImage>& QMBannerImage::keyMap() {
  static const auto map =
      platform::JSONKeyMap<QMBannerImage>().map("url", &QMBannerImage::url).map("size", &QMBannerImage::size);
  return map;
}

const platform::JSONKeyMap<QMBanner>& QMBanner::keyMap() {
  static const auto map = platform::JSONKeyMap<QMBanner>()
                              .map("id",
                                   [](QMBanner& banner, const platform::Value& v) {
                                     const auto id = wholeNumber(v);
                                     if (id) banner.bannerId = *id;
                                     // A false return reports the value as not mappable, as for
                                     // the id "first", and that fails the fetch.
                                     return id.has_value();
                                   })
                              .map("h5_url", &QMBanner::link)
                              .map("name", &QMBanner::name)
                              .map("position", &QMBanner::position)
                              .map("stoped_at",
                                   [](QMBanner& banner, const platform::Value& v) {
                                     const auto seconds = wholeNumber(v);
                                     if (seconds) banner.stopedAt = platform::Date{static_cast<double>(*seconds)};
                                     return seconds.has_value();
                                   })
                              .map("images", &QMBanner::images, QMBannerImage::keyMap());
  return map;
}

platform::Value QMBannerImage::JSONDictionary() const { return platform::Value{{"url", url}, {"size", size}}; }

platform::Value QMBanner::JSONDictionary() const {
  platform::List imageList;
  for (const QMBannerImage& image : images) imageList.push_back(image.JSONDictionary());
  platform::Value json{{"id", bannerId},     {"h5_url", link},          {"name", name},
                       {"position", position}, {"images", std::move(imageList)}};
  // Written only when there is a date, so reading it back leaves stopedAt empty; the seconds are
  // truncated just as the key map reads them.
  if (stopedAt) json["stoped_at"] = static_cast<std::int64_t>(std::trunc(stopedAt->seconds));
  return json;
}

void QMBanner::fetchBannerWithCompletionHandler(Completion completion) {
  // The completion sits in one shared slot captured by both handlers, so whichever handler runs
  // reaches the same callback.
  auto done = std::make_shared<Completion>(std::move(completion));
  sharedTundroClient()->GET(
      "banners.json", platform::Value(),
      [done](const auto&, const platform::Value& answer) {
        const platform::Value* list = platform::valueForKeyPath(answer, "data.banners");
        bool failed = !list || !list->isList();
        std::vector<QMBanner> banners;
        // Any element that fails to map sets failed, so one bad element gives no banner at all,
        // not the remaining ones.
        if (!failed) banners = keyMap().models(*list, [&](const platform::Error&) { failed = true; });
        std::shared_ptr<const QMBanner> first;
        if (!failed && !banners.empty()) first = std::make_shared<QMBanner>(std::move(banners.front()));
        // A missing or malformed list, an empty list and a mapping failure all arrive here as a
        // null banner with no error.
        if (*done) std::move(*done)(first, std::nullopt);
      },
      [done](const auto&, const platform::Error& error) {
        if (*done) std::move(*done)(nullptr, error);
      });
}
