// GLWUIUtils: skin lookups, device classes, text styles, controls, the
// navigation bar, the keyboard, the footer, alerts and layouts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/image/codec.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUISkinItems.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProject.h"
#include "print/orders/GLWUploadManager.h"

using platform::Color;
using platform::Value;

namespace {

// Category for every warning and info line this file writes, so they can be filtered together.
constexpr platform::LogCategory kLog{"print-kit"};

// Fetched again from the shared controller on each call, so a skin set later is seen at once; the
// pointer is null while no skin has been set.
const std::shared_ptr<GLWUISkinItems>& skin() { return GLWWidgetController::sharedController().uiSkinItems(); }

// Most skin-dependent code below branches on this and uses the kit's built-in images and colours
// when it is false.
bool skinIsValid() { return skin() && skin()->uiSkinsAreValid(); }

// --- device classes: -1 detect once, 1 yes, 0 no, other: detect each time.
struct DeviceClass {
  // Starts at -1, so the first query detects and caches; resetDeviceClassesForTesting restores
  // this value.
  int mode = -1;
};
// Process-wide state that the queries, the set…Mode functions and the test reset all read or
// overwrite.
DeviceClass gTablet, gRetina, gFourInch;

// A forced answer returns without calling detect. With -1 the first detection is written back, so
// later calls keep that answer even if the screen changes. Any other mode, such as 2, detects on
// every call and leaves the mode as it is.
bool answer(DeviceClass& c, bool (*detect)()) {
  if (c.mode == 1) return true;
  if (c.mode == 0) return false;
  const bool detected = detect();
  if (c.mode == -1) c.mode = detected ? 1 : 0;
  return detected;
}

bool detectTablet() { return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad; }
// Exact comparison: a screen scale of 1 or 3 answers false.
bool detectRetina() { return platform::Screen::main().scale() == 2.0; }
// Exact height of 568 points; in landscape the reported height differs, so the answer there is
// false, as the tests check.
bool detectFourInch() { return platform::Screen::main().bounds().size.height == 568; }

// --- text styles
struct TextStyle {
  // Prefix of the skin key on phones; fontForType appends "_FontName" or "_FontSize" to it.
  const char* phoneKey;
  // Used instead of phoneKey whenever isTablet() is true.
  const char* tabletKey;
  // Default font when the skin gives no usable name.
  const char* font;
  // Indexed by the device index from fontForType, which puts tablets in slot 0; fontForType then
  // adds 0, 2 or 4 points on top of the chosen size.
  double sizes[3];  // other devices, 375-point phone, 414-point phone
};

// The position in this table is the type number callers pass to fontForType and formatText (0 for
// the title label, 4 for buttons and fields, 12 for tablet bar buttons), so inserting or
// reordering entries changes every caller's style; valid types are 0 to 12.
constexpr TextStyle kStyles[] = {
    {"NavBarTitle", "NavBarTitle", "Arial", {23, 27, 29}},
    {"NavBarTitleBold", "NavBarTitleBold", "Arial", {23, 27, 29}},
    {"NavBarTitleMedium", "NavBarTitleMedium", "Arial", {23, 27, 29}},
    {"Title", "PadTitle", "Arial Bold", {12, 14, 15}},
    {"General", "PadGeneral", "Arial", {15, 18, 19}},
    {"GeneralBold", "PadGeneralBold", "Arial Bold", {15, 18, 19}},
    {"Small", "PadGeneralSmall", "Arial", {12, 14, 15}},
    {"Medium", "PadMedium", "Arial Bold", {15, 18, 19}},
    {"TitleLarge", "PadTitleLarge", "Arial", {20, 23, 26}},
    {"MultiLine", "PadGeneral", "Arial", {12, 14, 15}},
    {"PadTitleSmall", "PadTitleSmall", "Arial", {16, 18, 20}},
    {"PadGeneralSmall", "PadGeneralSmall", "Arial", {18, 21, 23}},
    {"PadNavButton", "PadNavButton", "Arial", {14, 16, 18}},
};

// The skin's font size: a number, or a text holding one; else nothing.
std::optional<double> sizeFrom(const Value& value, const std::string& key) {
  // A missing key gives nothing and logs nothing.
  if (value.isNull()) return std::nullopt;
  // Numbers are used as given; the checks below apply only to texts.
  if (value.isInteger() || value.isReal()) return value.doubleValue();
  if (value.isText()) {
    const std::string& text = value.text();
    char* end = nullptr;
    const double size = std::strtod(text.c_str(), &end);
    // Only a whole, finite, positive number is taken: "16" gives 16, while "16pt" stops parsing
    // early and "-3" is not positive, so both fall through to the warning.
    if (end != text.c_str() && *end == '\0' && std::isfinite(size) && size > 0) return size;
  }
  // Reached for texts that fail those checks and for any other value type, such as a dictionary;
  // key is the full skin key, for example "Medium_FontSize".
  platform::logWarning(kLog, "the skin's font size " + key + " is no number; the default is used");
  return std::nullopt;
}

// The image buttons of the navigation item.
std::shared_ptr<platform::Button> navImageButton(const char* label, const char* key, const char* fallback,
                                                 double widthChange, double heightChange,
                                                 platform::ControlAction action) {
  // Stays null if neither source has the image; the button is then built with a zero size.
  platform::ImagePtr image;
  if (skinIsValid())
    image = skin()->imageForKey(std::string(key), fallback);
  else
    image = platform::imageNamed(fallback);
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  button->setAccessibilityLabel(label);
  const platform::Size size = image ? image->size() : platform::Size{};
  // The frame starts 8 points in and adjusts the image size by the given amounts, clamped at zero:
  // a 22 by 22 icon with +8 and 0 gives 30 by 22, and with -5 and -5 gives 17 by 17.
  button->setFrame({{8, 0}, {std::max(0.0, size.width + widthChange), std::max(0.0, size.height + heightChange)}});
  // The same image is used for the normal and highlighted states, so a press does not swap the
  // picture.
  button->setImage(image, platform::kControlStateNormal);
  button->setImage(image, platform::kControlStateHighlighted);
  button->addTarget(std::move(action), platform::kControlEventTouchUpInside);
  return button;
}

bool scrollClear(platform::View& field, platform::ScrollView& scrollView, platform::Size keyboard, bool centre) {
  // The field's origin is converted from its parent into the scroll view's coordinates, so a field
  // inside a container is measured against the scroll content; a field with no parent uses its own
  // frame origin unchanged.
  const platform::Point origin =
      field.superview() ? field.superview()->convertPointToView(field.frame().origin, &scrollView) : field.frame().origin;
  double bottom = origin.y + field.frame().size.height;
  double visible = scrollView.frame().size.height;
  const bool tablet = GLWUIUtils::isTablet();
  // Tablets count 90 more points as visible.
  if (tablet) visible += 90;
  // Centring adds a 40-point margin below the field on phones and none on tablets; raising adds
  // 210 on tablets and the field's height plus 10 on phones.
  if (centre) {
    if (!tablet) bottom += 40;
  } else {
    bottom += tablet ? 210 : field.frame().size.height + 10;
  }
  // Lowest content point that stays above the keyboard. On a 480-high phone with a 216-point
  // keyboard the limit is 264; a centred field at 300 that is 30 high gives a bottom of 370 and an
  // offset of 106.
  const double limit = visible - keyboard.height;
  const double before = scrollView.contentOffset().y;
  // When the field already clears the keyboard the offset goes back to 0, undoing any earlier
  // scroll; a bottom exactly at the limit also gives 0.
  const double offset = bottom >= limit ? bottom - limit : 0;
  scrollView.setContentOffset({0, offset}, true);
  // Compares the target with the offset before the call, not after the animation, so the result is
  // known at once.
  return before != offset;
}

}  // namespace

// --- texts and skin lookups ---

std::string GLWUIUtils::text(const std::string& key) { return GLWWidgetController::sharedController().localizedString(key); }

// Without any skin the named image is used directly; an invalid skin still goes through the skin
// items but with no key, so they supply the default.
platform::ImagePtr GLWUIUtils::getSkinImageFromKey(const std::string& key, const std::string& defaultName) {
  if (!skin()) return platform::imageNamed(defaultName);
  return skin()->imageForKey(skin()->uiSkinsAreValid() ? std::optional<std::string>(key) : std::nullopt, defaultName);
}

// Same pattern as the image lookup; a nullopt default can come back as nullopt.
std::optional<Color> GLWUIUtils::getSkinColorFromKey(const std::string& key, const std::optional<Color>& defaultColor) {
  if (!skin()) return defaultColor;
  return skin()->colorForKey(skin()->uiSkinsAreValid() ? std::optional<std::string>(key) : std::nullopt,
                             defaultColor);
}

// Joins the parts as "<style>_<type>", e.g. "General_FontSize"; the null default lets callers test
// isNull for an absent key.
Value GLWUIUtils::defaultSkinLookup(const std::string& style, const std::string& type) {
  return skinValueFromKey(style + "_" + type, Value());
}

// Reads only the theme stored under kGLWDefaultSkinTheme and does not check uiSkinsAreValid, so a
// skin filed under another theme name gives the default here even when its colours and images
// load.
Value GLWUIUtils::skinValueFromKey(const std::string& key, const Value& defaultValue) {
  if (!skin()) return defaultValue;
  auto theme = skin()->uiSkins.find(kGLWDefaultSkinTheme);
  if (theme == skin()->uiSkins.end()) return defaultValue;
  const Value* entry = theme->second.find(key);
  return entry ? *entry : defaultValue;
}

// --- device classes ---

bool GLWUIUtils::isTablet() { return answer(gTablet, detectTablet); }
bool GLWUIUtils::isRetina() { return answer(gRetina, detectRetina); }
bool GLWUIUtils::isFourInchPhone() { return answer(gFourInch, detectFourInch); }
// Not cached: read from the screen on each call and compared exactly, so landscape widths and
// other phones answer false.
bool GLWUIUtils::isIphone6() { return platform::Screen::main().bounds().size.width == 375; }
bool GLWUIUtils::isIphone6Plus() { return platform::Screen::main().bounds().size.width == 414; }
// Takes effect on the next query: 1 forces yes, 0 forces no, -1 detects once more and caches, and
// other values detect every time.
void GLWUIUtils::setTabletMode(int mode) { gTablet.mode = mode; }
void GLWUIUtils::setRetinaMode(int mode) { gRetina.mode = mode; }
void GLWUIUtils::setFourInchPhoneMode(int mode) { gFourInch.mode = mode; }

// Back to -1, so each class is detected afresh on its next query.
void GLWUIUtils::resetDeviceClassesForTesting() { gTablet = gRetina = gFourInch = DeviceClass{}; }

std::string GLWUIUtils::deviceNibName(const std::string& name) {
  // On tablets "Pad" goes after the first three characters, so "GLWLoginController" becomes
  // "GLWPadLoginController"; names shorter than three characters and all names on phones stay as
  // given.
  if (!isTablet() || name.size() < 3) return name;
  return name.substr(0, 3) + "Pad" + name.substr(3);
}

std::string GLWUIUtils::layoutNibName(const std::string& className) {
  std::string name = className;
  // Tablets take the Pad name; phones 375 wide insert "Iphone6" and phones 414 wide insert
  // "Iphone6Plus" at the same place; other phones keep the class name.
  if (isTablet())
    name = deviceNibName(className);
  else if (className.size() >= 3 && isIphone6())
    name = className.substr(0, 3) + "Iphone6" + className.substr(3);
  else if (className.size() >= 3 && isIphone6Plus())
    name = className.substr(0, 3) + "Iphone6Plus" + className.substr(3);
  // A derived name is used only if a layout of that name is registered; otherwise the fallback is
  // logged and the plain class name is returned, e.g. "GLWIphone6PlusLoginController" with no such
  // layout gives "GLWLoginController".
  if (name == className || platform::Nib::exists(name)) return name;
  platform::logInfo(kLog, "no layout \"" + name + "\" for this device; \"" + className + "\" is used");
  return className;
}

// --- text ---

platform::Font GLWUIUtils::fontForType(int type) {
  // Index into the style sizes and into the extra points below: 2 for 414-wide screens, 1 for
  // 375-wide, 0 for everything else, tablets included.
  const int device = isIphone6Plus() ? 2 : isIphone6() ? 1 : 0;
  std::string name = "Arial";
  // Built-in font and size for type numbers outside the table.
  double size = device == 2 ? 15 : device == 1 ? 14 : 12;
  // Valid style indices are 0 to 12; any other type keeps the defaults above.
  if (type >= 0 && type < static_cast<int>(std::size(kStyles))) {
    const TextStyle& style = kStyles[type];
    const std::string key = isTablet() ? style.tabletKey : style.phoneKey;
    name = style.font;
    size = style.sizes[device];
    // The skin's name must be non-empty text; any other present value is logged and ignored, and
    // an absent one is ignored without a log line.
    const Value skinName = defaultSkinLookup(key, "FontName");
    if (skinName.isText() && !skinName.text().empty())
      name = skinName.text();
    else if (!skinName.isNull())
      platform::logWarning(kLog, "the skin's font name " + key + "_FontName is no text; the default is used");
    // A usable skin size replaces the table size but still receives the device increase below.
    if (auto skinSize = sizeFrom(defaultSkinLookup(key, "FontSize"), key + "_FontSize")) size = *skinSize;
  }
  // Added to table, skin and default sizes alike: type 4 on a 414-wide phone gives 19 + 4 = 23, a
  // skin size of 16 on a 375-wide phone gives 18, and an unknown type there gives 14 + 2 = 16.
  size += device == 2 ? 4 : device == 1 ? 2 : 0;
  return platform::Font::fontWithName(name, size);
}

void GLWUIUtils::formatText(platform::View& view, int type) {
  const platform::Font font = fontForType(type);
  // Buttons get the font on their title label; views of other kinds are left unchanged.
  if (auto* button = dynamic_cast<platform::Button*>(&view))
    button->titleLabel().setFont(font);
  else if (auto* label = dynamic_cast<platform::Label*>(&view))
    label->setFont(font);
  else if (auto* field = dynamic_cast<platform::TextField*>(&view))
    field->setFont(font);
}

void GLWUIUtils::makeLabelTextFit(platform::Label& label) {
  // One line that shrinks down to 8 points to fit the width instead of wrapping.
  label.setNumberOfLines(1);
  label.setMinimumFontSize(8);
  label.setAdjustsFontSizeToFitWidth(true);
}

void GLWUIUtils::formatLabelTextColor(platform::Label& label, int color) {
  // Only 1 (red) and 0 (grey) are handled; other values keep the current colour.
  if (color == 1)
    label.setTextColor(Color::redColor());
  else if (color == 0)
    label.setTextColor(glw_colors::kLabelGrey);
}

int GLWUIUtils::textWidth(const platform::View& view) {
  // Single-line width in the view's current font, cut to a whole number; a button without a title
  // measures as no text, and views other than buttons and labels give -1.
  if (auto* button = dynamic_cast<const platform::Button*>(&view))
    return static_cast<int>(
        platform::sizeWithFont(button->currentTitle().value_or(""), button->titleLabel().font()).width);
  if (auto* label = dynamic_cast<const platform::Label*>(&view))
    return static_cast<int>(platform::sizeWithFont(label->text(), label->font()).width);
  return -1;
}

void GLWUIUtils::colorButtonWithThemeColor(platform::View& view) {
  // value_or covers a skin that yields no colour, so a concrete colour always follows.
  const Color theme = getSkinColorFromKey("ThemeColor", glw_colors::kCyanTheme).value_or(glw_colors::kCyanTheme);
  if (auto* button = dynamic_cast<platform::Button*>(&view)) {
    // Sets the label colour and the title colour for the normal and selected states.
    button->titleLabel().setTextColor(theme);
    button->setTitleColor(theme, platform::kControlStateNormal);
    button->setTitleColor(theme, platform::kControlStateSelected);
  } else if (auto* label = dynamic_cast<platform::Label*>(&view)) {
    label->setTextColor(theme);
  }
}

// --- buttons and controls ---

void GLWUIUtils::skinButton(platform::Button& button, const std::string& type) {
  std::optional<Color> background;
  if (skinIsValid()) {
    // Keys are built from the type, e.g. "ButtonBackground/PrimaryBackground" and
    // "ButtonTextColor/PrimaryText"; a missing entry gives nullopt.
    background = skin()->colorForKey("ButtonBackground/" + type + "Background", std::nullopt);
    // Title colours change only when the skin has one, and then for the normal, selected and
    // disabled states.
    if (auto title = skin()->colorForKey("ButtonTextColor/" + type + "Text", std::nullopt)) {
      button.setTitleColor(title, platform::kControlStateNormal);
      button.setTitleColor(title, platform::kControlStateSelected);
      button.setTitleColor(title, platform::kControlStateDisabled);
    }
  } else {
    // Without a valid skin the button is filled with the kit blue.
    background = glw_colors::kKitBlue;
  }
  // If the skin lacks a background colour, the background and border colours stay as they were.
  if (background) button.setBackgroundColor(*background);
  // Background images are cleared for these three states so the plain colour shows through.
  for (auto state : {platform::kControlStateNormal, platform::kControlStateHighlighted, platform::kControlStateSelected})
    button.setBackgroundImage(nullptr, state);
  // A radius of 20 with clipping rounds the button; the border is drawn in the background colour.
  button.layer().setCornerRadius(20);
  button.setClipsToBounds(true);
  button.layer().setBorderWidth(1);
  if (background) button.layer().setBorderColor(*background);
  // Style 4 (General): Arial 18 on a 375-wide phone with a skin size of 16.
  formatText(button, 4);
}

void GLWUIUtils::enableButton(platform::Button& button, bool state) {
  button.setEnabled(state);
  // Half opacity marks a disabled button.
  button.setAlpha(state ? 1.0 : 0.5);
}

void GLWUIUtils::formatTextField(platform::TextField& field) {
  formatText(field, 4);
  field.setBorderStyle(platform::TextBorderStyle::None);
  field.setBackgroundColor(Color::whiteColor());
  field.layer().setBorderWidth(1);
  field.layer().setBorderColor(glw_colors::kFieldGrey);
  field.setClipsToBounds(true);
  // Half the current height gives round ends; a field resized later keeps the old radius until it
  // is formatted again.
  field.layer().setCornerRadius(field.frame().size.height / 2);
  // An empty 15-point view on the left, always shown, insets the text from the rounded edge.
  field.setLeftView(std::make_shared<platform::View>(platform::Rect{{0, 0}, {15, field.frame().size.height}}));
  field.setLeftViewMode(platform::TextFieldViewMode::Always);
}

void GLWUIUtils::formatTextFieldWithError(platform::TextField& field) {
  // The red border must come after formatTextField, which sets the grey one.
  formatTextField(field);
  field.layer().setBorderColor(glw_colors::kErrorRed);
}

void GLWUIUtils::formatSwitch(platform::Switch& control) {
  control.setOnTintColor(glw_colors::kDoneBlue);
  control.setTintColor(glw_colors::kFieldGrey);
}

void GLWUIUtils::addBorder(platform::View& view) {
  view.layer().setCornerRadius(3);
  view.layer().setBorderWidth(1);
  view.layer().setBorderColor(glw_colors::kBorderGrey);
}

void GLWUIUtils::addTabletBorder(platform::View& view) {
  // Only tablets get the border; phones are left unchanged.
  if (isTablet()) addBorder(view);
}

// --- navigation bar ---

void GLWUIUtils::styleNavBar(platform::ViewController& controller, const Value&) {
  auto* nav = controller.navigationController();
  // Without a navigation controller nothing is styled.
  if (!nav) return;
  platform::NavigationBar& bar = nav->navigationBar();
  // Both colours fall back to the kit blue when the skin has none.
  const Color background =
      getSkinColorFromKey("NavBarBackgroundColor", glw_colors::kKitBlue).value_or(glw_colors::kKitBlue);
  const Color theme = getSkinColorFromKey("ThemeColor", glw_colors::kKitBlue).value_or(glw_colors::kKitBlue);
  // A 1 by 1 clear shadow image replaces the bar's shadow line.
  bar.setShadowImage(platform::Image::withColor(Color::clearColor(), {1, 1}));
  // The background image comes from drawImageWithColor, which keeps one image file per colour in
  // the documents folder.
  bar.setBackgroundImage(drawImageWithColor(background), platform::BarMetrics::Default);
  bar.setTintColor(theme);
  bar.setBarTintColor(background);
  // Opaque, so the bar shows the exact colour rather than a blend.
  bar.setTranslucent(false);
}

void GLWUIUtils::initTitle(const std::string& title, platform::NavigationItem& item) {
  // An existing title view that is not a label yields null here, and then neither branch below
  // changes it.
  auto label = std::dynamic_pointer_cast<platform::Label>(item.titleView());
  // Styling happens only while the item has no title view; later calls change only the text.
  if (!item.titleView()) {
    label = std::make_shared<platform::Label>();
    label->setBackgroundColor(Color::clearColor());
    formatText(*label, 0);
    const std::string& locale = GLWWidgetController::sharedController().globalLocale();
    // On phones, German and French titles drop to 21 points; the locale is read from the shared
    // controller.
    if (!isTablet() && (locale == "de_DE" || locale == "fr_FR")) label->setFont(label->font().fontWithSize(21));
    // With a valid skin the colour changes only if NavigationBarTextColor is set; without a valid
    // skin the title is white.
    if (skinIsValid()) {
      if (auto color = skin()->colorForKey(std::string("NavigationBarTextColor"), std::nullopt))
        label->setTextColor(*color);
    } else {
      label->setTextColor(Color::whiteColor());
    }
    label->setShadowColor(Color::clearColor());
    item.setTitleView(label);
  }
  // Each call sets the text and resizes the label to fit it.
  if (label) {
    label->setText(title);
    label->sizeToFit();
  }
}

void GLWUIUtils::initBackButtonOn(platform::ViewController& controller, platform::ControlAction action,
                                  platform::ViewController*) {
  // The action carries its own target (the parent controller when given).
  auto button = navImageButton("BackButton", "NavigationBarButton/BackButton", "glwlib_icon_back", 8, 0,
                               std::move(action));
  // Replaces any left item, animated; the back icon is widened by 8 points.
  controller.navigationItem().setLeftBarButtonItem(std::make_shared<platform::BarButtonItem>(button), true);
}

void GLWUIUtils::createLeftCancelNavButtonFor(platform::ViewController& controller, platform::ControlAction action) {
  // The close icon is shrunk by 5 points each way.
  auto button = navImageButton("CloseButton", "NavigationBarButton/CloseButton", "glwlib_icon_close", -5, -5,
                               std::move(action));
  controller.navigationItem().setLeftBarButtonItem(std::make_shared<platform::BarButtonItem>(button), true);
}

void GLWUIUtils::createRightMenuNavButtonFor(platform::ViewController& controller, platform::ControlAction action) {
  auto button =
      navImageButton("MenuButton", "NavigationBarButton/MenuButton", "icon_menu.png", -5, -5, std::move(action));
  // Goes on the right side and replaces any right item.
  controller.navigationItem().setRightBarButtonItem(std::make_shared<platform::BarButtonItem>(button), true);
}

std::shared_ptr<platform::Button> GLWUIUtils::createRightContinueNavButtonWithTitle(const std::string& title,
                                                                                   platform::ControlAction action) {
  platform::ImagePtr off = platform::imageNamed("glwlib_nav_blank_off");
  platform::ImagePtr on = platform::imageNamed("glwlib_nav_blank_on");
  // Insets of 4 keep the corners fixed when the image stretches; a missing image stays null.
  if (off) off = off->resizableImageWithCapInsets({4, 4, 4, 4});
  if (on) on = on->resizableImageWithCapInsets({4, 4, 4, 4});
  return createBarButtonOnRight(true, title, off, on, std::move(action));
}

std::shared_ptr<platform::Button> GLWUIUtils::createBarButtonOnRight(bool, const std::string& title,
                                                                    const platform::ImagePtr&,
                                                                    const platform::ImagePtr&,
                                                                    platform::ControlAction action) {
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  // Style 12 (PadNavButton) on tablets, 4 (General) on phones.
  formatText(*button, isTablet() ? 12 : 4);
  // Text width plus 20, at least 45: a 30-point title gives 50, a 10-point one gives 45.
  const double width = std::max(45.0, platform::sizeWithFont(title, button->titleLabel().font()).width + 20);
  button->setFrame({{240, 12}, {width, 20}});
  button->setTitleEdgeInsets({0, 2, 0, 2});
  button->setTitle(title, platform::kControlStateNormal);
  button->titleLabel().sizeToFit();
  button->setBackgroundColor(Color::whiteColor());
  colorButtonWithThemeColor(*button);
  button->layer().setCornerRadius(10);
  button->setClipsToBounds(true);
  // Fires on touch down, so the action runs as soon as the finger lands, unlike the image buttons,
  // which wait for touch-up inside.
  button->addTarget(std::move(action), platform::kControlEventTouchDown);
  return button;
}

std::string GLWUIUtils::getColorString(const Color& color) {
  // Each component times 255 is cut to an int and printed as three digits, giving nine digits in
  // all for components from 0 to 1; kKitBlue gives "038114153".
  char text[40];
  std::snprintf(text, sizeof text, "%03d%03d%03d", static_cast<int>(color.red * 255),
                static_cast<int>(color.green * 255), static_cast<int>(color.blue * 255));
  return text;
}

platform::ImagePtr GLWUIUtils::drawImageWithColor(const Color& color) {
  // Cache files live in the documents folder under names such as "NavImage_038114153.png", one per
  // colour string.
  const std::string folder = platform::Paths::documents();
  const std::string name = "NavImage_" + getColorString(color) + ".png";
  const std::string path = folder + "/" + name;
  // A readable cached file is used as it is, not rewritten; an unreadable one is logged and drawn
  // again.
  if (platform::fileSystem().exists(path)) {
    platform::OptionalError error;
    if (auto image = platform::Image::imageWithContentsOfFile(path, &error)) return image->withName(name);
    platform::logWarning(kLog, "the bar image " + path + " cannot be read (" +
                                   (error ? error->localizedDescription() : std::string("no image")) +
                                   "); it is drawn again");
  }
  // A 320 by 40 image of the one colour at scale 1, named after its cache file.
  auto image = platform::Image::withColor(color, {320, 40}, 1)->withName(name);
  platform::OptionalError error;
  auto png = platform::imagePNGRepresentation(*image);
  // The checks run in order and stop at the first failure (no PNG data, no folder, or a failed
  // write); each failure is logged and the drawn image is still returned.
  if (!png || !platform::fileSystem().makeFolder(folder, &error) ||
      !platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()),
                                     &error))
    platform::logWarning(kLog, "the bar image " + path + " was not kept" +
                                   (error ? ": " + error->localizedDescription() : std::string()));
  return image;
}

// --- keyboard ---

void GLWUIUtils::styleKeyboardToolBar(platform::Toolbar& toolbar) { toolbar.setBarStyle(platform::BarStyle::Default); }

void GLWUIUtils::formatPrevNextButtons(platform::SegmentedControl& control) {
  // A clear tint hides the control's own drawing; the segment images carry the arrows.
  control.setTintColor(Color::clearColor());
  // With fewer than two segments only the tint changes.
  if (control.numberOfSegments() < 2) return;
  // Images follow each segment's enabled state at call time, so this must run again after a
  // segment is enabled or disabled.
  control.setImage(platform::imageNamed(control.isEnabledForSegmentAtIndex(0) ? "arrow_previous_enabled"
                                                                               : "arrow_previous_disabled"),
                   0);
  control.setImage(
      platform::imageNamed(control.isEnabledForSegmentAtIndex(1) ? "arrow_next_enabled" : "arrow_next_disabled"), 1);
}

void GLWUIUtils::formatDoneButtonOnKeyboardToolBar(platform::BarButtonItem& item) {
  item.setTitle(text("Done"));
  item.setStyle(platform::BarButtonItemStyle::Bordered);
  // The theme colour tints the item, with done blue as the default.
  item.setTintColor(getSkinColorFromKey("ThemeColor", glw_colors::kDoneBlue).value_or(glw_colors::kDoneBlue));
}

bool GLWUIUtils::centerChildView(platform::View& field, platform::ScrollView& scrollView, platform::Size keyboardSize) {
  // Centre mode: the field's bottom plus a margin is kept just above the keyboard.
  return scrollClear(field, scrollView, keyboardSize, true);
}

bool GLWUIUtils::raiseChildView(platform::View& field, platform::ScrollView& scrollView, platform::Size keyboardSize) {
  return scrollClear(field, scrollView, keyboardSize, false);
}

// --- footer, alerts, layout ---

void GLWUIUtils::initPoweredByFooterOn(platform::View& view) {
  const bool tablet = isTablet();
  // Fixed frames, not derived from the host view: tablets get 540 wide at y 500, four-inch phones
  // 320 wide at y 428, and other phones 320 wide at y 331.
  const platform::Rect frame = tablet ? platform::Rect{{0, 500}, {540, 80}}
                               : isFourInchPhone() ? platform::Rect{{0, 428}, {320, 85}}
                                                   : platform::Rect{{0, 331}, {320, 85}};
  auto footer = std::make_shared<platform::View>(frame);
  footer->setBackgroundColor(glw_colors::kFooterGrey);
  const double centre = frame.size.width / 2;

  // The label starts 106 points left of centre and is 69 wide, so it ends at centre - 37.
  auto powered = std::make_shared<platform::Label>(platform::Rect{{centre - 106, 27}, {69, 17}});
  powered->setText(text("Powered by"));
  powered->setTextColor(glw_colors::kFooterTextGrey);
  powered->setFont(platform::Font::fontWithName("ArialMT", 12));
  // Lets the text shrink to 10 points for longer translations.
  powered->setMinimumFontSize(10);
  powered->setAdjustsFontSizeToFitWidth(true);
  powered->setBackgroundColor(glw_colors::kFooterGrey);
  powered->setTextAlignment(platform::TextAlignment::Center);
  footer->addSubview(powered);

  const double width = frame.size.width - 40;
  // Inset 20 points from each side: on a 320-wide footer it is 280 wide at x 20.
  auto tagline = std::make_shared<platform::Label>(platform::Rect{{centre - width / 2, 48}, {width, 25}});
  tagline->setText(text("Glimpera by Zentra brings photo prints to trusted apps."));
  tagline->setTextColor(glw_colors::kFooterTextGrey);
  tagline->setFont(platform::Font::fontWithName("ArialMT", 11));
  // One line on tablets, two on phones.
  tagline->setNumberOfLines(tablet ? 1 : 2);
  tagline->setBackgroundColor(glw_colors::kFooterGrey);
  tagline->setTextAlignment(platform::TextAlignment::Center);
  footer->addSubview(tagline);

  auto logo = std::make_shared<platform::ImageView>(platform::imageNamed("glimpera_logo.png"));
  // Starts at centre - 35, two points after the label's end.
  logo->setFrame({{centre - 106 + 71, 9}, {140, 37}});
  footer->addSubview(logo);
  view.addSubview(footer);
}

void GLWUIUtils::showModalAlertWithTitle(const std::string& title, const std::string& message,
                                         const std::string& cancelButton,
                                         const std::optional<std::string>& confirmButton,
                                         std::weak_ptr<platform::AlertViewDelegate> delegate) {
  std::vector<std::string> others;
  // The optional confirm button follows the cancel button, so cancel is index 0 and confirm is
  // index 1.
  if (confirmButton) others.push_back(*confirmButton);
  // The alert is shown and this returns at once; only a weak reference to the delegate is passed,
  // so the caller must keep the delegate alive to hear the answer.
  platform::AlertView::create(title, message, std::move(delegate), cancelButton, std::move(others))->show();
}

void GLWUIUtils::showModalAlertWithTitle(const std::string& title, const std::string& message,
                                         const std::string& button) {
  // No delegate, so the tapped button is not reported.
  showModalAlertWithTitle(title, message, button, std::nullopt, {});
}

void GLWUIUtils::sizeToFit(platform::View& view) {
  // The width from before sizeToFit is restored afterwards, so only the other parts of the frame
  // follow the content.
  const double width = view.frame().size.width;
  view.sizeToFit();
  platform::Rect frame = view.frame();
  frame.size.width = width;
  view.setFrame(frame);
}

void GLWUIUtils::setY(platform::View& view, int y) {
  platform::Rect frame = view.frame();
  // y is an int, so fractional positions cannot be set here.
  frame.origin.y = y;
  view.setFrame(frame);
}

platform::ImagePtr GLWUIUtils::getImageForFileName(const std::string& fileName) {
  // Splits at the last dot: "logo.png" looks up "logo" of type "png", "a.b.png" looks up "a.b" of
  // type "png", and a name without a dot uses an empty type; a resource that is not found gives
  // null.
  const auto dot = fileName.rfind('.');
  auto path = dot == std::string::npos ? platform::Resources::pathForResource(fileName, "")
                                       : platform::Resources::pathForResource(fileName.substr(0, dot),
                                                                              fileName.substr(dot + 1));
  return path ? platform::Image::imageWithContentsOfFile(*path) : nullptr;
}

void GLWUIUtils::addImageToViewWithBorder(platform::View& view, const platform::ImagePtr& image, double border) {
  if (!image) return;
  // Sizes in pixels: points times scale.
  const double pixelWidth = image->size().width * image->scale();
  const double pixelHeight = image->size().height * image->scale();
  // A zero size would divide by zero below, so such images are skipped.
  if (pixelWidth == 0 || pixelHeight == 0) return;
  const platform::Size bounds = view.bounds().size;
  // The smaller scale keeps the whole image inside the bounds minus the border on each side. With
  // bounds of 200 by 100, a border of 10 and a 360 by 90 pixel image, scaleX is 0.5 and scaleY
  // about 0.89, so the frame is 200 by 65 at y 17.5 and the picture 180 by 45 at 10, 10.
  const double scaleX = (bounds.width - 2 * border) / pixelWidth;
  const double scaleY = (bounds.height - 2 * border) / pixelHeight;
  platform::Rect frame;
  double scale = 0;
  if (scaleX < scaleY) {
    scale = scaleX;
    frame.size = {bounds.width, 2 * border + pixelHeight * scaleX};
    frame.origin = {0, (bounds.height - frame.size.height) / 2};
  } else {
    scale = scaleY;
    frame.size = {2 * border + pixelWidth * scaleY, bounds.height};
    frame.origin = {(bounds.width - frame.size.width) / 2, 0};
  }
  auto framed = std::make_shared<platform::View>(frame);
  // Twenty percent white gives a dark mat around the picture.
  framed->setBackgroundColor(Color::white(0.2));
  auto picture = std::make_shared<platform::ImageView>(image);
  picture->setFrame({{border, border}, {pixelWidth * scale, pixelHeight * scale}});
  framed->addSubview(picture);
  view.addSubview(framed);
}

void GLWUIUtils::enableEmptySearchWith(platform::SearchBar& searchBar) {
  // Only direct subviews are searched, and only the first text field is changed.
  for (const auto& subview : searchBar.subviews()) {
    if (auto* field = dynamic_cast<platform::TextField*>(subview.get())) {
      // Lets the return key work while the field is empty.
      field->setEnablesReturnKeyAutomatically(false);
      return;
    }
  }
}

bool GLWUIUtils::isSystemVersionAtLeast(double version) {
  // The version text is read as a number through Value.
  return Value(platform::Device::current().systemVersion()).doubleValue() >= version;
}

// --- kit actions ---

void GLWUIUtils::cancelOrder() {
  // Uploads are cancelled before the kit closes; closing drops the upload manager, so a cancel
  // made afterwards would reach a new manager.
  GLWUploadManager::sharedUploadMgr()->cancelImageUploads();
  GLWWidgetController::sharedController().closeWidget();
}

int GLWUIUtils::photoCount() {
  const auto& project = GLWWidgetController::sharedController().project();
  // No project counts as zero photos.
  return project ? project->getImageCount() : 0;
}

int GLWUIUtils::getNextUIScreenForCurrent(int screen, const Value& params) {
  // A key counts only if it is present and not null.
  const auto has = [&](const char* key) {
    const Value* value = params.find(key);
    return value && !value->isNull();
  };
  // Screen 0 goes to 6, 5 to 7 and 6 to 5; screen 1 goes to 3 with "isReg" and to 20 without it;
  // screen 7 goes to 8 with "errorCode" and to 9 without it; any other screen gives 20.
  switch (screen) {
    case 0:
      return 6;
    case 1:
      return has("isReg") ? 3 : 20;
    case 5:
      return 7;
    case 6:
      return 5;
    case 7:
      return has("errorCode") ? 8 : 9;
    default:
      return 20;
  }
}

// Reads the GLWVersionInfo.plist resource into a dictionary; nothing is logged here, and a missing
// resource gives nullopt.
std::optional<platform::Dict> GLWUIUtils::logVersionInfo() {
  auto path = platform::Resources::pathForResource("GLWVersionInfo", "plist");
  if (!path) return std::nullopt;
  return platform::PropertyList::dictionaryWithContentsOfFile(*path);
}
