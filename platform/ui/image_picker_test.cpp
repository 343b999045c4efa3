/*
 * Drives ImagePickerController through UiDriver against a temporary library holding two assets:
 * A1, a 30 by 20 PNG, and A2, a 16 by 8 JPEG. Scanner is both delegates: it records each call in
 * order, keeps the picked info and closes the picker through the popover when one is set, else by
 * modal dismissal. The tests check that an unknown URL throws and reaches no delegate, and that a
 * pick delivers the picture, URL and media type and then dismisses. They also check that cancel
 * reaches only the cancel method, and that on a tablet the popover asks before a tap outside
 * closes it.
 */
#include "platform/ui/image_picker_controller.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/photos/test_support.h"
#include "platform/ui/popover_controller.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

// A screen that scans a photo of the album: it opens the picker, and as its
// delegate keeps what it was told and dismisses it.
class Scanner : public ViewController, public ImagePickerControllerDelegate, public PopoverControllerDelegate {
 public:
  std::vector<std::string> calls;
  Value info;
  std::shared_ptr<PopoverController> popover;

  std::shared_ptr<ImagePickerController> makePicker(const std::string& library) {
    auto picker = std::make_shared<ImagePickerController>();
    picker->setSourceType(ImagePickerControllerSourceType::PhotoLibrary);
    // This works only because open() holds the Scanner in a shared_ptr; the picker keeps it
    // weakly.
    picker->setDelegate(std::static_pointer_cast<Scanner>(shared_from_this()));
    picker->setAssetsLibrary(ALAssetsLibrary::create(library));
    picker->setPickerTitle("请选择二维码");
    return picker;
  }

  void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&, const Value& picked) override {
    calls.push_back("picked");
    info = picked;
    close();
  }
  void imagePickerControllerDidCancel(ImagePickerController&) override {
    calls.push_back("cancelled");
    close();
  }
  bool popoverControllerShouldDismissPopover(PopoverController&) override {
    calls.push_back("should dismiss popover");
    return true;
  }
  void popoverControllerDidDismissPopover(PopoverController&) override { calls.push_back("popover dismissed"); }

 private:
  void close() {
    if (popover) {
      popover->dismissPopoverAnimated(true);
    } else {
      dismissViewControllerAnimated(true);
    }
  }
};

class ImagePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = root_.path() + "/library";
    photostest::writeLibrary(library_, {{"A1", "IMG_0001.PNG", photostest::pngImage(30, 20)},
                                        {"A2", "IMG_0002.JPG", photostest::jpegImage(16, 8)}});
  }

  void open(UiDriver& ui) {
    scanner_ = std::make_shared<Scanner>();
    ui.window().setRootViewController(scanner_);
    ui.settle();
  }

  static std::string urlOf(const std::string& id, const std::string& ext) {
    return "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
  }

  TemporaryRoot root_;
  std::string library_;
  std::shared_ptr<Scanner> scanner_;
};

TEST_F(ImagePickerTest, APickedPhotoReachesTheDelegateWithItsPictureAndReferenceURL) {
  UiDriver ui;
  open(ui);
  scanner_->presentViewController(scanner_->makePicker(library_), true);
  ui.advance(kModalTransitionDuration);
  const std::string dump = ui.dump();
  // The list fills the default screen's 375 by 667 bounds.
  EXPECT_NE(dump.find("ImagePickerView {{0, 0}, {375, 667}} source=photo-library"), std::string::npos) << dump;
  EXPECT_NE(dump.find("NavigationBarTitleView text=\"请选择二维码\""), std::string::npos) << dump;

  try {
    ui.pickAsset(urlOf("NONE", "PNG"));
    FAIL() << "an unknown asset was picked";
  } catch (const UiDriverError& e) {
    EXPECT_NE(std::string(e.what()).find(urlOf("NONE", "PNG")), std::string::npos) << e.what();
  }
  // The failed pick told the delegate nothing.
  EXPECT_TRUE(scanner_->calls.empty());

  ui.pickAsset(urlOf("A1", "PNG"));
  EXPECT_EQ(scanner_->calls, std::vector<std::string>{"picked"});
  const Dict& info = scanner_->info.dict();
  auto image = info.at(kImagePickerControllerOriginalImage).object<const Image>();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bitmap().width, 30);
  EXPECT_EQ(image->bitmap().height, 20);
  EXPECT_EQ(image->bitmap().pixels[0], 40);  // the PNG's colour, read back whole
  EXPECT_EQ(info.at(kImagePickerControllerReferenceURL).text(), urlOf("A1", "PNG"));
  EXPECT_EQ(info.at(kImagePickerControllerMediaType).text(), "public.image");
  // The dismissal animates, and nothing stays presented once its transition has run.
  ui.advance(kModalTransitionDuration);
  EXPECT_FALSE(scanner_->presentedViewController());
}

TEST_F(ImagePickerTest, CancelReachesOnlyTheCancelMethod) {
  UiDriver ui;
  open(ui);
  scanner_->presentViewController(scanner_->makePicker(library_), false);
  ui.settle();
  ui.cancelPicker();
  EXPECT_EQ(scanner_->calls, std::vector<std::string>{"cancelled"});
  ui.advance(kModalTransitionDuration);
  EXPECT_FALSE(scanner_->presentedViewController());
  // With the picker gone, a second cancel fails in the driver.
  EXPECT_THROW(ui.cancelPicker(), UiDriverError);
}

TEST_F(ImagePickerTest, OnATabletThePickerSitsInAPopoverFromTheRectangleAndATapOutsideTellsItsDelegate) {
  UiDriver ui(ScreenProfile::tablet768x1024);
  open(ui);
  auto popover = PopoverController::create(scanner_->makePicker(library_));
  popover->setDelegate(std::static_pointer_cast<Scanner>(scanner_));
  scanner_->popover = popover;
  popover->presentPopoverFromRect(Rect::make(600, 900, 80, 60), *scanner_->view(), kPopoverArrowDirectionDown, true);
  ui.settle();
  EXPECT_EQ(ui.alert().item().modalKind(), "popover");
  EXPECT_NE(popover->modalDescription().find("ImagePickerController"), std::string::npos) << popover->modalDescription();
  EXPECT_EQ(popover->permittedArrowDirections(), kPopoverArrowDirectionDown);
  EXPECT_NE(ui.dump().find("source=photo-library"), std::string::npos);

  ui.pickAsset(urlOf("A2", "JPG"));
  EXPECT_EQ(scanner_->calls, std::vector<std::string>{"picked"});
  EXPECT_EQ(scanner_->info.dict().at(kImagePickerControllerOriginalImage).object<const Image>()->bitmap().width, 16);
  // Scanner::close dismissed the popover directly, which recorded no popover delegate call, so
  // calls holds only "picked".
  EXPECT_FALSE(popover->isPopoverVisible());

  // Cleared so the second round checks only the tap outside.
  scanner_->calls.clear();
  popover->presentPopoverFromRect(Rect::make(600, 900, 80, 60), *scanner_->view(), kPopoverArrowDirectionDown, true);
  ui.settle();
  ui.alert().tapOutside();
  // A tap outside asks the delegate first, then reports the dismissal.
  EXPECT_EQ(scanner_->calls, (std::vector<std::string>{"should dismiss popover", "popover dismissed"}));
  EXPECT_FALSE(popover->isPopoverVisible());
}

}  // namespace
}  // namespace platform
