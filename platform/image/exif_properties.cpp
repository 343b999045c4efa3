/*
 * Converts between raw EXIF bytes and nested property dictionaries using libexif, driven by kTags,
 * which maps each IFD and tag to a dictionary, a key and a value kind. propertiesFromExif loads
 * the bytes, decodes each listed tag through EntryReader and readValue in the data's own byte
 * order, and copies a valid TIFF orientation to the top level. exifSegment fills a fresh
 * little-endian ExifData through Writer. It writes the orientation first, adds south and west
 * references for negative GPS coordinates, writes every other listed key, and saves the result to
 * bytes. Tags missing from kTags are neither read nor written.
 */
#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/image/codec.h"
#include "platform/image/image_properties.h"

namespace platform {

namespace {

// Decides how a tag's components are decoded by readValue and encoded by Writer::write.
enum class Kind {
  Text,         // ASCII
  Integer,      // one BYTE, SHORT or LONG
  IntegerList,  // SHORTs
  Real,         // one RATIONAL
  SignedReal,   // one SRATIONAL
  Degrees,      // three RATIONALs: degrees, minutes, seconds
  Time,         // three RATIONALs: hours, minutes, seconds
  ByteList,     // BYTEs
};

// One row of the mapping: where the tag sits in EXIF and where its value sits in the dictionaries.
struct TagSpec {
  ExifIfd ifd;
  ExifTag tag;
  const char* dictionary;
  const char* key;
  Kind kind;
  // Used only when writing the Integer kind; IntegerList always writes SHORTs, and reading accepts
  // any integer format the entry holds.
  ExifFormat integerFormat = EXIF_FORMAT_SHORT;  // for Integer and IntegerList
};

// exifSegment compares dictionary pointers against kGPS, so rows must use these constants rather
// than equal strings.
constexpr const char* kTIFF = kCGImagePropertyTIFFDictionary;
constexpr const char* kExif = kCGImagePropertyExifDictionary;
constexpr const char* kGPS = kCGImagePropertyGPSDictionary;

// Rows are independent: a new tag needs one row here whose kind matches how the tag's components
// are stored.
const TagSpec kTags[] = {
    {EXIF_IFD_0, EXIF_TAG_MAKE, kTIFF, kCGImagePropertyTIFFMake, Kind::Text},
    {EXIF_IFD_0, EXIF_TAG_MODEL, kTIFF, kCGImagePropertyTIFFModel, Kind::Text},
    {EXIF_IFD_0, EXIF_TAG_ORIENTATION, kTIFF, kCGImagePropertyTIFFOrientation, Kind::Integer},
    {EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, kTIFF, kCGImagePropertyTIFFXResolution, Kind::Real},
    {EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, kTIFF, kCGImagePropertyTIFFYResolution, Kind::Real},
    {EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, kTIFF, kCGImagePropertyTIFFResolutionUnit, Kind::Integer},
    {EXIF_IFD_0, EXIF_TAG_SOFTWARE, kTIFF, kCGImagePropertyTIFFSoftware, Kind::Text},
    {EXIF_IFD_0, EXIF_TAG_DATE_TIME, kTIFF, kCGImagePropertyTIFFDateTime, Kind::Text},
    {EXIF_IFD_0, EXIF_TAG_ARTIST, kTIFF, kCGImagePropertyTIFFArtist, Kind::Text},
    {EXIF_IFD_0, EXIF_TAG_COPYRIGHT, kTIFF, kCGImagePropertyTIFFCopyright, Kind::Text},

    {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, kExif, kCGImagePropertyExifExposureTime, Kind::Real},
    {EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, kExif, kCGImagePropertyExifFNumber, Kind::Real},
    {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_PROGRAM, kExif, kCGImagePropertyExifExposureProgram, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, kExif, kCGImagePropertyExifISOSpeedRatings, Kind::IntegerList},
    {EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, kExif, kCGImagePropertyExifDateTimeOriginal, Kind::Text},
    {EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, kExif, kCGImagePropertyExifDateTimeDigitized, Kind::Text},
    {EXIF_IFD_EXIF, EXIF_TAG_SHUTTER_SPEED_VALUE, kExif, kCGImagePropertyExifShutterSpeedValue, Kind::SignedReal},
    {EXIF_IFD_EXIF, EXIF_TAG_APERTURE_VALUE, kExif, kCGImagePropertyExifApertureValue, Kind::Real},
    {EXIF_IFD_EXIF, EXIF_TAG_BRIGHTNESS_VALUE, kExif, kCGImagePropertyExifBrightnessValue, Kind::SignedReal},
    {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_BIAS_VALUE, kExif, kCGImagePropertyExifExposureBiasValue, Kind::SignedReal},
    {EXIF_IFD_EXIF, EXIF_TAG_MAX_APERTURE_VALUE, kExif, kCGImagePropertyExifMaxApertureValue, Kind::Real},
    {EXIF_IFD_EXIF, EXIF_TAG_METERING_MODE, kExif, kCGImagePropertyExifMeteringMode, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_FLASH, kExif, kCGImagePropertyExifFlash, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, kExif, kCGImagePropertyExifFocalLength, Kind::Real},
    {EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, kExif, kCGImagePropertyExifColorSpace, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, kExif, kCGImagePropertyExifPixelXDimension, Kind::Integer,
     EXIF_FORMAT_LONG},
    {EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, kExif, kCGImagePropertyExifPixelYDimension, Kind::Integer,
     EXIF_FORMAT_LONG},
    {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_MODE, kExif, kCGImagePropertyExifExposureMode, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_WHITE_BALANCE, kExif, kCGImagePropertyExifWhiteBalance, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, kExif, kCGImagePropertyExifFocalLenIn35mmFilm, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_SCENE_CAPTURE_TYPE, kExif, kCGImagePropertyExifSceneCaptureType, Kind::Integer},
    {EXIF_IFD_EXIF, EXIF_TAG_LENS_MAKE, kExif, kCGImagePropertyExifLensMake, Kind::Text},
    {EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL, kExif, kCGImagePropertyExifLensModel, Kind::Text},

    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID), kGPS, kCGImagePropertyGPSVersion, Kind::ByteList},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), kGPS, kCGImagePropertyGPSLatitudeRef, Kind::Text},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), kGPS, kCGImagePropertyGPSLatitude, Kind::Degrees},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), kGPS, kCGImagePropertyGPSLongitudeRef, Kind::Text},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), kGPS, kCGImagePropertyGPSLongitude, Kind::Degrees},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE_REF), kGPS, kCGImagePropertyGPSAltitudeRef, Kind::Integer,
     EXIF_FORMAT_BYTE},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE), kGPS, kCGImagePropertyGPSAltitude, Kind::Real},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_TIME_STAMP), kGPS, kCGImagePropertyGPSTimeStamp, Kind::Time},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_DATE_STAMP), kGPS, kCGImagePropertyGPSDateStamp, Kind::Text},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_SPEED_REF), kGPS, kCGImagePropertyGPSSpeedRef, Kind::Text},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_SPEED), kGPS, kCGImagePropertyGPSSpeed, Kind::Real},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_IMG_DIRECTION_REF), kGPS, kCGImagePropertyGPSImgDirectionRef,
     Kind::Text},
    {EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_IMG_DIRECTION), kGPS, kCGImagePropertyGPSImgDirection, Kind::Real},
};

// ---- reading ----

bool validUTF8(const std::string& s) {
  // Accepts a lead byte of 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx followed by that many 10xxxxxx
  // bytes.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // Rejects a sequence that would run past the end. Example: a lone 0xC3 in a 1-byte string
    // gives 0 + 1 >= 1.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// Reads typed components from one entry in the given byte order, bounding every index by count().
class EntryReader {
 public:
  EntryReader(const ExifEntry* e, ExifByteOrder order) : e_(e), order_(order) {}

  unsigned long count() const {
    const unsigned size = exif_format_get_size(e_->format);
    if (!e_->data || size == 0) return 0;
    // Takes the smaller of the declared count and what the buffer holds: 3 SHORTs declared in 4
    // bytes give 2.
    return std::min<unsigned long>(e_->components, e_->size / size);
  }
  std::optional<std::int64_t> integer(unsigned long i) const {
    if (i >= count()) return std::nullopt;
    const unsigned char* p = e_->data + i * exif_format_get_size(e_->format);
    switch (e_->format) {
      case EXIF_FORMAT_BYTE:
      // UNDEFINED bytes read as unsigned, so they come out 0 to 255.
      case EXIF_FORMAT_UNDEFINED: return *p;
      case EXIF_FORMAT_SBYTE: return static_cast<signed char>(*p);
      case EXIF_FORMAT_SHORT: return exif_get_short(p, order_);
      case EXIF_FORMAT_SSHORT: return exif_get_sshort(p, order_);
      case EXIF_FORMAT_LONG: return exif_get_long(p, order_);
      case EXIF_FORMAT_SLONG: return exif_get_slong(p, order_);
      // Rationals, ASCII and floating formats give no integer here.
      default: return std::nullopt;
    }
  }
  std::optional<double> real(unsigned long i) const {
    if (i >= count()) return std::nullopt;
    const unsigned char* p = e_->data + i * exif_format_get_size(e_->format);
    if (e_->format == EXIF_FORMAT_RATIONAL) {
      ExifRational r = exif_get_rational(p, order_);
      // A zero denominator makes the component absent rather than infinite.
      if (r.denominator == 0) return std::nullopt;
      return static_cast<double>(r.numerator) / r.denominator;
    }
    if (e_->format == EXIF_FORMAT_SRATIONAL) {
      ExifSRational r = exif_get_srational(p, order_);
      if (r.denominator == 0) return std::nullopt;
      return static_cast<double>(r.numerator) / r.denominator;
    }
    // Integer formats also count as reals: a SHORT 72 becomes 72.0.
    if (auto v = integer(i)) return static_cast<double>(*v);
    return std::nullopt;
  }
  std::optional<std::string> text() const {
    if (!e_->data || (e_->format != EXIF_FORMAT_ASCII && e_->format != EXIF_FORMAT_UNDEFINED)) return std::nullopt;
    const auto* begin = reinterpret_cast<const char*>(e_->data);
    // Stops at the first NUL or at the entry's end, so unterminated text stays bounded.
    std::string s(begin, strnlen(begin, e_->size));
    // Empty text and invalid UTF-8 are treated as absent.
    if (s.empty() || !validUTF8(s)) return std::nullopt;
    return s;
  }

 private:
  const ExifEntry* e_;
  ExifByteOrder order_;
};

// Zero-pads to at least two digits: 7 becomes "07", 123 stays "123".
std::string twoDigits(std::int64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "%02lld", static_cast<long long>(v));
  return buffer;
}

std::optional<Value> readValue(const TagSpec& spec, const EntryReader& r) {
  switch (spec.kind) {
    case Kind::Text:
      if (auto t = r.text()) return Value(*t);
      return std::nullopt;
    case Kind::Integer:
      if (auto v = r.integer(0)) return Value(*v);
      return std::nullopt;
    case Kind::IntegerList:
    case Kind::ByteList: {
      List list;
      // Reads at most 64 components; a list whose components are not integers yields no value.
      for (unsigned long i = 0; i < std::min<unsigned long>(r.count(), 64); ++i) {
        if (auto v = r.integer(i)) list.push_back(Value(*v));
      }
      if (list.empty()) return std::nullopt;
      return Value(std::move(list));
    }
    case Kind::Real:
    case Kind::SignedReal:
      if (auto v = r.real(0)) return Value(*v);
      return std::nullopt;
    case Kind::Degrees: {
      auto d = r.real(0), m = r.real(1), s = r.real(2);
      if (!d) return std::nullopt;
      // Missing minutes or seconds count as zero. Example: 51, 30 and 36 give 51 + 0.5 + 0.01 =
      // 51.51.
      return Value(*d + m.value_or(0) / 60 + s.value_or(0) / 3600);
    }
    case Kind::Time: {
      auto h = r.real(0), m = r.real(1), s = r.real(2);
      // All three parts must be present: hours and minutes 0 to 99, seconds at least 0 and below
      // 100.
      if (!h || !m || !s || *h < 0 || *m < 0 || *s < 0 || *h > 99 || *m > 99 || *s >= 100) return std::nullopt;
      std::string text = twoDigits(static_cast<std::int64_t>(*h)) + ":" + twoDigits(static_cast<std::int64_t>(*m)) + ":";
      // Whole seconds print as two digits: 12, 5 and 9 give "12:05:09".
      if (*s == std::floor(*s)) return Value(text + twoDigits(static_cast<std::int64_t>(*s)));
      char seconds[32];
      // A fractional 9.5 prints as "09.500000", and stripping trailing zeros leaves "09.5".
      std::snprintf(seconds, sizeof(seconds), "%09.6f", *s);
      std::string sec = seconds;
      while (sec.back() == '0') sec.pop_back();
      return Value(text + sec);
    }
  }
  return std::nullopt;
}

// Owns one libexif allocator and one ExifData built on it and releases both. Either pointer may be
// null after a failed allocation, and callers test data. Copying is deleted because the destructor
// unrefs both.
struct ExifDataHandle {
  ExifData* data = nullptr;
  ExifMem* mem = nullptr;
  ExifDataHandle() {
    mem = exif_mem_new_default();
    data = exif_data_new_mem(mem);
  }
  ~ExifDataHandle() {
    if (data) exif_data_unref(data);
    if (mem) exif_mem_unref(mem);
  }
  ExifDataHandle(const ExifDataHandle&) = delete;
  ExifDataHandle& operator=(const ExifDataHandle&) = delete;
};

// ---- writing ----

// The fraction nearest `v` (not negative) with both terms below 2^32.
ExifRational toRational(double v) {
  // Largest value a 32-bit term can hold.
  constexpr double kMax = 4294967295.0;
  // NaN and negative values give 0/1, and values past the range saturate to 4294967295/1.
  if (!(v >= 0) || v > kMax) return {v > kMax ? 0xFFFFFFFFu : 0u, 1};
  // Continued-fraction convergents: h1/k1 is the latest and h0/k0 the one before, seeded so the
  // first step gives floor(v)/1.
  double h0 = 0, h1 = 1, k0 = 1, k1 = 0, x = v;
  for (int i = 0; i < 40; ++i) {
    const double a = std::floor(x);
    const double h2 = a * h1 + h0, k2 = a * k1 + k0;
    // Keeps the last convergent whose terms both fit in 32 bits.
    if (h2 > kMax || k2 > kMax) break;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    // Uses a relative tolerance. Example: 0.75 gives 0/1, then 1/1, then 3/4, which matches and
    // ends the loop.
    if (std::fabs(v - h1 / k1) <= 1e-12 * std::max(1.0, v)) break;
    const double fraction = x - a;
    if (fraction < 1e-15) break;
    x = 1 / fraction;
  }
  if (k1 == 0) return {0, 1};
  return {static_cast<ExifLong>(h1), static_cast<ExifLong>(k1)};
}

// Encodes the magnitude with toRational and reapplies the sign; non-finite values give 0/1.
ExifSRational toSignedRational(double v) {
  if (!std::isfinite(v)) return {0, 1};
  // Clamping to ±(2^31 − 1) keeps the magnitude within SLONG range.
  v = std::clamp(v, -2147483647.0, 2147483647.0);
  ExifRational r = toRational(std::fabs(v));
  // Halving both terms roughly keeps the ratio while bringing them under 2^31; the denominator
  // stays at least 1.
  while (r.numerator > 0x7FFFFFFFu || r.denominator > 0x7FFFFFFFu) {
    r.numerator /= 2;
    r.denominator = std::max<ExifLong>(1, r.denominator / 2);
  }
  const auto n = static_cast<ExifSLong>(r.numerator);
  return {v < 0 ? -n : n, static_cast<ExifSLong>(r.denominator)};
}

// Builds a fresh ExifData in one byte order and counts the entries it adds, so exifSegment can
// tell when nothing was written.
class Writer {
 public:
  Writer() {
    exif_data_set_byte_order(handle_.data, order_);
    exif_data_unset_option(handle_.data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  }

  bool empty() const { return entries_ == 0; }
  ExifData* data() { return handle_.data; }
  ExifMem* mem() { return handle_.mem; }

  // Attaches an entry with a buffer of components × format size to the IFD and returns that buffer
  // for the caller to fill, or null when allocation fails.
  unsigned char* add(ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) {
    const unsigned size = exif_format_get_size(format) * static_cast<unsigned>(components);
    ExifEntry* e = exif_entry_new_mem(handle_.mem);
    if (!e) return nullptr;
    e->data = static_cast<unsigned char*>(exif_mem_alloc(handle_.mem, size));
    if (!e->data) {
      exif_entry_unref(e);
      return nullptr;
    }
    e->size = size;
    e->tag = tag;
    e->format = format;
    e->components = components;
    exif_content_add_entry(handle_.data->ifd[ifd], e);
    // exif_content_add_entry takes its own reference, so releasing ours leaves the entry and its
    // buffer held by the content.
    exif_entry_unref(e);
    ++entries_;
    return e->data;
  }

  // Writes one integer clamped to the format's unsigned range: 300 as BYTE becomes 255, and −1 as
  // SHORT becomes 0.
  void integer(ExifIfd ifd, ExifTag tag, ExifFormat format, std::int64_t v) {
    unsigned char* p = add(ifd, tag, format, 1);
    if (!p) return;
    if (format == EXIF_FORMAT_BYTE) {
      *p = static_cast<unsigned char>(std::clamp<std::int64_t>(v, 0, 255));
    } else if (format == EXIF_FORMAT_LONG) {
      exif_set_long(p, order_, static_cast<ExifLong>(std::clamp<std::int64_t>(v, 0, 0xFFFFFFFF)));
    } else {
      exif_set_short(p, order_, static_cast<ExifShort>(std::clamp<std::int64_t>(v, 0, 0xFFFF)));
    }
  }

  void write(const TagSpec& spec, const Value& v) {
    switch (spec.kind) {
      case Kind::Text: {
        if (!v.isText()) return;
        const std::string& s = v.text();
        // The ASCII count includes the terminating NUL: "abc" takes 4 bytes.
        if (unsigned char* p = add(spec.ifd, spec.tag, EXIF_FORMAT_ASCII, s.size() + 1)) {
          std::memcpy(p, s.c_str(), s.size() + 1);
        }
        return;
      }
      case Kind::Integer:
        if (v.isNumber()) integer(spec.ifd, spec.tag, spec.integerFormat, v.intValue());
        return;
      case Kind::IntegerList:
      case Kind::ByteList: {
        // A single number becomes a one-item list, and non-numbers are removed before the count is
        // taken.
        List items = v.isList() ? v.list() : (v.isNumber() ? List{v} : List{});
        std::erase_if(items, [](const Value& item) { return !item.isNumber(); });
        if (items.empty()) return;
        const ExifFormat format = spec.kind == Kind::ByteList ? EXIF_FORMAT_BYTE : EXIF_FORMAT_SHORT;
        unsigned char* p = add(spec.ifd, spec.tag, format, items.size());
        if (!p) return;
        for (std::size_t i = 0; i < items.size(); ++i) {
          const std::int64_t item = items[i].intValue();
          if (format == EXIF_FORMAT_BYTE) {
            p[i] = static_cast<unsigned char>(std::clamp<std::int64_t>(item, 0, 255));
          } else {
            // SHORTs take 2 bytes each, hence offset 2 × i.
            exif_set_short(p + 2 * i, order_, static_cast<ExifShort>(std::clamp<std::int64_t>(item, 0, 0xFFFF)));
          }
        }
        return;
      }
      case Kind::Real:
        if (!v.isNumber()) return;
        if (unsigned char* p = add(spec.ifd, spec.tag, EXIF_FORMAT_RATIONAL, 1)) {
          exif_set_rational(p, order_, toRational(v.doubleValue()));
        }
        return;
      case Kind::SignedReal:
        if (!v.isNumber()) return;
        if (unsigned char* p = add(spec.ifd, spec.tag, EXIF_FORMAT_SRATIONAL, 1)) {
          exif_set_srational(p, order_, toSignedRational(v.doubleValue()));
        }
        return;
      case Kind::Degrees: {
        if (!v.isNumber() || !std::isfinite(v.doubleValue())) return;
        // Whole degrees and minutes, seconds to a millionth.
        const auto total = static_cast<std::int64_t>(std::llround(std::min(std::fabs(v.doubleValue()), 360.0) * 3600e6));
        // total is in millionths of an arcsecond, with the sign dropped and the value capped at
        // 360. Example: 51.51 gives 185436000000, which splits into 51 degrees, 30 minutes and
        // 36000000 millionths.
        const std::int64_t degrees = total / 3600000000LL, minutes = total % 3600000000LL / 60000000LL,
                           micros = total % 60000000LL;
        if (unsigned char* p = add(spec.ifd, spec.tag, EXIF_FORMAT_RATIONAL, 3)) {
          exif_set_rational(p, order_, {static_cast<ExifLong>(degrees), 1});
          // Each RATIONAL takes 8 bytes, so the three parts sit at offsets 0, 8 and 16.
          exif_set_rational(p + 8, order_, {static_cast<ExifLong>(minutes), 1});
          exif_set_rational(p + 16, order_, {static_cast<ExifLong>(micros), 1000000});
        }
        return;
      }
      case Kind::Time: {
        if (!v.isText()) return;
        int h = 0, m = 0;
        double s = 0;
        // Takes "H:M:S" text with fractional seconds within the same limits readValue applies, so
        // a read time can be written back.
        if (std::sscanf(v.text().c_str(), "%d:%d:%lf", &h, &m, &s) != 3 || h < 0 || m < 0 || !(s >= 0) ||
            h > 99 || m > 99 || s >= 100) {
          return;
        }
        if (unsigned char* p = add(spec.ifd, spec.tag, EXIF_FORMAT_RATIONAL, 3)) {
          exif_set_rational(p, order_, {static_cast<ExifLong>(h), 1});
          exif_set_rational(p + 8, order_, {static_cast<ExifLong>(m), 1});
          // Seconds are stored in millionths: 9.5 becomes 9500000/1000000.
          exif_set_rational(p + 16, order_, {static_cast<ExifLong>(std::llround(s * 1e6)), 1000000});
        }
        return;
      }
    }
  }

 private:
  ExifDataHandle handle_;
  // Set on the ExifData in the constructor and passed to every exif_set_* call, so the stored
  // bytes match the declared order.
  ExifByteOrder order_ = EXIF_BYTE_ORDER_INTEL;
  // Counts successful adds only.
  int entries_ = 0;
};

}  // namespace

// Returns a dictionary in every case, empty when nothing could be decoded.
Value propertiesFromExif(const std::uint8_t* data, std::size_t size) {
  Value out = Value(Dict{});
  // Fewer than 8 bytes or more than 0xFFFFFF bytes return the empty dictionary without parsing.
  if (!data || size < 8 || size > 0xFFFFFFu) return out;
  ExifDataHandle handle;
  if (!handle.data) return out;
  exif_data_unset_option(handle.data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(handle.data, data, static_cast<unsigned>(size));
  // Values are decoded in the byte order the loaded data declares.
  const ExifByteOrder order = exif_data_get_byte_order(handle.data);
  for (const TagSpec& spec : kTags) {
    ExifContent* content = handle.data->ifd[spec.ifd];
    if (!content) continue;
    const ExifEntry* entry = exif_content_get_entry(content, spec.tag);
    if (!entry) continue;
    // An entry that is absent or fails to decode leaves its key unset.
    if (auto v = readValue(spec, EntryReader(entry, order))) out[spec.dictionary][spec.key] = std::move(*v);
  }
  const Value& orientation = std::as_const(out)[kTIFF][kCGImagePropertyTIFFOrientation];
  // Only orientations 1 to 8 are copied to the top level.
  if (orientation.isInteger() && orientation.intValue() >= 1 && orientation.intValue() <= 8) {
    out[kCGImagePropertyOrientation] = orientation;
  }
  return out;
}

// error may be null; failures still return nullopt.
std::optional<Bytes> exifSegment(const Value& properties, OptionalError* error) {
  Writer writer;
  if (!writer.data()) {
    if (error) *error = imageError(kImageEncodeError, "No memory for the image properties");
    return std::nullopt;
  }
  // The top-level orientation wins over the one of "{TIFF}".
  const Value* orientation = properties.find(kCGImagePropertyOrientation);
  // Falls back to the TIFF orientation when the top-level one is missing or not a number.
  if (!orientation || !orientation->isNumber()) orientation = properties[kTIFF].find(kCGImagePropertyTIFFOrientation);
  if (orientation && orientation->isNumber() && orientation->intValue() >= 1 && orientation->intValue() <= 8) {
    writer.integer(EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, orientation->intValue());
  }
  // A copy, so the Ref keys added below never change the caller's properties.
  Value gps = properties[kGPS];
  for (const char* axis : {kCGImagePropertyGPSLatitude, kCGImagePropertyGPSLongitude}) {
    const std::string ref = std::string(axis) + "Ref";
    const Value* degrees = gps.find(axis);
    // A negative coordinate with no reference gets "S" for latitude or "W" for longitude, because
    // Degrees writes only the magnitude. The reference key is the axis key followed by "Ref".
    if (degrees && degrees->isNumber() && degrees->doubleValue() < 0 && !gps.find(ref)) {
      gps[ref] = Value(axis == std::string(kCGImagePropertyGPSLatitude) ? "S" : "W");
    }
  }
  for (const TagSpec& spec : kTags) {
    // Orientation was handled above, with its own fallback and range check.
    if (spec.ifd == EXIF_IFD_0 && spec.tag == EXIF_TAG_ORIENTATION) continue;
    // GPS values come from the copy that holds the added references.
    const Value& dictionary = spec.dictionary == kGPS ? gps : properties[spec.dictionary];
    if (const Value* v = dictionary.find(spec.key)) writer.write(spec, *v);
  }
  // When no property could be written, the result is an empty byte string rather than an error.
  if (writer.empty()) return Bytes{};
  unsigned char* buffer = nullptr;
  unsigned int length = 0;
  exif_data_save_data(writer.data(), &buffer, &length);
  if (!buffer || length == 0) {
    if (error) *error = imageError(kImageEncodeError, "The image properties could not be written");
    return std::nullopt;
  }
  // Copies the saved bytes, then frees the buffer through the writer's allocator.
  Bytes out(buffer, buffer + length);
  exif_mem_free(writer.mem(), buffer);
  return out;
}

}  // namespace platform
