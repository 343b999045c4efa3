// Image properties: what a picture's file says about it, as a `Value`
// dictionary under the platform's names, and the EXIF segment that carries
// them in a JPEG (read and written with libexif).
//
//   {"PixelWidth": 4000, "PixelHeight": 3000, "Orientation": 6,
//    "{TIFF}": {"Make": "Maker", "Model": "Phone 6", "Orientation": 6,
//               "DateTime": "2014:03:12 08:05:09", "XResolution": 72, ...},
//    "{Exif}": {"ExposureTime": 0.0166667, "FNumber": 2.2,
//               "ISOSpeedRatings": [100], "DateTimeOriginal": "...", ...},
//    "{GPS}":  {"Latitude": 31.2304, "LatitudeRef": "N",
//               "Longitude": 121.4737, "LongitudeRef": "E", ...}}
//
// The pixel size comes from the picture's own header; "Orientation" (EXIF's
// 1 to 8) appears when the file names one. Texts are texts, counts and
// codes integers, rationals reals, ISO speeds a list of integers, the GPS
// position decimal degrees (always positive, the side in the reference),
// the GPS time "HH:MM:SS" (with a fraction of seconds when it has one).
// Tags this table does not name are not reported. A sub-dictionary is
// present only when the file holds one of its tags.
//
// Writing (`exifSegment`) takes the same dictionary: the top-level
// "Orientation" (else the one of "{TIFF}") and each named tag of the three
// sub-dictionaries whose value has the right kind; others are skipped. Reals
// become the nearest fraction of 32-bit terms; a GPS degree becomes degrees,
// minutes and seconds (seconds to a millionth); a negative GPS degree
// without a reference gets "S" or "W". The segment holds exactly what was
// asked, so reading it back answers the same dictionary (reals to their
// fraction's precision).
//
// Threads: any; no state. Failure: unreadable EXIF data reads as no tags
// (never a crash); writing fails (nothing) only when the segment would
// exceed a JPEG segment's 65,533 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr const char* kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr const char* kCGImagePropertyOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kCGImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kCGImagePropertyGPSDictionary = "{GPS}";

inline constexpr const char* kCGImagePropertyTIFFMake = "Make";
inline constexpr const char* kCGImagePropertyTIFFModel = "Model";
inline constexpr const char* kCGImagePropertyTIFFOrientation = "Orientation";
inline constexpr const char* kCGImagePropertyTIFFXResolution = "XResolution";
inline constexpr const char* kCGImagePropertyTIFFYResolution = "YResolution";
inline constexpr const char* kCGImagePropertyTIFFResolutionUnit = "ResolutionUnit";
inline constexpr const char* kCGImagePropertyTIFFSoftware = "Software";
inline constexpr const char* kCGImagePropertyTIFFDateTime = "DateTime";
inline constexpr const char* kCGImagePropertyTIFFArtist = "Artist";
inline constexpr const char* kCGImagePropertyTIFFCopyright = "Copyright";

inline constexpr const char* kCGImagePropertyExifExposureTime = "ExposureTime";
inline constexpr const char* kCGImagePropertyExifFNumber = "FNumber";
inline constexpr const char* kCGImagePropertyExifExposureProgram = "ExposureProgram";
inline constexpr const char* kCGImagePropertyExifISOSpeedRatings = "ISOSpeedRatings";
inline constexpr const char* kCGImagePropertyExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr const char* kCGImagePropertyExifDateTimeDigitized = "DateTimeDigitized";
inline constexpr const char* kCGImagePropertyExifShutterSpeedValue = "ShutterSpeedValue";
inline constexpr const char* kCGImagePropertyExifApertureValue = "ApertureValue";
inline constexpr const char* kCGImagePropertyExifBrightnessValue = "BrightnessValue";
inline constexpr const char* kCGImagePropertyExifExposureBiasValue = "ExposureBiasValue";
inline constexpr const char* kCGImagePropertyExifMaxApertureValue = "MaxApertureValue";
inline constexpr const char* kCGImagePropertyExifMeteringMode = "MeteringMode";
inline constexpr const char* kCGImagePropertyExifFlash = "Flash";
inline constexpr const char* kCGImagePropertyExifFocalLength = "FocalLength";
inline constexpr const char* kCGImagePropertyExifColorSpace = "ColorSpace";
inline constexpr const char* kCGImagePropertyExifPixelXDimension = "PixelXDimension";
inline constexpr const char* kCGImagePropertyExifPixelYDimension = "PixelYDimension";
inline constexpr const char* kCGImagePropertyExifExposureMode = "ExposureMode";
inline constexpr const char* kCGImagePropertyExifWhiteBalance = "WhiteBalance";
inline constexpr const char* kCGImagePropertyExifFocalLenIn35mmFilm = "FocalLenIn35mmFilm";
inline constexpr const char* kCGImagePropertyExifSceneCaptureType = "SceneCaptureType";
inline constexpr const char* kCGImagePropertyExifLensMake = "LensMake";
inline constexpr const char* kCGImagePropertyExifLensModel = "LensModel";

inline constexpr const char* kCGImagePropertyGPSVersion = "GPSVersion";
inline constexpr const char* kCGImagePropertyGPSLatitudeRef = "LatitudeRef";
inline constexpr const char* kCGImagePropertyGPSLatitude = "Latitude";
inline constexpr const char* kCGImagePropertyGPSLongitudeRef = "LongitudeRef";
inline constexpr const char* kCGImagePropertyGPSLongitude = "Longitude";
inline constexpr const char* kCGImagePropertyGPSAltitudeRef = "AltitudeRef";
inline constexpr const char* kCGImagePropertyGPSAltitude = "Altitude";
inline constexpr const char* kCGImagePropertyGPSTimeStamp = "TimeStamp";
inline constexpr const char* kCGImagePropertyGPSDateStamp = "DateStamp";
inline constexpr const char* kCGImagePropertyGPSSpeedRef = "SpeedRef";
inline constexpr const char* kCGImagePropertyGPSSpeed = "Speed";
inline constexpr const char* kCGImagePropertyGPSImgDirectionRef = "ImgDirectionRef";
inline constexpr const char* kCGImagePropertyGPSImgDirection = "ImgDirection";

// The "Orientation" and the "{TIFF}", "{Exif}" and "{GPS}" dictionaries of
// an EXIF segment's payload (from "Exif\0\0" on, or the TIFF data alone).
Value propertiesFromExif(const std::uint8_t* data, std::size_t size);
// The EXIF segment's payload (from "Exif\0\0" on) for the dictionary; an
// empty payload when it names nothing to write.
std::optional<Bytes> exifSegment(const Value& properties, OptionalError* error = nullptr);

}  // namespace platform
