// Extensions of the platform's colour, image, view, alert, button, photo
// library, screen and table classes that screens all over the application
// call by these names:
//
//   - colours: the application's named colours; `colorWithHexValue`
//     (0xRRGGBB, each byte over 255); `colorWithHexString`: blanks and line
//     breaks trimmed at both ends, upper-cased; fewer than 6 characters give
//     the clear colour; a leading "0X", then a leading "#", is dropped;
//     exactly 6 characters left are read as three hexadecimal pairs (each as
//     far as its characters are hexadecimal digits), anything else gives the
//     clear colour;
//   - images: `width`/`height` in points; `imageWithFileName` finds
//     "<base>.<type>" ("png" when the name has no dot; else the type is the
//     last dotted part) among the bundle's resources, "<base>@2x.<type>"
//     first on a retina screen, else the plain name and then the "@2x" one,
//     and reads the file itself (the named-image cache is not used); nothing
//     when neither exists or the file does not decode;
//     `scaleUpImageToFitSize` enlarges an image smaller than the target in
//     both directions to the target's width (wide images) or height, else
//     answers the image; `compressedImageUnderByteSize` draws a 200 by 200
//     thumbnail (a wide image by its left part, another centred vertically)
//     and answers it when its JPEG form at quality 1 fits the limit, else
//     re-encodes at quality 0.5 until the JPEG form fits, at most
//     kCompressRoundsLimit rounds, answering the last image (so a limit no
//     JPEG can reach still ends);
//   - views: frame getters and setters (`setRight`, `setBottom`, `setCenterX`,
//     `setCenterY`, `setWidth`, `setHeight` round the value up to the next
//     whole point in single precision; the other setters keep it),
//     `removeAllSubviews`, `viewSize`/`viewWidth`/`viewHeight` (the bounds'),
//     `qm_rotate` (an endless 5 s turn about z under no key) and `qm_stop`
//     (every layer animation removed);
//   - alerts: `setShouldEnableFirstOtherButtonBlock` keeps the rule with the
//     alert and makes a delegate of its own answer the alert's question with
//     it (replacing any other delegate); `alertViewShouldEnableFirstOtherButton`
//     answers the rule, yes without one; `textFieldSafeText` is the first
//     field's text with every blank (U+0020) removed, `setTextFieldSafeText`
//     sets it unchanged; `showWithCompletion` shows the alert with a
//     `QMCBAlertWrapper` as its delegate, kept by the alert as long as it
//     lives: a tap reports the tapped index, a cancellation by the system the
//     cancel index; without a block nothing is called;
//   - `setBadgeNumber`: a PXBadge tagged kBadgeViewTag on the button, added
//     for a positive count, centred on the top-right corner of the button's
//     image when it shows one, removed for 0 or less;
//   - `defaultAssetsLibrary`: the one photo library of the process (the
//     default folder), made once on first use from any thread;
//   - `isRetinaScreen`: the main screen's scale is exactly 2;
//   - `hideSwipeCellUtilityButton` (and the same under the name
//     `hideSWCellUtilityButton`): closes every swiped cell of the table; the
//     flag is not used;
//   - the enlarged hit area of a button: `setEnlargeEdge` stores one margin
//     for all four sides, `setEnlargeEdgeWithTop(top, right, bottom, left)`
//     four margins, each as a single-precision number in the button's
//     attributes (kEnlargeEdgeTopKey ...); `enlargedRect` is the bounds grown
//     by the margins when all four are set, else the bounds. The button
//     answers touches by that rectangle (its hit outsets follow the margins:
//     all four, or none).
//
// Threads: main thread only, except `defaultAssetsLibrary` (any thread) and
// the colour, image and size functions (any thread).
// Ownership: images are new and shared; the alert keeps its rule and wrapper.
// Failure: none raise; a missing file or an undecodable image answers
// nothing (`imageWithFileName`), an image that cannot be drawn answers the
// image given (`scaleUpImageToFitSize`) or nothing (`compressedImageUnderByteSize`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/image/image.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

inline constexpr std::int64_t kBadgeViewTag = 3355153;
inline constexpr int kCompressRoundsLimit = 20;

// Colours.
platform::Color colorWithHexString(std::string_view text, double alpha = 1);
platform::Color colorWithHexValue(std::uint32_t value, double alpha = 1);
platform::Color qm_backgroundGrayColor();
platform::Color qm_separatorGrayColor();
platform::Color qm_sectionHeaderGrayColor();
platform::Color px_lightGrayColor();
platform::Color px_blueColor();
platform::Color px_grayColor();
platform::Color px_blackColor();
platform::Color px_greenColor();
platform::Color px_grayLineColor();

// Images.
double width(const platform::Image& image);
double height(const platform::Image& image);
platform::ImagePtr imageWithFileName(std::string_view fileName);
platform::ImagePtr scaleUpImageToFitSize(const platform::ImagePtr& image, platform::Size size);
platform::ImagePtr compressedImageUnderByteSize(const platform::Image& image, std::uint64_t byteLimit);

// View frames.
double left(const platform::View& view);
double top(const platform::View& view);
double right(const platform::View& view);
double bottom(const platform::View& view);
double centerX(const platform::View& view);
double centerY(const platform::View& view);
double width(const platform::View& view);
double height(const platform::View& view);
platform::Point origin(const platform::View& view);
platform::Size size(const platform::View& view);
void setLeft(platform::View& view, double x);
void setTop(platform::View& view, double y);
void setRight(platform::View& view, double right);
void setBottom(platform::View& view, double bottom);
void setCenterX(platform::View& view, double x);
void setCenterY(platform::View& view, double y);
void setWidth(platform::View& view, double width);
void setHeight(platform::View& view, double height);
void setOrigin(platform::View& view, platform::Point origin);
void setSize(platform::View& view, platform::Size size);
void removeAllSubviews(platform::View& view);
platform::Size viewSize(const platform::View& view);
double viewWidth(const platform::View& view);
double viewHeight(const platform::View& view);
void qm_rotate(platform::View& view);
void qm_stop(platform::View& view);

// Alerts.
using FirstOtherButtonRule = std::function<bool(platform::AlertView& alert)>;
void setShouldEnableFirstOtherButtonBlock(platform::AlertView& alert, FirstOtherButtonRule rule);
FirstOtherButtonRule shouldEnableFirstOtherButtonBlock(const platform::AlertView& alert);
bool alertViewShouldEnableFirstOtherButton(platform::AlertView& alert);
std::string textFieldSafeText(const platform::AlertView& alert);
void setTextFieldSafeText(platform::AlertView& alert, std::string text);

using AlertCompletion = std::function<void(platform::AlertView& alert, long buttonIndex)>;
class QMCBAlertWrapper : public platform::AlertViewDelegate {
 public:
  const AlertCompletion& completionBlock() const { return completionBlock_; }
  void setCompletionBlock(AlertCompletion block) { completionBlock_ = std::move(block); }
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  void alertViewCancel(platform::AlertView& alert) override;

 private:
  AlertCompletion completionBlock_;
};
void showWithCompletion(const std::shared_ptr<platform::AlertView>& alert, AlertCompletion completion);
// A delegate whose first other button follows `rule` (none: always on) and
// whose button taps reach `completion`; the caller keeps it alive with the alert.
class QMRuledAlertDelegate : public platform::AlertViewDelegate {
 public:
  QMRuledAlertDelegate(FirstOtherButtonRule rule, AlertCompletion completion)
      : rule_(std::move(rule)), completion_(std::move(completion)) {}
  bool alertViewShouldEnableFirstOtherButton(platform::AlertView& alert) override { return !rule_ || rule_(alert); }
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long index) override {
    if (completion_) completion_(alert, index);
  }

 private:
  FirstOtherButtonRule rule_;
  AlertCompletion completion_;
};

// Buttons, the photo library, the screen, tables.
void setBadgeNumber(platform::Button& button, std::int64_t number);
inline constexpr const char* kEnlargeEdgeTopKey = "topNameKey";
inline constexpr const char* kEnlargeEdgeRightKey = "rightNameKey";
inline constexpr const char* kEnlargeEdgeBottomKey = "bottomNameKey";
inline constexpr const char* kEnlargeEdgeLeftKey = "leftNameKey";
void setEnlargeEdge(platform::Button& button, float size);
void setEnlargeEdgeWithTop(platform::Button& button, float top, float right, float bottom, float left);
platform::Rect enlargedRect(const platform::Button& button);
std::shared_ptr<platform::ALAssetsLibrary> defaultAssetsLibrary();
bool isRetinaScreen();
void hideSwipeCellUtilityButton(platform::TableView& table, bool flag);
inline void hideSWCellUtilityButton(platform::TableView& table, bool animated) {
  hideSwipeCellUtilityButton(table, animated);
}
