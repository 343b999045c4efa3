// QMBanner: a promotional picture with a web link, shown at the foot of the
// side menu; QMBannerImage: one picture of it in one size.
//
// The update service serves the current banners as GET "banners.json" under
// its base URL (through `sharedTundroClient`): {"data": {"banners": [{"id",
// "h5_url", "name", "position", "stoped_at", "images": [{"url", "size"}]}]}}.
// The records are filled by the JSON-to-model mapping layer: "id" a number
// or decimal text, "stoped_at" seconds since 1970 with any fraction dropped.
// `stopedAt` is not compared with the clock: the first banner is handed over
// whatever its end time.
//
// `JSONDictionary` writes a record back in the answer's form: every key
// above ("id" a number, "stoped_at" whole seconds since 1970, left out when
// there is no date; "images" a list), so that the key map reads the same
// record back from it.
//
// Threads: the fetch may start on any thread; its completion runs on the
// main thread.
// Failure: a failed request (transport, HTTP status, no JSON) hands the HTTP
// client's error; "banners" missing, not a list, or holding an element that
// does not map hands (nothing, nothing): no banner and no error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/foundation/json_model.h"

struct QMBannerImage {
  std::string url;
  std::string size;  // "500x120": width, "x", height

  static const platform::JSONKeyMap<QMBannerImage>& keyMap();
  platform::Value JSONDictionary() const;
};

struct QMBanner {
  using Completion =
      platform::OnceCallback<void(const std::shared_ptr<const QMBanner>& banner, const platform::OptionalError&)>;

  std::int64_t bannerId = 0;
  std::string link;  // the web page the banner opens
  std::string name;
  std::string position;
  std::optional<platform::Date> stopedAt;
  std::vector<QMBannerImage> images;

  static const platform::JSONKeyMap<QMBanner>& keyMap();
  platform::Value JSONDictionary() const;
  // The first banner of the service's answer, or nothing.
  static void fetchBannerWithCompletionHandler(Completion completion);
};
