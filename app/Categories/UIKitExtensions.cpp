/*
 * Implements free-function extensions over the platform's colour, image, view, alert and button
 * classes. Most of them are stateless wrappers. The alert and button helpers keep their state on
 * the object they extend: an alert holds its rule delegate or completion wrapper as an associated
 * object under a string key. A button holds its four hit margins in its attribute map, and both
 * `enlargedRect` and the hit outsets are recomputed from that map. Hex parsing, the
 * single-precision ceiling used by several setters and the rule delegate are private helpers.
 */
#include "app/Categories/UIKitExtensions.h"

#include <cmath>
#include <numbers>

#include "app/View/PXBadge.h"
#include "platform/image/codec.h"
#include "platform/image/graphics_context.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"

using namespace platform;

namespace {

// The value of the leading hexadecimal digits of `pair` (0 without one).
int leadingHexValue(std::string_view pair) {
  // Digits accumulate left to right, and only upper-case A to F count, which is why the caller
  // upper-cases first; the first other character stops the read, so "3G" gives 3 and "G3" gives 0.
  int value = 0;
  for (char c : pair) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * 16 + digit;
  }
  return value;
}

double roundUp(double value) { return std::ceil(static_cast<float>(value)); }

// Keys under which an alert keeps its rule delegate and its completion wrapper.
const char* const kFirstOtherButtonRuleKey = "kQMShouldEnableFirstOtherButtonBlock";
const char* const kAlertWrapperKey = "kQMCBAlertWrapper";

// Answers the alert's first-other-button question with the rule kept on it.
class FirstOtherButtonRuleDelegate : public AlertViewDelegate {
 public:
  explicit FirstOtherButtonRuleDelegate(FirstOtherButtonRule rule) : rule(std::move(rule)) {}
  // With no rule the button stays enabled.
  bool alertViewShouldEnableFirstOtherButton(AlertView& alert) override { return rule ? rule(alert) : true; }
  FirstOtherButtonRule rule;
};

}  // namespace

Color colorWithHexValue(std::uint32_t value, double alpha) {
  // Each byte over 255: 0x102030 gives 16, 32 and 48 over 255.
  return Color::rgba(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha);
}

Color colorWithHexString(std::string_view text, double alpha) {
  std::string s = uppercaseString(trimming(text, CharacterSet::whitespaceAndNewline()));
  // The length check comes before prefix stripping: "#FFF" fails here, "0X12345" passes but is 5
  // long after stripping and fails below, and "0X#123456" loses both prefixes and parses.
  if (s.size() < 6) return Color::clearColor();
  if (s.starts_with("0X")) s.erase(0, 2);
  if (s.starts_with("#")) s.erase(0, 1);
  if (s.size() != 6) return Color::clearColor();
  const std::string_view v = s;
  return Color::rgba(leadingHexValue(v.substr(0, 2)) / 255.0, leadingHexValue(v.substr(2, 2)) / 255.0,
                     leadingHexValue(v.substr(4, 2)) / 255.0, alpha);
}

Color qm_backgroundGrayColor() { return colorWithHexValue(0xF3F0EE); }
Color qm_separatorGrayColor() { return colorWithHexValue(0xE9E9EA); }
Color qm_sectionHeaderGrayColor() { return colorWithHexValue(0xF0F0F0); }
Color px_lightGrayColor() { return Color::rgba(140 / 255.0, 138 / 255.0, 134 / 255.0); }
Color px_blueColor() { return Color::rgba(0, 156 / 255.0, 255 / 255.0); }
Color px_grayColor() { return Color::rgba(131 / 255.0, 131 / 255.0, 131 / 255.0); }
Color px_blackColor() { return Color::rgba(52 / 255.0, 52 / 255.0, 52 / 255.0); }
Color px_greenColor() { return Color::rgba(53 / 255.0, 165 / 255.0, 12 / 255.0); }
Color px_grayLineColor() { return colorWithHexValue(0xDFDFDD); }

double width(const Image& image) { return image.size().width; }
double height(const Image& image) { return image.size().height; }

ImagePtr imageWithFileName(std::string_view fileName) {
  std::string base(fileName), type = "png";
  // rfind takes the last dot: "a.b.png" gives base "a.b" and type "png", and "icon" keeps the
  // default type "png".
  if (const auto dot = fileName.rfind('.'); dot != std::string_view::npos) {
    base = std::string(fileName.substr(0, dot));
    type = std::string(fileName.substr(dot + 1));
  }
  const std::string retina = base + "@2x";
  std::optional<std::string> path;
  // The "@2x" file is tried first on a retina screen and last otherwise, so a resource that exists
  // only as "@2x" is still found on any screen.
  if (isRetinaScreen()) path = Resources::pathForResource(retina, type);
  if (!path) path = Resources::pathForResource(base, type);
  if (!path) path = Resources::pathForResource(retina, type);
  if (!path) return nullptr;
  return Image::imageWithContentsOfFile(*path);
}

ImagePtr scaleUpImageToFitSize(const ImagePtr& image, Size target) {
  if (!image) return image;
  const Size s = image->size();
  // Returns the image unchanged when it is null, not smaller in both directions, or has zero
  // height, which would divide by zero.
  if (!(s.width < target.width && s.height < target.height) || s.height <= 0) return image;
  const double ratio = s.width / s.height;
  // A 50 by 25 image into 200 by 200 gives ratio 2 and draws 200 by 100; 25 by 50 gives 100 by
  // 200; a square uses the height branch.
  const Size drawn = ratio > 1 ? Size{target.width, target.width / ratio} : Size{ratio * target.height, target.height};
  auto context = GraphicsContext::make(drawn, false, 1);
  if (!context) return image;
  context->drawImage(*image, Rect{{0, 0}, drawn});
  ImagePtr scaled = context->makeImage();
  return scaled ? scaled : image;
}

ImagePtr compressedImageUnderByteSize(const Image& image, std::uint64_t byteLimit) {
  constexpr double kSide = 200;
  // Drawing at scale 1 makes the thumbnail 200 by 200 pixels.
  auto context = GraphicsContext::make(Size{kSide, kSide}, false, 1);
  const Size s = image.size();
  if (!context || s.width <= 0 || s.height <= 0) return nullptr;
  if (s.width > s.height) {
    // A 400 by 300 image is drawn 267 by 200 from x 0, so its right part falls outside.
    context->drawImage(image, Rect::make(0, 0, roundUp(kSide * s.width / s.height), kSide));
  } else {
    // A 300 by 400 image gives h 267 and y ceil(-33.5) = -33, centred vertically.
    const double h = roundUp(kSide * s.height / s.width);
    context->drawImage(image, Rect::make(0, roundUp((kSide - h) / 2), kSide, h));
  }
  ImagePtr current = context->makeImage();
  if (!current) return nullptr;
  std::optional<Bytes> jpeg = imageJPEGRepresentation(*current, 1.0);
  // The loop runs while the JPEG is missing or too large. Each round re-encodes the last decoded
  // image at 0.5, so the losses compound. A failed encode or decode stops it with the last good
  // image, and a limit of 0 runs all 20 rounds.
  for (int round = 0; round < kCompressRoundsLimit && (!jpeg || jpeg->size() > byteLimit); ++round) {
    jpeg = imageJPEGRepresentation(*current, 0.5);
    if (!jpeg) break;
    ImagePtr decoded = Image::imageWithData(*jpeg);
    if (!decoded) break;
    current = decoded;
  }
  return current;
}

double left(const View& view) { return view.frame().origin.x; }
double top(const View& view) { return view.frame().origin.y; }
double right(const View& view) { return view.frame().origin.x + view.frame().size.width; }
double bottom(const View& view) { return view.frame().origin.y + view.frame().size.height; }
double centerX(const View& view) { return view.center().x; }
double centerY(const View& view) { return view.center().y; }
double width(const View& view) { return view.frame().size.width; }
double height(const View& view) { return view.frame().size.height; }
Point origin(const View& view) { return view.frame().origin; }
Size size(const View& view) { return view.frame().size; }

void setLeft(View& view, double x) {
  Rect f = view.frame();
  f.origin.x = x;
  view.setFrame(f);
}

void setTop(View& view, double y) {
  Rect f = view.frame();
  f.origin.y = y;
  view.setFrame(f);
}

void setRight(View& view, double right) {
  Rect f = view.frame();
  // With width 100 and right 250.5, x = ceil(150.5) = 151, so the right edge ends at 251.
  f.origin.x = roundUp(right - f.size.width);
  view.setFrame(f);
}

void setBottom(View& view, double bottom) {
  Rect f = view.frame();
  f.origin.y = roundUp(bottom - f.size.height);
  view.setFrame(f);
}

void setCenterX(View& view, double x) { view.setCenter(Point{roundUp(x), view.center().y}); }
void setCenterY(View& view, double y) { view.setCenter(Point{view.center().x, roundUp(y)}); }

void setWidth(View& view, double width) {
  Rect f = view.frame();
  f.size.width = roundUp(width);
  view.setFrame(f);
}

void setHeight(View& view, double height) {
  Rect f = view.frame();
  f.size.height = roundUp(height);
  view.setFrame(f);
}

// Unlike the single-side setters, origin and size are stored without rounding.
void setOrigin(View& view, Point origin) {
  Rect f = view.frame();
  f.origin = origin;
  view.setFrame(f);
}

void setSize(View& view, Size size) {
  Rect f = view.frame();
  f.size = size;
  view.setFrame(f);
}

void removeAllSubviews(View& view) {
  // Copies the list first, because each removal changes the view's subviews during the loop.
  const auto subviews = view.subviews();
  for (const auto& subview : subviews) subview->removeFromSuperview();
}

// Reads the bounds, while width and height above read the frame.
Size viewSize(const View& view) { return view.bounds().size; }
double viewWidth(const View& view) { return view.bounds().size.width; }
double viewHeight(const View& view) { return view.bounds().size.height; }

void qm_rotate(View& view) {
  // One full turn (2π) every 5 s, repeated HUGE_VALF times, which runs without end;
  // non-cumulative, so each repeat starts from the same value.
  auto spin = BasicAnimation::animationWithKeyPath("transform.rotation.z");
  spin->toValue = 2 * std::numbers::pi;
  spin->duration = 5;
  spin->repeatCount = HUGE_VALF;
  spin->cumulative = false;
  view.layer().addAnimation(*spin, "");
}

// Removes every animation on the layer, not only the spin.
void qm_stop(View& view) { view.layer().removeAllAnimations(); }

void setShouldEnableFirstOtherButtonBlock(AlertView& alert, FirstOtherButtonRule rule) {
  // The delegate is kept on the alert as an associated object so it lives with the alert; setting
  // it as the delegate replaces any earlier one, a completion wrapper included.
  auto delegate = std::make_shared<FirstOtherButtonRuleDelegate>(std::move(rule));
  alert.setAssociatedObject(kFirstOtherButtonRuleKey, delegate);
  alert.setDelegate(delegate);
}

FirstOtherButtonRule shouldEnableFirstOtherButtonBlock(const AlertView& alert) {
  // The cast relies on only `setShouldEnableFirstOtherButtonBlock` storing under this key.
  auto kept = std::static_pointer_cast<FirstOtherButtonRuleDelegate>(alert.associatedObject(kFirstOtherButtonRuleKey));
  return kept ? kept->rule : FirstOtherButtonRule{};
}

bool alertViewShouldEnableFirstOtherButton(AlertView& alert) {
  FirstOtherButtonRule rule = shouldEnableFirstOtherButtonBlock(alert);
  return rule ? rule(alert) : true;
}

std::string textFieldSafeText(const AlertView& alert) {
  TextField* field = alert.textFieldAtIndex(0);
  if (!field) return {};
  std::string text = field->text();
  // Only U+0020 is removed; tabs and line breaks stay. An alert without a field gives the empty
  // string.
  std::erase(text, ' ');
  return text;
}

void setTextFieldSafeText(AlertView& alert, std::string text) {
  if (TextField* field = alert.textFieldAtIndex(0)) field->setText(std::move(text));
}

void QMCBAlertWrapper::alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {
  if (completionBlock_) completionBlock_(alert, buttonIndex);
}

void QMCBAlertWrapper::alertViewCancel(AlertView& alert) {
  // A cancellation by the system reports the alert's cancel index as if that button were tapped.
  if (completionBlock_) completionBlock_(alert, alert.cancelButtonIndex());
}

void showWithCompletion(const std::shared_ptr<AlertView>& alert, AlertCompletion completion) {
  if (!alert) return;
  auto wrapper = std::make_shared<QMCBAlertWrapper>();
  wrapper->setCompletionBlock(std::move(completion));
  // Becoming the delegate replaces any rule delegate set earlier on the same alert.
  alert->setDelegate(wrapper);
  alert->setAssociatedObject(kAlertWrapperKey, wrapper);
  alert->show();
}

void setBadgeNumber(Button& button, std::int64_t number) {
  View* found = button.viewWithTag(kBadgeViewTag);
  auto* badge = dynamic_cast<PXBadge*>(found);
  if (number <= 0) {
    // `viewWithTag` can answer the button itself when its own tag matches; the check keeps the
    // button from removing itself.
    if (found && found != &button) found->removeFromSuperview();
    return;
  }
  if (!badge) {
    auto made = std::make_shared<PXBadge>(Rect{});
    made->setTag(kBadgeViewTag);
    button.addSubview(made);
    badge = made.get();
  }
  badge->setBadgeCount(number);
  if (ImagePtr image = button.currentImage()) {
    const Rect b = button.bounds();
    const Size s = image->size();
    // Bounds 44 by 44 with a 24 by 24 image put the badge centre at (34, 10), the top-right corner
    // of the centred image; without an image the badge keeps its position.
    badge->setCenter(Point{b.origin.x + b.size.width / 2 + s.width / 2, b.origin.y + b.size.height / 2 - s.height / 2});
  }
}

namespace {

std::optional<EdgeInsets> enlargeMargins(const Button& button) {
  const Value top = button.attributes().get(kEnlargeEdgeTopKey);
  const Value right = button.attributes().get(kEnlargeEdgeRightKey);
  const Value bottom = button.attributes().get(kEnlargeEdgeBottomKey);
  const Value left = button.attributes().get(kEnlargeEdgeLeftKey);
  // Answers nothing unless all four sides are numbers, so a partly set button gets no outsets.
  if (!top.isNumber() || !right.isNumber() || !bottom.isNumber() || !left.isNumber()) return std::nullopt;
  return EdgeInsets{top.doubleValue(), left.doubleValue(), bottom.doubleValue(), right.doubleValue()};
}

}  // namespace

void setEnlargeEdge(Button& button, float size) { setEnlargeEdgeWithTop(button, size, size, size, size); }

void setEnlargeEdgeWithTop(Button& button, float top, float right, float bottom, float left) {
  // The float is widened before storing, so 0.1f is kept as its single-precision value.
  button.attributes().set(kEnlargeEdgeTopKey, Value(static_cast<double>(top)));
  button.attributes().set(kEnlargeEdgeRightKey, Value(static_cast<double>(right)));
  button.attributes().set(kEnlargeEdgeBottomKey, Value(static_cast<double>(bottom)));
  button.attributes().set(kEnlargeEdgeLeftKey, Value(static_cast<double>(left)));
  // The outsets are recomputed from the stored attributes, so they always match `enlargedRect`.
  button.setHitOutsets(enlargeMargins(button));
}

Rect enlargedRect(const Button& button) {
  const Rect b = button.bounds();
  const auto m = enlargeMargins(button);
  if (!m) return b;
  // Bounds (0, 0, 44, 44) with 10 on each side give (-10, -10, 64, 64).
  return Rect::make(b.origin.x - m->left, b.origin.y - m->top, b.size.width + m->left + m->right,
                    b.size.height + m->top + m->bottom);
}

std::shared_ptr<ALAssetsLibrary> defaultAssetsLibrary() {
  // Made once, from whichever thread comes first, and kept for the whole run.
  static const auto* library = new std::shared_ptr<ALAssetsLibrary>(ALAssetsLibrary::create());
  return *library;
}

// Only a scale of exactly 2 counts, so a 3x screen is not retina.
bool isRetinaScreen() { return Screen::main().scale() == 2.0; }

// The second argument is not used.
void hideSwipeCellUtilityButton(TableView& table, bool) { table.hideSwipedUtilityButtons(); }
