#include "platform/ui/map_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(MapView, RecordsItsRegionAndAnnotationAndItsSnapshotHasTheViewsSize) {
  UiDriver ui;
  auto map = std::make_shared<MapView>(Rect::make(20, 100, 335, 200));
  ui.window().addSubview(map);
  const CLLocationCoordinate2D bund{31.2304, 121.4737};
  map->setRegion(MKCoordinateRegionMakeWithDistance(bund, 1000, 1000), false);
  EXPECT_FALSE(map->lastRegionChangeAnimated());
  map->setRegion(MKCoordinateRegionMake(bund, MKCoordinateSpanMake(0.005, 0.005)), true);
  EXPECT_TRUE(map->lastRegionChangeAnimated());
  auto pin = std::make_shared<PointAnnotation>(bund, "外滩");
  map->addAnnotation(pin);
  map->addAnnotation(pin);  // once
  ui.settle();

  EXPECT_EQ(map->centerCoordinate(), bund);
  EXPECT_EQ(map->annotations().size(), 1u);
  EXPECT_THAT(ui.dump(), HasSubstr("MapView {{20, 100}, {335, 200}} center={31.2304, 121.474} span={0.005, 0.005} "
                                   "annotations=[\"外滩\" {31.2304, 121.474}]"));

  auto image = map->renderToImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{335, 200}));
  EXPECT_EQ(image->scale(), Screen::main().scale());

  map->removeAnnotation(pin.get());
  ui.settle();
  EXPECT_THAT(ui.dump(), Not(HasSubstr("annotations=")));
  EXPECT_FALSE(MapView().renderToImage());  // no bounds, no picture
}

}  // namespace
