// The kit's skins and UI utilities: skin lookups over fixtures that
// Python's plistlib wrote, the text styles by device, device classes and
// layouts, the navigation bar's cached image, keyboard avoidance, buttons,
// the kit's alerts through the driver, and malformed input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/test_support.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/durations.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWUploadManager.h"

namespace {

using platform::Color;
using platform::ScreenProfile;
using platform::Value;

// A resources root holding a copy of the kit's resources and the skin
// fixtures, a fresh controller and a fresh data root.
class KitUITest : public ::testing::Test {
 protected:
  // Every test starts on a 375 by 667 phone, with a copy of the kit's resources in a temporary
  // folder that the fixture script fills with skins.
  void SetUp() override {
    useDevice(ScreenProfile::phone375x667);
    previousResources_ = platform::Resources::root();
    const std::string kit = resources_.path() + "/print";
    std::filesystem::copy(platform::sourceRoot() + "/resources/print", kit, std::filesystem::copy_options::recursive);
    // The "made" echo runs only when the script succeeds, because of the &&; 2>&1 puts the
    // script's errors into the output shown on failure.
    const std::string made =
        platform::commandOutput("/usr/bin/python3 '" + platform::sourceRoot() + "/print/Utilities/testdata/make_skins.py' '" +
                                kit + "' 2>&1 && echo made");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
    // Resource lookups are pointed at the copy, and the named-image cache is cleared so images
    // from earlier tests are not reused.
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(resources_.path());
    platform::Resources::registerFolder("print");
    platform::resetNamedImages();
    // The shared controller keeps its skin and locale between tests, so it is reset here and again
    // in TearDown.
    GLWWidgetController::sharedController().resetForTesting();
  }
  void TearDown() override {
    GLWWidgetController::sharedController().resetForTesting();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousResources_);
    platform::resetNamedImages();
    // Device classes are global, so without this reset a cached answer would carry into the next
    // test.
    GLWUIUtils::resetDeviceClassesForTesting();
  }

  // A clean model on the device, its classes detected afresh.
  void useDevice(const ScreenProfile& profile) {
    // The old driver is destroyed before the new one is built, so two never exist at once.
    driver_.reset();
    driver_.emplace(profile);
    // Cleared after the new driver exists, so the next query reads the new screen.
    GLWUIUtils::resetDeviceClassesForTesting();
  }
  platform::UiDriver& driver() { return *driver_; }
  GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

  // A fresh data root, so counts of files such as the bar images start from zero.
  platform::TemporaryRoot root_;
  platform::TemporaryFolder resources_;
  std::string previousResources_;
  // Optional so useDevice can replace the driver.
  std::optional<platform::UiDriver> driver_;
};

// --- skins ---

TEST_F(KitUITest, WithoutASkinEveryLookupGivesItsDefault) {
  // No skin has been set after the reset.
  ASSERT_FALSE(controller().uiSkinItems());
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", glw_colors::kDoneBlue), glw_colors::kDoneBlue);
  // A nullopt default comes back unchanged.
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", std::nullopt), std::nullopt);
  auto back = GLWUIUtils::getSkinImageFromKey("NavigationBarButton/BackButton", "glwlib_icon_back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), "glwlib_icon_back");
  // The built-in back icon is 22 by 22, the size navImageButton starts from.
  EXPECT_EQ(back->size(), (platform::Size{22, 22}));
  EXPECT_TRUE(GLWUIUtils::defaultSkinLookup("General", "FontSize").isNull());
}

TEST_F(KitUITest, SkinLookupsReadGroupsColoursAndImages) {
  controller().setUISkins("Partner.plist");
  ASSERT_TRUE(controller().uiSkinItems());
  EXPECT_TRUE(controller().uiSkinItems()->uiSkinsAreValid());
  EXPECT_EQ(controller().uiSkinItems()->themeName, kGLWDefaultSkinTheme);

  // Group keys, and a third key part that is ignored.
  for (const char* key : {"NavigationBarButton/BackButton", "NavigationBarButton/BackButton/Pressed"})
    EXPECT_EQ(GLWUIUtils::getSkinImageFromKey(key, "glwlib_icon_back")->name(), "glwlib_icon_close") << key;
  EXPECT_EQ(GLWUIUtils::getSkinImageFromKey("NavigationBarButton/MenuButton", "icon_menu.png")->name(),
            "icon_menu.png")
      << "an entry naming no image gives the default's image";
  EXPECT_EQ(GLWUIUtils::getSkinImageFromKey("NavigationBarButton/CloseButton", "glwlib_icon_close")->name(),
            "glwlib_icon_close");

  // A colour without Alpha is transparent; numeric texts read as numbers.
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", glw_colors::kKitBlue), Color::rgba(1, 0, 0, 0));
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("NavBarBackgroundColor", std::nullopt),
            Color::rgba(51 / 255.0, 102 / 255.0, 153 / 255.0, 1));
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ButtonBackground/PrimaryBackground", std::nullopt),
            Color::rgba(0, 128 / 255.0, 0, 1));
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ButtonBackground/NegativeBackground", std::nullopt), std::nullopt);
  // The fixture's General_FontSize of 16 comes back as a number.
  EXPECT_EQ(GLWUIUtils::defaultSkinLookup("General", "FontSize"), Value(16));
  EXPECT_EQ(GLWUIUtils::skinValueFromKey("Title_FontName", Value("x")), Value("Georgia"));
  EXPECT_EQ(GLWUIUtils::skinValueFromKey("Nothing_Here", Value("x")), Value("x"));
}

TEST_F(KitUITest, MalformedColoursGiveTheDefaultAndSayWhy) {
  controller().setUISkins("Partner.plist");
  struct Case {
    const char* key;
    const char* logged;
  } cases[] = {
      {"BadColor", "has no number for Red"},
      {"TextColor", "is no dictionary of Red, Green, Blue and Alpha"},
  };
  for (const auto& c : cases) {
    // Captures log lines for this case only.
    platform::LogCapture log;
    // A malformed colour returns the given default and logs a reason.
    EXPECT_EQ(GLWUIUtils::getSkinColorFromKey(c.key, glw_colors::kErrorRed), glw_colors::kErrorRed) << c.key;
    EXPECT_TRUE(log.contains(c.logged)) << c.key;
  }
}

TEST_F(KitUITest, AnotherThemeNameGivesColoursAndImagesButNoFonts) {
  controller().setUISkins("OtherTheme.plist");
  ASSERT_TRUE(controller().uiSkinItems());
  EXPECT_EQ(controller().uiSkinItems()->themeName, "ThemeName - Partner");
  // A skin filed under another theme name still supplies colours and images.
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", std::nullopt), Color::rgba(0, 0, 1, 1));
  EXPECT_EQ(GLWUIUtils::getSkinImageFromKey("NavigationBarButton/BackButton", "glwlib_icon_back")->name(),
            "glwlib_icon_close");
  // skinValueFromKey reads only the default theme, so font keys are absent and type 4 on this
  // 375-wide phone keeps 18 + 2 = 20.
  EXPECT_TRUE(GLWUIUtils::defaultSkinLookup("General", "FontSize").isNull());
  EXPECT_EQ(GLWUIUtils::fontForType(4), platform::Font::fontWithName("Arial", 20)) << "the built-in size";
}

TEST_F(KitUITest, ALaterSkinSettingOnlyThemeColorKeepsTheRest) {
  controller().setUISkins("Partner.plist");
  // The second skin sets only ThemeColor; the other values from the first remain.
  controller().setUISkins("ThemeColorOnly.plist");
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", std::nullopt), Color::rgba(0, 1, 0, 0.5));
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("NavBarBackgroundColor", std::nullopt),
            Color::rgba(51 / 255.0, 102 / 255.0, 153 / 255.0, 1));
  EXPECT_EQ(GLWUIUtils::defaultSkinLookup("General", "FontSize"), Value(16));
}

TEST_F(KitUITest, ASkinThatIsNoPropertyListDictionaryLeavesTheDefaults) {
  for (const char* file : {"Broken.plist", "ListSkin.plist"}) {
    platform::LogCapture log;
    controller().setUISkins(file);
    // Neither a broken file nor a list replaces the missing skin.
    EXPECT_FALSE(controller().uiSkinItems()) << file;
    EXPECT_TRUE(log.contains("is no property list dictionary")) << file;
  }
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", glw_colors::kKitBlue), glw_colors::kKitBlue);
  EXPECT_EQ(GLWUIUtils::fontForType(4), platform::Font::fontWithName("Arial", 20));

  // The kit's own default skin loads and a broken one later changes nothing.
  controller().setUISkins(std::nullopt);
  ASSERT_TRUE(controller().uiSkinItems());
  controller().setUISkins("Broken.plist");
  // A broken file set after a working skin leaves that skin in place.
  EXPECT_EQ(GLWUIUtils::getSkinColorFromKey("ThemeColor", std::nullopt), Color::rgba(1, 106 / 255.0, 0, 1));
}

// --- text styles ---

TEST_F(KitUITest, TextStylesByDeviceAndSkin) {
  // Each case expects the table size for the device index, or the skin's size, plus 0, 2 or 4: on
  // a 414-wide phone type 0 gives 29 + 4 = 33, on a 375-wide phone type 8 gives 23 + 2 = 25, and
  // on a 320 by 568 phone type 4 gives 15.
  struct Case {
    const ScreenProfile* device;
    bool partnerSkin;
    int type;
    const char* font;
    double size;
  } cases[] = {
      {&ScreenProfile::phone320x568, false, 4, "Arial", 15},
      {&ScreenProfile::phone375x667, false, 4, "Arial", 20},
      {&ScreenProfile::phone375x667, true, 4, "Arial", 18},  // skin 16, plus 2
      {&ScreenProfile::phone414x736, false, 4, "Arial", 23},
      {&ScreenProfile::phone414x736, false, 0, "Arial", 33},
      {&ScreenProfile::phone375x667, false, 8, "Arial", 25},
      {&ScreenProfile::phone320x480, true, 3, "Georgia", 12},      // "Title" on phones
      {&ScreenProfile::tablet768x1024, true, 3, "Verdana", 30},    // "PadTitle" on tablets
      {&ScreenProfile::tablet768x1024, false, 3, "Arial Bold", 12},
      {&ScreenProfile::tablet768x1024, true, 4, "Arial", 15},      // "PadGeneral" has no size
      {&ScreenProfile::phone375x667, false, 13, "Arial", 16},      // outside 0 to 12: base 14, plus 2
      {&ScreenProfile::phone414x736, false, -1, "Arial", 19},
      {&ScreenProfile::phone320x480, false, 12, "Arial", 14},
      {&ScreenProfile::phone375x667, true, 7, "Arial Bold", 20},   // a size that is no number: default
  };
  // Each case gets its own device and a fresh controller, so one case's skin and cached device
  // classes do not reach the next.
  for (const auto& c : cases) {
    useDevice(*c.device);
    controller().resetForTesting();
    if (c.partnerSkin) controller().setUISkins("Partner.plist");
    const platform::Font font = GLWUIUtils::fontForType(c.type);
    EXPECT_EQ(font.fontName(), c.font) << c.device->name << " type " << c.type;
    EXPECT_EQ(font.pointSize(), c.size) << c.device->name << " type " << c.type;
  }

  // The style reaches a label, a button's title and a field.
  useDevice(ScreenProfile::phone375x667);
  platform::Label label;
  platform::Button button;
  platform::TextField field;
  // Type 5 (GeneralBold) on a 375-wide phone: Arial Bold at 18 + 2 = 20 points.
  for (platform::View* view : std::initializer_list<platform::View*>{&label, &button, &field})
    GLWUIUtils::formatText(*view, 5);
  const auto bold = platform::Font::fontWithName("Arial Bold", 20);
  EXPECT_EQ(label.font(), bold);
  EXPECT_EQ(button.titleLabel().font(), bold);
  EXPECT_EQ(field.font(), bold);
}

// --- device classes and layouts ---

TEST_F(KitUITest, DeviceClassesNibNamesAndLandscape) {
  useDevice(ScreenProfile::tablet768x1024);
  EXPECT_TRUE(GLWUIUtils::isTablet());
  EXPECT_EQ(GLWUIUtils::deviceNibName("GLWLoginController"), "GLWPadLoginController");

  useDevice(ScreenProfile::phone375x667);
  EXPECT_EQ(GLWUIUtils::deviceNibName("GLWLoginController"), "GLWLoginController");
  EXPECT_TRUE(GLWUIUtils::isIphone6());
  // Detected once and kept: a later change of device is not seen.
  driver_.reset();
  // The new driver is a tablet, but the device classes are not reset.
  driver_.emplace(ScreenProfile::tablet768x1024);
  EXPECT_FALSE(GLWUIUtils::isTablet());
  // Mode 2 detects on each call and so sees the tablet.
  GLWUIUtils::setTabletMode(2);  // detect on every call
  EXPECT_TRUE(GLWUIUtils::isTablet());
  // 0 forces a no whatever the screen is.
  GLWUIUtils::setTabletMode(0);
  EXPECT_FALSE(GLWUIUtils::isTablet());

  struct Case {
    const ScreenProfile* device;
    bool (*question)();
    const char* name;
  } cases[] = {
      {&ScreenProfile::phone320x568, &GLWUIUtils::isFourInchPhone, "four-inch"},
      {&ScreenProfile::phone375x667, &GLWUIUtils::isIphone6, "375 points"},
      {&ScreenProfile::phone414x736, &GLWUIUtils::isIphone6Plus, "414 points"},
  };
  for (const auto& c : cases) {
    useDevice(*c.device);
    EXPECT_TRUE(c.question()) << c.name << " in portrait";
    // A fresh device clears the cached four-inch answer before the rotation; otherwise the
    // portrait answer would remain.
    useDevice(*c.device);
    platform::Screen::main().setInterfaceOrientation(platform::InterfaceOrientation::LandscapeLeft);
    EXPECT_FALSE(c.question()) << c.name << " in landscape";
  }
}

TEST_F(KitUITest, LayoutNamesFollowTheDeviceAndFallBackWithALogLine) {
  // Only these two layouts exist, so the 414-wide phone must fall back.
  platform::Nib::registerNib("GLWIphone6LoginController", {});
  platform::Nib::registerNib("GLWPadLoginController", {});
  struct Case {
    const ScreenProfile* device;
    const char* expected;
    bool logged;
  } cases[] = {
      {&ScreenProfile::phone320x480, "GLWLoginController", false},
      {&ScreenProfile::phone375x667, "GLWIphone6LoginController", false},
      {&ScreenProfile::phone414x736, "GLWLoginController", true},  // no "GLWIphone6PlusLoginController"
      {&ScreenProfile::tablet768x1024, "GLWPadLoginController", false},
  };
  for (const auto& c : cases) {
    useDevice(*c.device);
    platform::LogCapture log;
    // Checks both the returned name and whether the fallback was logged.
    EXPECT_EQ(GLWUIUtils::layoutNibName("GLWLoginController"), c.expected) << c.device->name;
    EXPECT_EQ(log.contains("no layout \"GLWIphone6PlusLoginController\""), c.logged) << c.device->name;
  }
}

// --- the navigation bar ---

TEST_F(KitUITest, StyleNavBarDrawsTheBarImageOncePerColour) {
  auto screen = std::make_shared<platform::ViewController>();
  auto nav = std::make_shared<platform::NavigationController>(screen);
  driver().window().setRootViewController(nav);
  // Settled so the navigation controller is in place before styling.
  driver().settle();
  // Each component of kKitBlue times 255, cut to an int, as three digits.
  ASSERT_EQ(GLWUIUtils::getColorString(glw_colors::kKitBlue), "038114153");

  GLWUIUtils::styleNavBar(*screen);
  const std::string path = platform::Paths::documents() + "/NavImage_038114153.png";
  // The same inode after the second call shows that the cached file was read, not replaced.
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0) << path;
  GLWUIUtils::styleNavBar(*screen);
  struct stat second {};
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "read, not written again";
  // Counts files whose names start with "NavImage_"; there must be exactly one.
  std::size_t images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(platform::Paths::documents()))
    images += entry.path().filename().string().rfind("NavImage_", 0) == 0;
  EXPECT_EQ(images, 1u);

  // Pillow reads a 320 x 40 picture of the one colour.
  const std::string pillow = platform::commandOutput(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA'); "
      "print(im.size[0], im.size[1], *im.getpixel((0, 0)), len(set(im.getdata())))\" '" +
      path + "' 2>&1");
  // The first pixel reads green 115 while the name holds 114, because the name cuts each component
  // down to a whole number rather than rounding it.
  EXPECT_EQ(pillow, "320 40 38 115 153 255 1\n");

  platform::NavigationBar& bar = nav->navigationBar();
  EXPECT_FALSE(bar.isTranslucent());
  EXPECT_EQ(bar.barTintColor(), glw_colors::kKitBlue);
  EXPECT_EQ(bar.tintColor(), glw_colors::kKitBlue);
  driver().settle();
  // The dump shows the bar's background image by name, the 1 by 1 shadow and both tints.
  EXPECT_NE(driver().dump().find("background=\"NavImage_038114153.png\" shadow=1x1 tint=#267399 bar-tint=#267399"), std::string::npos) << driver().dump();
}

// --- keyboard avoidance and buttons ---

TEST_F(KitUITest, KeyboardAvoidanceForFieldsAboveAndBelowTheKeyboard) {
  // A 480-high phone with a 216-point keyboard gives a limit of 264.
  useDevice(ScreenProfile::phone320x480);
  struct Case {
    double fieldY;
    double offsetBefore;
    bool changed;
    double offsetAfter;
  } cases[] = {
      {50, 0, false, 0},     // 50 + 30 + 40 < 480 - 216
      {50, 100, true, 0},    // above the keyboard: back to the top
      {300, 0, true, 106},   // 300 + 30 + 40 - 264
      {194, 0, false, 0},    // 194 + 30 + 40 reaches the limit exactly: offset 0
  };
  for (const auto& c : cases) {
    // The container sits at y 20 and the field at fieldY - 20 inside it, so in scroll coordinates
    // the field's top is fieldY.
    auto scrollView = std::make_shared<platform::ScrollView>(platform::Rect{{0, 0}, {320, 480}});
    platform::ScrollView& scroll = *scrollView;
    scroll.setContentSize({320, 1000});
    auto container = std::make_shared<platform::View>(platform::Rect{{0, 20}, {320, 900}});
    scroll.addSubview(container);
    auto field = std::make_shared<platform::TextField>(platform::Rect{{10, c.fieldY - 20}, {300, 30}});
    container->addSubview(field);
    // A starting offset shows that a field above the keyboard scrolls back to 0.
    scroll.setContentOffset({0, c.offsetBefore});
    const bool changed = GLWUIUtils::centerChildView(*field, scroll, {320, 216});
    // The returned flag is known at once; the offset is read only after the scroll animation has
    // run.
    driver().advance(platform::kScrollAnimationDuration);
    EXPECT_EQ(changed, c.changed) << "field at " << c.fieldY;
    EXPECT_EQ(scroll.contentOffset().y, c.offsetAfter) << "field at " << c.fieldY;
  }
}

TEST_F(KitUITest, ButtonsAndScreenNumbers) {
  platform::Button button;
  GLWUIUtils::enableButton(button, false);
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.alpha(), 0.5);
  GLWUIUtils::enableButton(button, true);
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.alpha(), 1.0);

  // Without a skin: the kit blue; with the partner's: its primary colours.
  GLWUIUtils::skinButton(button, "Primary");
  // Without a skin the button is kit blue with a radius of 20.
  EXPECT_EQ(button.backgroundColor(), glw_colors::kKitBlue);
  EXPECT_EQ(button.layer().cornerRadius(), 20);
  controller().setUISkins("Partner.plist");
  platform::Button skinned;
  GLWUIUtils::skinButton(skinned, "Primary");
  EXPECT_EQ(skinned.backgroundColor(), Color::rgba(0, 128 / 255.0, 0, 1));
  // The fixture's primary text colour is white, and it is set for the disabled state too.
  EXPECT_EQ(skinned.titleColorForState(platform::kControlStateDisabled), Color::whiteColor());
  // The skin's General size of 16 plus 2 on this phone.
  EXPECT_EQ(skinned.titleLabel().font(), platform::Font::fontWithName("Arial", 18));

  struct Case {
    int screen;
    Value params;
    int next;
  } cases[] = {
      {0, Value(), 6},
      {1, Value(platform::Dict{}), 20},
      {1, Value(platform::Dict{{"isReg", Value(true)}}), 3},
      {5, Value(), 7},
      {6, Value(), 5},
      {7, Value(platform::Dict{{"errorCode", Value(3)}}), 8},
      {7, Value(), 9},
      {42, Value(), 20},
  };
  // Each screen with its parameters, against the expected next screen number.
  for (const auto& c : cases)
    EXPECT_EQ(GLWUIUtils::getNextUIScreenForCurrent(c.screen, c.params), c.next) << c.screen;
}

// --- kit actions ---

TEST_F(KitUITest, CancelOrderCancelsTheUploadsThenClosesTheKit) {
  // Counts the cancellations the upload manager reports.
  struct Uploads : GLWUploadManagerDelegate {
    void imageUploadsSuccessful() override {}
    void imageUploadsFailed(const Value&, const platform::OptionalError&) override {}
    void imageUploadsCancelled(const Value&) override { ++cancelled; }
    int cancelled = 0;
  };
  // A host that accepts close notices and counts them.
  struct Host : GLWWidgetDelegate {
    bool respondsToWidgetDidClose() const override { return true; }
    void widgetDidClose() override { ++closed; }
    int closed = 0;
  };
  auto hostScreen = std::make_shared<platform::ViewController>();
  driver().window().setRootViewController(hostScreen);
  auto kitStack = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
  controller().setNavigationController(kitStack);
  // The kit's stack is presented over the host screen, so closing has something to dismiss.
  hostScreen->presentViewController(kitStack, false);
  driver().settle();
  auto host = std::make_shared<Host>();
  controller().setDelegate(host);
  auto uploads = GLWUploadManager::sharedUploadMgr();
  auto heard = std::make_shared<Uploads>();
  uploads->setDelegate(heard);

  GLWUIUtils::cancelOrder();
  // Lets the dismissal finish before the checks.
  driver().advance(platform::kModalTransitionDuration);
  EXPECT_TRUE(uploads->isCancelled());
  EXPECT_EQ(heard->cancelled, 1);
  // Closing the kit drops the upload manager, so the shared one is now a different object.
  EXPECT_NE(GLWUploadManager::sharedUploadMgr(), uploads) << "the kit's close drops the manager";
  EXPECT_FALSE(hostScreen->presentedViewController()) << driver().dump();
  EXPECT_FALSE(controller().navigationController());
  EXPECT_EQ(host->closed, 1);
}

TEST_F(KitUITest, EnableEmptySearchLetsTheSearchBarsFieldSearchOnNothing) {
  struct Heard : platform::SearchBarDelegate {
    void searchBarSearchButtonClicked(platform::SearchBar&) override { ++searches; }
    int searches = 0;
  };
  auto bar = std::make_shared<platform::SearchBar>(platform::Rect::make(0, 100, 375, platform::kSearchBarHeight));
  auto heard = std::make_shared<Heard>();
  bar->setDelegate(heard);
  // The bar's own field starts with the return key disabled while empty.
  bar->searchField().setEnablesReturnKeyAutomatically(true);
  // A field the bar holds after its own stays as it is.
  auto later = std::make_shared<platform::TextField>();
  later->setEnablesReturnKeyAutomatically(true);
  // Added after the search field, so enableEmptySearchWith stops before it reaches this one.
  bar->addSubview(later);
  driver().window().addSubview(bar);
  driver().settle();

  driver().tap(bar->searchField());
  driver().pressReturn();
  EXPECT_EQ(heard->searches, 0) << "the return key is off while the field is empty";
  GLWUIUtils::enableEmptySearchWith(*bar);
  driver().pressReturn();
  EXPECT_EQ(heard->searches, 1);
  // Only the first text field was changed.
  EXPECT_TRUE(later->enablesReturnKeyAutomatically());
}

// --- texts and alerts through the driver ---

class AlertAnswers : public platform::AlertViewDelegate {
 public:
  // Records each tapped button index in order.
  void alertViewClickedButtonAtIndex(platform::AlertView&, long index) override { clicked.push_back(index); }
  std::vector<long> clicked;
};

TEST_F(KitUITest, TheKitsAlertIsReadFromTheDumpAndAnsweredThroughTheDriver) {
  controller().setGlobalWebsite("glimpera_cn");
  controller().setGlobalLocale("zh_Hans_CN");
  // Applies the locale and website, so GLWUIUtils::text reads the matching table.
  controller().setLocaleAndWebsite();
  EXPECT_EQ(GLWUIUtils::text("Error Hint"), "错误提示");
  // A key missing from the table comes back as itself.
  EXPECT_EQ(GLWUIUtils::text("A Key The Table Lacks"), "A Key The Table Lacks");

  auto delegate = std::make_shared<AlertAnswers>();
  // The cancel title becomes button 0 and "Retry" becomes button 1.
  GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Error Hint"), "Invalid Email", GLWUIUtils::text("OK"),
                                      std::string("Retry"), delegate);
  // It returned at once; the alert stands until a person answers it.
  driver().settle();
  const std::string dump = driver().dump();
  // The dump lists the alert's title, its buttons with their indices, and the message.
  EXPECT_NE(dump.find("alerts: alert title=\"错误提示\" buttons=[0 \"好的\" cancel, 1 \"Retry\"] message=\"Invalid Email\""),
            std::string::npos)
      << dump;
  // Tapping index 1 reports 1 to the delegate once the alert animation ends.
  driver().alert().tap(1);
  driver().advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(delegate->clicked, std::vector<long>{1});
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());

  // The footer shows the kit's texts.
  GLWUIUtils::initPoweredByFooterOn(driver().window());
  driver().settle();
  EXPECT_NE(driver().dump().find("技术支持"), std::string::npos) << driver().dump();
}

}  // namespace
