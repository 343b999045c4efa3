// The EXIF information model: from a camera-roll asset whose JPEG exiftool
// wrote, from the file-storage service's metadata records, and its small
// helpers (date text, exposure text, GPS validity, place key).
#include "album/model/Models/PXExifInfo.h"

#include <gtest/gtest.h>

#include "album/model/Assets/test_support.h"
#include "platform/image/codec.h"
#include "platform/image/test_support.h"

namespace {

using platform::Value;
using Text = std::optional<std::string>;

// Every text of a model, in one comparable row.
struct Texts {
  Text device, focus, aperture, exposure, ISO, whiteBalance, resolution, shootModel, photoSize, dateTimeOriginal;
  // The defaulted comparison checks all ten optionals, so one EXPECT_EQ on a whole row catches a
  // difference in any field.
  friend bool operator==(const Texts&, const Texts&) = default;
};
Texts textsOf(const PXExifInfo& i) {
  return {i.device(), i.focus(), i.aperture(), i.exposure(), i.ISO(), i.whiteBalance(), i.resolution(),
          i.shootModel(), i.photoSize(), i.dateTimeOriginal()};
}
// Failure messages quote present texts and print none for absent ones, so an empty text "" stays
// distinguishable from none.
std::ostream& operator<<(std::ostream& os, const Texts& t) {
  for (const Text* x : {&t.device, &t.focus, &t.aperture, &t.exposure, &t.ISO, &t.whiteBalance, &t.resolution,
                        &t.shootModel, &t.photoSize, &t.dateTimeOriginal}) {
    os << (*x ? "\"" + **x + "\"" : std::string("none")) << " ";
  }
  return os;
}

TEST(PXExifInfoTest, FromAnAssetWhoseFileExiftoolWrote) {
  platform::TemporaryRoot root;
  struct Case {
    const char* name;
    const char* tags;  // exiftool arguments
    std::optional<platform::CLLocationCoordinate2D> place;
    Texts expected;
  };
  // "full": the exposure 0.0166667 rounds to "1/60", WhiteBalance 1 gives "手动", and program 3
  // gives the fourth label. "program 9": the program is out of range, the date has no space, and
  // 0.004 s gives "1/250". "a TIFF model without EXIF": with no EXIF dictionary, photoSize stays
  // none even though the pixel size is known.
  const Case cases[] = {
      {"full",
       "'-Model=Phone 6' -XResolution=72 '-DateTimeOriginal=2014:03:12 08:05:09' -ExposureTime=0.0166667 "
       "-ApertureValue=2.27 -ISO=100 -WhiteBalance=1 -ExposureProgram=3 -FocalLengthIn35mmFormat=29",
       platform::CLLocationCoordinate2D{31.2304, 121.4737},
       // exiftool stores the aperture f/2.27 as its APEX value 2·log2(2.27) = 2.36.
       {"Phone 6", "29", "2.4", "1/60", "100", "手动", "72", "光圈优先", "64x48", "2014-03-12 08:05:09"}},
      {"program 9, automatic balance, a date without a space",
       "-ExposureProgram=9 -WhiteBalance=0 -ExposureTime=0.004 '-DateTimeOriginal=2014:03:12'",
       std::nullopt,
       // exiftool gives a new IFD0 the resolution 1 of the JFIF header.
       {std::nullopt, std::nullopt, std::nullopt, "1/250", std::nullopt, "自动", "1", std::nullopt, "64x48",
        "2014:03:12"}},
      {"a TIFF model without EXIF", "'-Model=Phone 6'", std::nullopt,
       {"Phone 6", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "1", std::nullopt,
        std::nullopt, std::nullopt}},
  };
  // Each case gets its own asset id and file name, E1, E2 and so on.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "E" + std::to_string(++n);
    platform::TemporaryFolder folder;
    const std::string file = folder.path() + "/photo.jpg";
    // The 64x48 bitmap fixes the expected photoSize "64x48" in the cases that have EXIF.
    auto jpeg = platform::encodeJPEG(platform::Bitmap::filled(64, 48, {90, 120, 150, 255}), {});
    ASSERT_TRUE(jpeg);
    ASSERT_TRUE(platform::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(jpeg->data()),
                                                                     jpeg->size())));
    // -n writes the tag values as given, without print conversion, and -overwrite_original edits
    // the JPEG in place.
    platform::image_test::exiftool("-overwrite_original -n " + std::string(c.tags) + " '" + file + "'");
    assettest::Asset a;
    a.id = id;
    a.file = "IMG_" + id + ".JPG";
    // If the read fails, the asset gets no bytes and the expected texts will not match.
    a.bytes = platform::readFile(file).value_or(platform::Bytes{});
    a.place = c.place;
    assettest::writeLibrary({a});
    auto asset = assettest::assetWithId(id, a.file);
    ASSERT_TRUE(asset);
    auto info = PXExifInfo::initWithAsset(*asset);
    EXPECT_EQ(textsOf(*info), c.expected);
    // Coordinates are given only with nonzero degrees, so having a location and having valid GPS
    // go together here.
    EXPECT_EQ(info->location() != nullptr, c.place.has_value());
    EXPECT_EQ(info->hasValidGPSInfo(), c.place.has_value());
  }
}

TEST(PXExifInfoTest, FromTheStorageServicesMetadata) {
  // A null exif leaves `ext` unset, which is the "no exif entry" case.
  auto record = [](Value exif) {
    TesselFileMetadata m;
    m.tesselId = "T1";
    if (!exif.isNull()) m.ext = Value{{"exif", std::move(exif)}};
    return std::vector<TesselFileMetadata>{m};
  };
  // Mixes kinds on purpose: width is a number and height a text, latitude is a text and longitude
  // a number.
  const Value full{{"model", "Phone 6"},          {"fNumber", "2.2"},         {"isoEquivalent", "100"},
                   {"exploreTime", "1/60"},       {"width", 4000},            {"height", "3000"},
                   {"digitized_time", "2014:03:12 08:05:09"}, {"xResolution", "72"},
                   {"latitude", "30.274"},        {"longitude", 120.155}};
  struct Case {
    const char* name;
    std::vector<TesselFileMetadata> response;
    Texts expected;
    bool located;
    bool validGPS;
  };
  // Copies `full` and overwrites only the listed keys.
  auto changed = [&](std::initializer_list<std::pair<const std::string, Value>> changes) {
    Value v = full;
    for (const auto& [k, x] : changes) v[k] = x;
    return v;
  };
  const Texts none{};
  // "latitude 0": a location exists, but GPS is invalid. "blank latitude": no location even though
  // the longitude is present. Numbers given for fNumber and xResolution leave both texts none. The
  // last three cases return an empty model.
  const Case cases[] = {
      {"full", record(full),
       {"Phone 6", std::nullopt, "2.2", "1/60", "100", std::nullopt, "72", std::nullopt, "4000 x 3000",
        "2014:03:12 08:05:09"},
       true, true},
      {"null date, width 0, empty model, latitude 0",
       record(changed({{"digitized_time", "null"}, {"width", 0}, {"model", ""}, {"latitude", "0"}})),
       {std::nullopt, std::nullopt, "2.2", "1/60", "100", std::nullopt, "72", std::nullopt, std::nullopt,
        std::nullopt},
       true, false},
      {"empty date, blank latitude, numbers where texts belong",
       record(changed({{"digitized_time", ""}, {"latitude", "  "}, {"fNumber", 2.2}, {"xResolution", 72}})),
       {"Phone 6", std::nullopt, std::nullopt, "1/60", "100", std::nullopt, std::nullopt, std::nullopt,
        "4000 x 3000", std::nullopt},
       false, false},
      {"no exif entry", record(Value()), none, false, false},
      {"exif not a dictionary", record(Value("x")), none, false, false},
      {"no record", {}, none, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = PXExifInfo::initWithTesselResponse(c.response);
    EXPECT_EQ(textsOf(*info), c.expected);
    EXPECT_EQ(info->location() != nullptr, c.located);
    EXPECT_EQ(info->hasValidGPSInfo(), c.validGPS);
  }
  // The place key (worked out with python3's hashlib); positions that agree
  // to three decimals share it.
  auto info = PXExifInfo::initWithTesselResponse(record(full));
  // Any change to the "%.3f-%.3f" format or the rounding changes this key.
  EXPECT_EQ(info->uniqueCacheKey(), "D65D9B13684D4E2C0E0DB567053FAC13");
  // 30.2741 and 120.1549 round to 30.274 and 120.155, the same as `full`.
  auto near = PXExifInfo::initWithTesselResponse(record(changed({{"latitude", "30.2741"}, {"longitude", "120.1549"}})));
  EXPECT_EQ(near->uniqueCacheKey(), info->uniqueCacheKey());
  // The photo's own date replaces the model's; none keeps it.
  info->setDateTimeFromPhoto(std::nullopt);
  EXPECT_EQ(info->dateTimeOriginal(), "2014:03:12 08:05:09");
  info->setDateTimeFromPhoto("2014-03-12 08:05:10");
  EXPECT_EQ(info->dateTimeOriginal(), "2014-03-12 08:05:10");
}

TEST(PXExifInfoTest, DateAndExposureTexts) {
  const std::pair<std::string, std::string> dates[] = {{"2014:03:12 08:05:09", "2014-03-12 08:05:09"},
                                                       {"2014:03:12", "2014:03:12"},
                                                       {"2014:03:12  08:05:09", "2014:03:12  08:05:09"},
                                                       {"2014:03:12 08:05 :09", "2014:03:12 08:05 :09"},
                                                       {"", ""}};
  // Only the first pair has exactly one space, so it alone is rewritten.
  for (const auto& [in, out] : dates) EXPECT_EQ(PXExifInfo::gh_humanTime(in), out) << in;
  // The nearest integer of the reciprocal: 1/60 s is "1/60", not the 59 of a
  // truncated single-precision reciprocal.
  const std::pair<double, Text> exposures[] = {{1.0 / 60, "1/60"}, {1.0 / 250, "1/250"}, {0.125, "1/8"},
                                               {0.5, "1/2"},       {1.0, "1/1"},         {4.0, std::nullopt},
                                               {0.0, std::nullopt}, {-0.01, std::nullopt}};
  // 4 s rounds to a reciprocal of 0 and gives none; 0 and negative times are rejected before any
  // division.
  for (const auto& [seconds, text] : exposures) EXPECT_EQ(PXExifInfo::exposureText(seconds), text) << seconds;
  EXPECT_EQ(PXExifInfo::shootModelLabel(0), "未知模式");
  EXPECT_EQ(PXExifInfo::shootModelLabel(8), "风景模式");
  // 9 and -1 fall just outside the 0 to 8 table.
  EXPECT_EQ(PXExifInfo::shootModelLabel(9), std::nullopt);
  EXPECT_EQ(PXExifInfo::shootModelLabel(-1), std::nullopt);
}

}  // namespace
