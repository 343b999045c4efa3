/*
 * Turns a photo's shooting data into display texts, either from an asset's image properties or
 * from the storage service's first metadata record, and answers questions about the stored
 * location. Each factory starts from an empty model and sets a field only when its key holds the
 * expected kind of value, so anything missing stays none. `initWithAsset` only gathers the default
 * representation's metadata and the asset's location, then hands both to `initWithProperties`.
 * That path converts raw EXIF values with the static helpers `gh_humanTime`, `shootModelLabel` and
 * `exposureText`.
 */
#include "album/model/Models/PXExifInfo.h"

#include <cmath>

#include "platform/image/image_properties.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "service/Utils/DigestAdditions.h"

namespace {

// True for a text that is empty or holds only whitespace and newlines, so "  " counts as blank.
bool isBlank(const std::string& text) {
  return platform::trimming(text, platform::CharacterSet::whitespaceAndNewline()).empty();
}

// A non-empty text of the dictionary, or none.
std::optional<std::string> nonEmptyText(const platform::Value& dict, const char* key) {
  // Whatever the lookup yields for this key, only a non-empty text passes, so a number such as
  // fNumber 2.2 leaves the field none.
  const platform::Value& v = dict[key];
  if (!v.isText() || v.text().empty()) return std::nullopt;
  return v.text();
}

// A coordinate degree given as a number or a text that is not blank.
std::optional<double> degree(const platform::Value& v) {
  // Both branches round through float, so a degree keeps only single precision; a blank text gives
  // none rather than being parsed.
  if (v.isNumber()) return static_cast<double>(static_cast<float>(v.doubleValue()));
  if (v.isText() && !isBlank(v.text())) return static_cast<double>(static_cast<float>(v.doubleValue()));
  return std::nullopt;
}

}  // namespace

std::shared_ptr<PXExifInfo> PXExifInfo::initWithAsset(const platform::ALAsset& asset) {
  // The representation may be absent; the empty Value then matches no dictionary, so only the
  // location is set.
  auto rep = asset.defaultRepresentation();
  return initWithProperties(rep ? rep->metadata() : platform::Value(), asset.location());
}

std::shared_ptr<PXExifInfo> PXExifInfo::initWithProperties(const platform::Value& p,
                                                           std::shared_ptr<const platform::CLLocation> location) {
  auto info = std::make_shared<PXExifInfo>();
  if (const platform::Value* tiff = p.find(platform::kCGImagePropertyTIFFDictionary); tiff && tiff->isDict()) {
    if (const auto* model = tiff->find(platform::kCGImagePropertyTIFFModel); model && model->isText()) {
      info->device_ = model->text();
    }
    // Any non-null kind is turned into text here, unlike the service path, which accepts only a
    // text.
    if (const auto* x = tiff->find(platform::kCGImagePropertyTIFFXResolution); x && !x->isNull()) {
      info->resolution_ = x->stringValue();
    }
  }
  if (const platform::Value* exif = p.find(platform::kCGImagePropertyExifDictionary); exif && exif->isDict()) {
    if (const auto* v = exif->find(platform::kCGImagePropertyExifFocalLenIn35mmFilm); v && v->isNumber()) {
      info->focus_ = v->stringValue();
    }
    if (const auto* v = exif->find(platform::kCGImagePropertyExifApertureValue); v && v->isNumber()) {
      // The stored APEX value is rounded to one decimal, e.g. 2.36 becomes "2.4".
      info->aperture_ = platform::stringWithFormat("%.1f", static_cast<double>(static_cast<float>(v->doubleValue())));
    }
    if (const auto* v = exif->find(platform::kCGImagePropertyExifExposureTime); v && v->isNumber()) {
      info->exposure_ = exposureText(v->doubleValue());
    }
    // Only the first rating is kept; an empty list leaves ISO none.
    if (const auto* v = exif->find(platform::kCGImagePropertyExifISOSpeedRatings); v && v->isList() && v->size() > 0) {
      info->ISO_ = v->at(0).stringValue();
    }
    if (const auto* v = exif->find(platform::kCGImagePropertyExifWhiteBalance); v && v->isNumber()) {
      // Only 0 reads as "自动"; every other number, e.g. 1, gives "手动".
      info->whiteBalance_ = v->intValue() == 0 ? "自动" : "手动";
    }
    if (const auto* v = exif->find(platform::kCGImagePropertyExifExposureProgram); v && v->isNumber()) {
      info->shootModel_ = shootModelLabel(v->intValue());
    }
    // Pixel sizes come from the top-level properties, but they are read only inside the EXIF
    // branch, so a file without EXIF gets no photoSize even when its size is known.
    const std::int64_t width = p[platform::kCGImagePropertyPixelWidth].intValue();
    const std::int64_t height = p[platform::kCGImagePropertyPixelHeight].intValue();
    if (width != 0 && height != 0) {
      // No spaces here, e.g. "64x48", while the service path writes "4000 x 3000".
      info->photoSize_ = platform::stringWithFormat("%dx%d", static_cast<int>(width), static_cast<int>(height));
    }
    if (const auto* v = exif->find(platform::kCGImagePropertyExifDateTimeOriginal); v && v->isText()) {
      info->dateTimeOriginal_ = gh_humanTime(v->text());
    }
  }
  // Set whether or not any dictionary was found; it may be null.
  info->location_ = std::move(location);
  return info;
}

std::shared_ptr<PXExifInfo> PXExifInfo::initWithTesselResponse(const std::vector<TesselFileMetadata>& response) {
  auto info = std::make_shared<PXExifInfo>();
  // Only the first record is read; an empty response gives a model with every field none.
  if (response.empty()) return info;
  const platform::Value* exif = response.front().ext.find("exif");
  if (!exif || !exif->isDict()) return info;
  const platform::Value& e = *exif;
  info->device_ = nonEmptyText(e, "model");
  info->aperture_ = nonEmptyText(e, "fNumber");
  info->ISO_ = nonEmptyText(e, "isoEquivalent");
  info->exposure_ = nonEmptyText(e, "exploreTime");
  const platform::Value& w = e["width"];
  const platform::Value& h = e["height"];
  // A text such as "3000" is accepted and read through intValue; either side being 0 leaves
  // photoSize none.
  if ((w.isNumber() || w.isText()) && (h.isNumber() || h.isText()) && w.intValue() != 0 && h.intValue() != 0) {
    info->photoSize_ =
        platform::stringWithFormat("%d x %d", static_cast<int>(w.intValue()), static_cast<int>(h.intValue()));
  }
  // The literal text "null" counts as no date, and this date is kept as sent, without
  // `gh_humanTime`.
  if (const auto* t = e.find("digitized_time"); t && t->isText() && !t->text().empty() && t->text() != "null") {
    info->dateTimeOriginal_ = t->text();
  }
  // A number here, such as 72, is not a text, so resolution stays none.
  if (const auto* x = e.find("xResolution"); x && x->isText()) info->resolution_ = x->text();
  const auto latitude = degree(e["latitude"]);
  const auto longitude = degree(e["longitude"]);
  // Both degrees are needed; a latitude of "0" still makes a location, which `hasValidGPSInfo`
  // later rejects.
  if (latitude && longitude) info->location_ = std::make_shared<platform::CLLocation>(*latitude, *longitude);
  return info;
}

void PXExifInfo::setDateTimeFromPhoto(const std::optional<std::string>& dateTime) {
  // The new date is stored as given, without reformatting.
  if (dateTime) dateTimeOriginal_ = *dateTime;
}

bool PXExifInfo::hasValidGPSInfo() const {
  if (!location_) return false;
  const auto c = location_->coordinate();
  // An exact 0 in either degree counts as invalid, so a point on the equator or the prime meridian
  // never has valid GPS.
  return platform::CLLocationCoordinate2DIsValid(c) && c.latitude != 0 && c.longitude != 0;
}

std::string PXExifInfo::uniqueCacheKey() const {
  if (!location_) return {};
  const auto c = location_->coordinate();
  // Rounding to three decimals groups nearby points: 30.274 and 30.2741 both format as "30.274",
  // so they share a key.
  return md5HashString(platform::stringWithFormat("%.3f-%.3f", c.latitude, c.longitude));
}

std::string PXExifInfo::gh_humanTime(const std::string& text) {
  const std::size_t space = text.find(' ');
  // Exactly one space is required: "2014:03:12" has none and "2014:03:12  08:05:09" has two, so
  // both come back unchanged.
  if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos) return text;
  std::string date = text.substr(0, space);
  // Only the colons of the date part are replaced; those of the time stay.
  for (char& c : date) {
    if (c == ':') c = '-';
  }
  return date + " " + text.substr(space + 1);
}

std::optional<std::string> PXExifInfo::shootModelLabel(std::int64_t program) {
  static const char* const kLabels[] = {"未知模式", "手动模式", "普通模式", "光圈优先", "快门优先",
                                        "创新模式", "功能模式", "肖像模式", "风景模式"};
  // Guards the index into the nine-entry table.
  if (program < 0 || program > 8) return std::nullopt;
  return std::string(kLabels[program]);
}

std::optional<std::string> PXExifInfo::exposureText(double seconds) {
  // The negated comparison also rejects NaN, and zero is caught before the division.
  if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  const double reciprocal = 1.0 / seconds;
  // Keeps the reciprocal within int range before rounding and casting; e.g. 1e-12 s gives none.
  if (!(reciprocal < 2147483647.0)) return std::nullopt;
  // Rounds to the nearest integer: 0.0166667 s gives 59.9999, shown as "1/60"; 4 s gives 0.25,
  // which rounds to 0 and is rejected below.
  const long n = std::lround(reciprocal);
  if (n < 1) return std::nullopt;
  return platform::stringWithFormat("1/%d", static_cast<int>(n));
}
