// GLWUIUtils: the print kit's UI kit, class functions only. It gives every
// kit screen the same look and the same device-dependent sizes.
//
// - Locale: the website for the device's country, the country code of the
//   current website, the domestic test, the device's locale; the country
//   and state lists of the address forms; shipping texts, currency texts
//   in the kit's locale (ICU), phone numbers, trimmed texts, addresses,
//   store hours and pickup times; telephone and map addresses.
// - Skin lookups over the controller's skin (GLWUISkinItems): images and
//   colours with defaults, and the raw entries of "ThemeName - DefaultSkin"
//   ("<style>_FontName", "<style>_FontSize").
// - Device classes: tablet, retina and four-inch phone are detected once and
//   kept unless overridden (`setTabletMode` ... : 1 yes, 0 no, -1 detect once,
//   anything else detect on every call); the 375 and 414-point phones are
//   read from the screen's bounds on every call. All compare exact bounds,
//   so landscape bounds answer no.
// - Text styles 0 to 12 (`formatText`): a font name and size per style from
//   the skin, else the kit's defaults by device; 2 points more on the
//   375-point phone and 4 on the 414-point phone.
// - Skinned buttons and controls, the navigation bar (its solid background
//   drawn once per colour into "NavImage_<colour>.png" of the documents
//   folder), navigation buttons, the keyboard toolbar, keyboard avoidance,
//   the footer, the kit's alerts (they return at once), nib names by device,
//   the search bar that searches on an empty text.
// - Kit actions: `cancelOrder` (the uploads cancelled, then the kit
//   closed), the project's picture count, the next screen of a flow.
// - Texts come from the kit's table "Localizable_glwlib" (`text`); a key the
//   table lacks shows as itself.
//
// Threads: main thread. Ownership: the views passed stay the caller's.
// Failure: none; every missing skin entry, image or layout falls back to
// the defaults (with a log line where the input was malformed).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/image/color.h"
#include "platform/image/image.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "print/orders/GLWRetailStore.h"
#include "print/recipients/GLWAddress.h"

namespace platform {
class AlertViewDelegate;
class BarButtonItem;
class Button;
class Label;
class NavigationItem;
class ScrollView;
class SearchBar;
class SegmentedControl;
class Switch;
class TextField;
class Toolbar;
class View;
class ViewController;
}  // namespace platform

// The kit's fixed colours.
namespace glw_colors {
inline const platform::Color kKitBlue = platform::Color::rgba(0.15, 0.45, 0.6, 1);
inline const platform::Color kCyanTheme = platform::Color::rgba(36 / 255.0, 242 / 255.0, 1.0, 1);
inline const platform::Color kDoneBlue = platform::Color::rgba(0.2, 0.6, 0.8, 1);
inline const platform::Color kFieldGrey = platform::Color::rgba(0.65, 0.67, 0.68, 1);
inline const platform::Color kBorderGrey = platform::Color::rgba(0.8, 0.8, 0.8, 1);
inline const platform::Color kErrorRed = platform::Color::rgba(0.8, 0, 0, 1);
inline const platform::Color kLabelGrey = platform::Color::rgba(0.4, 0.4, 0.4, 1);
inline const platform::Color kFooterGrey = platform::Color::rgba(229 / 255.0, 229 / 255.0, 229 / 255.0, 1);
inline const platform::Color kFooterTextGrey = platform::Color::rgba(0.6, 0.6, 0.6, 1);
}  // namespace glw_colors

class GLWUIUtils {
 public:
  // --- locale, countries and texts ---
  // The kit's locale identifier (the controller's `globalLocale`), "en_US"
  // when the kit has none.
  static std::string getLocale();
  // The device's locale identifier ("zh_Hans_CN").
  static std::string userLocale();
  // The name the device's locale gives its own country; "United States"
  // when it has none.
  static std::string getCountryName();
  // The kit's country code: the website's text between its first "_" and
  // the next one, in its own case ("glimpera_cn" gives "cn"); else the
  // device locale's country code; else "US".
  static std::string getCountryCode();
  // "glimpera_" and the lower-case second part of the device's locale
  // identifier when it names a country of `countryDictionary`; else
  // "glimpera_us" ("en_GB" and "zh_Hans_CN" give "glimpera_us").
  static std::string getWebsiteFromUserLocale();
  // True with `isTemp`; else whether the code ("GB" read as "UK") is the
  // kit's country code, ignoring case. A missing code is not domestic.
  static bool isShippingCountryDomestic(const std::optional<std::string>& countryCode, bool isTemp);
  // Code to display name, 21 countries (the United Kingdom is "UK").
  static std::map<std::string, std::string> countryDictionary();
  // 23 records of "countryCode" and "countryName", in the form's order.
  static platform::List listOfCountries();
  // Records of "stateName" and "stateCode": the 8 Australian ones for "AU"
  // (any case), else the 54 of the United States (armed forces first).
  static platform::List listOfStates(const std::optional<std::string>& countryCode);
  static platform::List listOfStates() { return listOfStates(std::string("US")); }
  // The kit's texts of a shipping option code (compared exactly); an
  // unknown code gives the texts of "UNAVAILABLE".
  static std::string getShippingTitleTextFromCode(const std::string& code);
  static std::string getShippingDescriptionTextFromCode(const std::string& code);
  // The amount in the currency style of the kit's locale.
  static std::string localizeCurrency(float amount);
  // A numeric text; a text that is no number reads as 0.
  static std::string localizeCurrency(const std::string& amount);
  // The key's text in "<language>.lproj" of the kit's resources; nothing
  // when that folder does not exist.
  static std::optional<std::string> translateKey(const std::string& key, const std::string& languageCode);
  // The text with its last line shortened to fit `maxSize` - 20 points in
  // the font, ending in "..." when it was shortened.
  static std::string trimStringToSize(const std::string& text, const platform::Font& font, double maxSize);
  // An address in at most `maxLines` lines, each trimmed to the label's
  // width - 10; "" for a limit of 0 or less.
  static std::string formatAddressString(const GLWAddressBookAddress& address, int maxLines,
                                         const platform::Label& label);
  static std::string formatAddressString(const GLWStoreAddress& address, int maxLines, const platform::Label& label);

  // --- phone, maps and stores ---
  // For the "glimpera" cobrand the digits of 7, 10 or 11 (leading 1) digit
  // numbers in the kit's forms; anything else comes back unchanged ("" for
  // a missing number).
  static std::string prettifyPhoneNumber(const std::optional<std::string>& phone);
  // The "tel://" address of a number (only "0123456789-+()" kept), and the
  // map search addresses; `open...` hand them to the application.
  static std::string telephoneAddress(const std::string& phone);
  static std::string mapAddress(double latitude, double longitude, const std::string& label);
  static std::string mapAddress(const std::string& address, const std::string& label);
  static void openExternalPhoneNumber(const std::string& phone);
  static void openExternalMapAtLatitude(double latitude, double longitude, const std::string& label);
  static void openExternalMapAtAddress(const std::string& address, const std::string& label);
  // "%.2fmi" of the metres in miles when above 0, else "".
  static std::string distanceStringInMilesFrom(double metres);
  // "hh:mm a MMM dd" rewritten as "hh:mm a " and the locale's "MMMdd"
  // pattern; "" when the text does not read.
  static std::string localizePickupTime(const std::string& text);
  static std::string pickupTimeString(const GLWRetailStore& store, bool estimated);
  // The first three opening-hour entries joined with "\r\n".
  static std::string formatStoreHours(const GLWRetailStore& store);

  // The kit's text for a key of "Localizable_glwlib" (the key when missing).
  static std::string text(const std::string& key);

  // --- skin lookups ---
  static platform::ImagePtr getSkinImageFromKey(const std::string& key, const std::string& defaultName);
  static std::optional<platform::Color> getSkinColorFromKey(const std::string& key,
                                                            const std::optional<platform::Color>& defaultColor);
  // The raw entry "<style>_<type>" of "ThemeName - DefaultSkin", or null.
  static platform::Value defaultSkinLookup(const std::string& style, const std::string& type);
  static platform::Value skinValueFromKey(const std::string& key, const platform::Value& defaultValue);

  // --- device classes ---
  static bool isTablet();
  static bool isRetina();
  static bool isFourInchPhone();
  static bool isIphone6();
  static bool isIphone6Plus();
  static void setTabletMode(int mode);
  static void setRetinaMode(int mode);
  static void setFourInchPhoneMode(int mode);
  // The device's system version is `version` or later ("8.1" >= 7.0).
  static bool isSystemVersionAtLeast(double version);
  // "Pad" after the first three characters on a tablet; unchanged on phones.
  static std::string deviceNibName(const std::string& name);
  // A kit screen's layout: on a tablet `deviceNibName`, on the 375-point
  // phone "Iphone6" and on the 414-point phone "Iphone6Plus" after the
  // three-letter prefix, else the class name. A device name without a
  // registered layout falls back to the class name, with a log line.
  static std::string layoutNibName(const std::string& className);

  // --- text ---
  // The font of text style `type` (see the table in the source).
  static platform::Font fontForType(int type);
  static void formatText(platform::View& view, int type);
  static void makeLabelTextFit(platform::Label& label);
  static void formatLabelTextColor(platform::Label& label, int color);
  static int textWidth(const platform::View& view);
  static void colorButtonWithThemeColor(platform::View& view);

  // --- buttons and controls ---
  static void skinButton(platform::Button& button, const std::string& type);
  static void enableButton(platform::Button& button, bool state);
  static void formatTextField(platform::TextField& field);
  static void formatTextFieldWithError(platform::TextField& field);
  static void formatSwitch(platform::Switch& control);
  static void addBorder(platform::View& view);
  static void addTabletBorder(platform::View& view);

  // --- navigation bar ---
  static void styleNavBar(platform::ViewController& controller, const platform::Value& skins = {});
  static void initTitle(const std::string& title, platform::NavigationItem& item);
  static void initBackButtonOn(platform::ViewController& controller, platform::ControlAction action,
                               platform::ViewController* parentController = nullptr);
  static void createLeftCancelNavButtonFor(platform::ViewController& controller, platform::ControlAction action);
  static void createRightMenuNavButtonFor(platform::ViewController& controller, platform::ControlAction action);
  static std::shared_ptr<platform::Button> createRightContinueNavButtonWithTitle(const std::string& title,
                                                                                platform::ControlAction action);
  static std::shared_ptr<platform::Button> createBarButtonOnRight(bool right, const std::string& title,
                                                                 const platform::ImagePtr& normalBackground,
                                                                 const platform::ImagePtr& highlightBackground,
                                                                 platform::ControlAction action);
  // A 320 x 40 image of the colour, drawn once per colour into the documents
  // folder and read from there afterwards.
  static platform::ImagePtr drawImageWithColor(const platform::Color& color);
  // "%03d%03d%03d" of red, green and blue times 255, truncated.
  static std::string getColorString(const platform::Color& color);

  // --- keyboard ---
  static void styleKeyboardToolBar(platform::Toolbar& toolbar);
  static void formatPrevNextButtons(platform::SegmentedControl& control);
  static void formatDoneButtonOnKeyboardToolBar(platform::BarButtonItem& item);
  // Scroll so that the field clears the keyboard; true when the vertical
  // offset changed.
  static bool centerChildView(platform::View& field, platform::ScrollView& scrollView, platform::Size keyboardSize);
  static bool raiseChildView(platform::View& field, platform::ScrollView& scrollView, platform::Size keyboardSize);

  // --- footer, alerts, layout ---
  static void initPoweredByFooterOn(platform::View& view);
  // Shows an alert and returns at once: cancel button index 0, confirm 1.
  static void showModalAlertWithTitle(const std::string& title, const std::string& message,
                                      const std::string& cancelButton, const std::optional<std::string>& confirmButton,
                                      std::weak_ptr<platform::AlertViewDelegate> delegate);
  static void showModalAlertWithTitle(const std::string& title, const std::string& message,
                                      const std::string& button);
  static void sizeToFit(platform::View& view);
  static void setY(platform::View& view, int y);
  static platform::ImagePtr getImageForFileName(const std::string& fileName);
  static void addImageToViewWithBorder(platform::View& view, const platform::ImagePtr& image, double borderWidth);
  // The first text field among the bar's direct subviews lets its return
  // key be pressed on an empty text (the bar's search on nothing).
  static void enableEmptySearchWith(platform::SearchBar& searchBar);

  // --- kit actions ---
  // Cancels every image upload of the kit's upload manager, then closes the
  // kit (the controller's `closeWidget`).
  static void cancelOrder();
  static int photoCount();
  static int getNextUIScreenForCurrent(int screen, const platform::Value& params);
  // Reads "GLWVersionInfo.plist" of the kit's resources when present.
  static std::optional<platform::Dict> logVersionInfo();

  // Tests: the device overrides and kept answers back to "detect once".
  static void resetDeviceClassesForTesting();
};
