// PXExifInfo: the display texts of one photo's shooting data and its GPS
// position, for the viewer's information panel.
//
// Made two ways:
// - `initWithAsset`: from the "{TIFF}" and "{Exif}" dictionaries of the
//   default representation's `metadata()` and the asset's location. TIFF:
//   `device` (Model), `resolution` (XResolution as text). EXIF, each only
//   when its key is there: `focus` (FocalLenIn35mmFilm), `aperture`
//   (ApertureValue, "%.1f" of a single-precision number: the stored APEX
//   value, not the f-number), `exposure` ("1/%d" of the reciprocal of
//   ExposureTime rounded to the nearest integer, so 1/60 s shows "1/60";
//   a time of zero or below, or one so long that the reciprocal rounds to
//   0, shows nothing), `ISO` (the first of ISOSpeedRatings), `whiteBalance`
//   ("自动" for 0, "手动" otherwise), `shootModel` (ExposureProgram 0 to 8,
//   any other value none), `photoSize` ("%dx%d" of the picture's pixel size
//   when neither is 0), `dateTimeOriginal` (DateTimeOriginal through
//   `gh_humanTime`). Without an EXIF dictionary none of these is set.
// - `initWithTesselResponse`: from the "exif" entry of the first metadata
//   record's `ext`: "model", "fNumber", "isoEquivalent", "exploreTime" when
//   non-empty texts; `photoSize` "%d x %d" of "width" and "height" (numbers
//   or their text) when neither is 0; "digitized_time" unless "" or "null";
//   "xResolution" when a text; the location from "latitude" and
//   "longitude" (numbers or texts, read as single-precision numbers) when
//   both are there and neither is blank. `focus`, `whiteBalance` and
//   `shootModel` stay none.
// `hasValidGPSInfo`: a location whose coordinate is valid and neither of
// whose degrees is exactly 0. `uniqueCacheKey`: the upper-case MD5 of
// "%.3f-%.3f" of latitude and longitude ("" without a location).
// `gh_humanTime`: "yyyy:MM:dd HH:mm:ss" becomes "yyyy-MM-dd HH:mm:ss"; a text
// that does not split into exactly two parts at single spaces is answered
// unchanged.
//
// Threads: made on any thread; a model is changed afterwards only by
// `setDateTimeFromPhoto`, on the thread that holds it (the main one).
// Ownership: shared (`std::shared_ptr`); it holds copies of its texts.
// Failure: missing dictionaries, keys or values of another kind leave the
// matching texts none; nothing fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/foundation/location.h"
#include "platform/photos/asset.h"
#include "transfer/Tessel/TesselModels.h"

class PXExifInfo {
 public:
  static std::shared_ptr<PXExifInfo> initWithAsset(const platform::ALAsset& asset);
  // The same from a representation's properties and a location at hand.
  static std::shared_ptr<PXExifInfo> initWithProperties(const platform::Value& properties,
                                                        std::shared_ptr<const platform::CLLocation> location);
  static std::shared_ptr<PXExifInfo> initWithTesselResponse(const std::vector<TesselFileMetadata>& response);

  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::string>& focus() const { return focus_; }
  const std::optional<std::string>& aperture() const { return aperture_; }
  const std::optional<std::string>& exposure() const { return exposure_; }
  const std::optional<std::string>& ISO() const { return ISO_; }
  const std::optional<std::string>& whiteBalance() const { return whiteBalance_; }
  const std::optional<std::string>& resolution() const { return resolution_; }
  const std::optional<std::string>& shootModel() const { return shootModel_; }
  const std::optional<std::string>& photoSize() const { return photoSize_; }
  const std::optional<std::string>& dateTimeOriginal() const { return dateTimeOriginal_; }
  const std::shared_ptr<const platform::CLLocation>& location() const { return location_; }

  // Replaces the date with the photo's own; none changes nothing.
  void setDateTimeFromPhoto(const std::optional<std::string>& dateTime);
  bool hasValidGPSInfo() const;
  std::string uniqueCacheKey() const;

  static std::string gh_humanTime(const std::string& text);
  // The label of an EXIF exposure program; none outside 0 to 8.
  static std::optional<std::string> shootModelLabel(std::int64_t program);
  // "1/n" of an exposure time in seconds (see above); none when it has no such text.
  static std::optional<std::string> exposureText(double seconds);

 private:
  std::optional<std::string> device_;
  std::optional<std::string> focus_;
  std::optional<std::string> aperture_;
  std::optional<std::string> exposure_;
  std::optional<std::string> ISO_;
  std::optional<std::string> whiteBalance_;
  std::optional<std::string> resolution_;
  std::optional<std::string> shootModel_;
  std::optional<std::string> photoSize_;
  std::optional<std::string> dateTimeOriginal_;
  std::shared_ptr<const platform::CLLocation> location_;
};
