// The print stand-in's screen of photos: a plain screen per request, the
// photos recorded.
#include <gtest/gtest.h>

#include "album/model/Models/PXPhoto.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "print/PXPrintListModule.h"

namespace {

// Two calls give two distinct screens, and each call's photo list is recorded in call order as
// passed, so photo `b` appears in both entries.
TEST(PXPrintListModulePhotosTest, EachPrintScreenRecordsItsPhotos) {
  platform::UiDriver ui;
  PXPrintListModule module;
  auto a = std::make_shared<PXPhoto>(), b = std::make_shared<PXPhoto>();
  auto first = module.printControllerWithPhotos({a, b});
  auto second = module.printControllerWithPhotos({b});
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->title(), "冲印");
  ASSERT_EQ(module.printedPhotos().size(), 2u);
  EXPECT_EQ(module.printedPhotos()[0], (std::vector<std::shared_ptr<PXPhoto>>{a, b}));
  EXPECT_EQ(module.printedPhotos()[1], (std::vector<std::shared_ptr<PXPhoto>>{b}));
}

}  // namespace
