/*
 * Each test builds an EXIF model from file-storage metadata with `exif`, shows it in a panel on
 * the test window with `show`, and checks labels, icons, heights and the place block through the
 * panel's public accessors. The geocoder answers from placemarks a test registers with
 * setPlacemark and counts its lookups. It is reset before and after every test, so counts and
 * placemarks never carry from one test to the next. Geocoding answers arrive asynchronously, so
 * tests that need them wait with waitFor or for idle workers.
 */
#include "browser/PXInfoView.h"

#include <gtest/gtest.h>

#include "browser/test_support.h"
#include "platform/core/dispatch.h"
#include "platform/foundation/location.h"
#include "platform/foundation/string_cache.h"

namespace {

using namespace browsertest;

// An EXIF model as the file-storage service's metadata gives it.
std::shared_ptr<PXExifInfo> exif(platform::Dict fields) {
  // The fields are nested under the metadata's `ext` value as an `exif` dictionary, and the model
  // is built from a one-element response list.
  TesselFileMetadata meta;
  meta.ext = platform::Value(platform::Dict{{"exif", platform::Value(std::move(fields))}});
  return PXExifInfo::initWithTesselResponse({meta});
}

class PXInfoViewTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    platform::CLGeocoder::reset();
  }
  void TearDown() override {
    platform::CLGeocoder::reset();
    BrowserFixture::TearDown();
  }
  // A panel on screen, filled with `info`.
  std::shared_ptr<PXInfoView> show(std::shared_ptr<PXExifInfo> info) {
    auto panel = PXInfoView::infoView();
    // The panel is 375 points wide, so the separator check below expects a width of 375 - 40 =
    // 335.
    panel->setFrame(platform::Rect::make(0, 64, 375, 603));
    // The panel is added to the window before it is filled and settled after, so layout and any
    // main-loop work posted by setExifInfo have run before the checks.
    ui_->window().addSubview(panel);
    panel->setExifInfo(std::move(info));
    ui_->settle();
    return panel;
  }
};

TEST_F(PXInfoViewTest, WithoutDataEveryRowSaysSlashAndThePanelIsShort) {
  auto panel = show(nullptr);
  auto& content = panel->photoInfoView();
  EXPECT_EQ(content.deviceLabel().text(), "未知设备");
  // With no device text the phone icon is used.
  EXPECT_EQ(content.deviceImageView().image()->name(), "icon_info_phone");
  for (int row = 0; row < PXPhotoInfoView::RowCount; ++row)
    EXPECT_EQ(content.row(static_cast<PXPhotoInfoView::Row>(row)).infoLabel->text(), "/") << row;
  EXPECT_EQ(content.dateTimeInfoLabel().text(), "/");
  EXPECT_TRUE(content.venueBgView().isHidden());
  ASSERT_NE(content.separatorLine(), nullptr);
  // The separator is inset 20 points on each side, is one point high and lies 34 points below the
  // rows.
  EXPECT_EQ(content.separatorLine()->frame(),
            platform::Rect::make(20, content.infosBgView().frame().maxY() + 34, 375 - 40, 1));
  EXPECT_EQ(content.frame().size.height, kPXInfoHeightWithoutPlace);
  EXPECT_EQ(panel->scrollView().contentSize().height, kPXInfoHeightWithoutPlace);
  EXPECT_TRUE(dumpHas("text=\"未知设备\"")) << ui_->dump();
}

TEST_F(PXInfoViewTest, APhoneAndACameraHaveTheirIcons) {
  const struct {
    const char* model;
    const char* icon;
  } cases[] = {{"iPhone 6", "icon_info_phone"}, {"Canon EOS 5D", "icon_info_camera"}, {"ip", "icon_info_camera"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto panel = show(exif({{"model", c.model}, {"fNumber", "2.2"}, {"width", 3264}, {"height", 2448}}));
    auto& content = panel->photoInfoView();
    EXPECT_EQ(content.deviceLabel().text(), std::string("设备信息 ") + c.model);
    EXPECT_EQ(content.deviceImageView().image()->name(), c.icon);
    EXPECT_EQ(content.row(PXPhotoInfoView::Aperture).infoLabel->text(), "2.2");
    // Width and height are joined as "W x H"; focus has no field here and so shows "/".
    EXPECT_EQ(content.row(PXPhotoInfoView::PhotoSize).infoLabel->text(), "3264 x 2448");
    EXPECT_EQ(content.row(PXPhotoInfoView::Focus).infoLabel->text(), "/");
    panel->removeFromSuperview();
  }
}

TEST_F(PXInfoViewTest, ALatitudeOfZeroCountsAsNoPosition) {
  // A latitude of exactly 0 fails the position check even with a real longitude, so no lookup
  // starts.
  auto panel = show(exif({{"model", "iPhone 6"}, {"latitude", 0.0}, {"longitude", 121.5}}));
  EXPECT_FALSE(panel->hasValidGPS());
  EXPECT_TRUE(panel->photoInfoView().venueBgView().isHidden());
  EXPECT_NE(panel->photoInfoView().separatorLine(), nullptr);
  EXPECT_EQ(panel->photoInfoView().frame().size.height, kPXInfoHeightWithoutPlace);
  EXPECT_EQ(platform::CLGeocoder::lookupCount(), 0);
}

TEST_F(PXInfoViewTest, APlaceIsGeocodedOnceAndThenComesFromTheCache) {
  const double lat = 31.2397, lon = 121.4998;
  platform::CLGeocoder::setPlacemark({lat, lon}, platform::Value(platform::Dict{{"Name", "东方明珠"}}));
  auto info = exif({{"latitude", lat}, {"longitude", lon}});
  auto first = show(info);
  auto& content = first->photoInfoView();
  EXPECT_TRUE(first->hasValidGPS());
  EXPECT_FALSE(content.venueBgView().isHidden());
  EXPECT_EQ(content.separatorLine(), nullptr);
  EXPECT_EQ(content.frame().size.height, kPXInfoHeightWithPlace);
  EXPECT_EQ(content.dateTimeBgViewTopConstraint(), kPXInfoDateBelowPlace);
  EXPECT_NEAR(content.mapView().region().center.latitude, lat, 1e-4);
  EXPECT_EQ(content.mapView().region().span.latitudeDelta, kPXInfoMapSpan);
  // The place name arrives asynchronously from the geocoder, so the test waits for it instead of
  // reading it at once.
  waitFor([&] { return content.venueLabel().text() == "东方明珠"; }, "the place name");
  EXPECT_EQ(platform::CLGeocoder::lookupCount(), 1);
  EXPECT_EQ(platform::StringCache().stringForKey(info->uniqueCacheKey()), "东方明珠");

  // Another photo of the same place, in a panel made afresh: from the cache,
  // as it would be in the next process (the cache is the disk's).
  auto second = show(exif({{"latitude", lat + 0.0001}, {"longitude", lon}}));
  // A latitude 0.0001 away still gets the cached name right after show, with no wait and no second
  // lookup.
  EXPECT_EQ(second->photoInfoView().venueLabel().text(), "东方明珠");
  EXPECT_EQ(platform::CLGeocoder::lookupCount(), 1);
}

TEST_F(PXInfoViewTest, AFailedGeocodingCachesNothing) {
  auto info = exif({{"latitude", 30.0}, {"longitude", 120.0}});
  auto panel = show(info);
  // No placemark is registered for this position, so the lookup finds none.
  waitFor([&] { return platform::CLGeocoder::lookupCount() == 1; }, "the lookup");
  // The answer was posted to the main loop by the worker that asked.
  ASSERT_TRUE(platform::waitUntilWorkersIdle());
  // Settling runs the posted answer; only after that can the test be sure the label and the cache
  // were left untouched.
  ui_->settle();
  EXPECT_EQ(panel->photoInfoView().venueLabel().text(), "");
  EXPECT_FALSE(platform::StringCache().stringForKey(info->uniqueCacheKey()));
}

TEST_F(PXInfoViewTest, ThePhotosOwnTimeWins) {
  auto info = exif({{"digitized_time", "2014:05:06 07:08:09"}});
  // The photo's own time, set after the model is built, replaces the digitized time in the date
  // row.
  info->setDateTimeFromPhoto("2015-01-02 03:04");
  auto panel = show(info);
  EXPECT_EQ(panel->photoInfoView().dateTimeInfoLabel().text(), "2015-01-02 03:04");
}

}  // namespace
