/*
 * Builds and shows the app's activity and message overlays. Four factory initialisers each make a
 * dark box centred in a given frame and fill it with a spinner, labels or both. The static message
 * functions instead load a box from the named nib and lay it over a dimmed full-window layer in
 * the key window. They record box and layer as the one class-wide shared pair, which removes any
 * earlier pair from the window. A spinner message stays until it is hidden or its box is turned
 * into a result. Message boxes and results remove their layer after a delay through the main loop.
 */
#include "app/View/QMActivityView.h"

#include <algorithm>
#include <numbers>

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/text/utf16.h"
#include "platform/ui/application.h"
#include "platform/ui/device_orientation.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

// Every margin stretches and the size stays fixed, so the view stays centred as its superview
// resizes.
constexpr AutoresizingMask kFlexibleMargins = kViewAutoresizingFlexibleLeftMargin |
                                              kViewAutoresizingFlexibleRightMargin |
                                              kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin;

// The class-wide pair: the box now shown and the layer that carries it.
struct SharedPair {
  std::shared_ptr<View> box;
  std::shared_ptr<View> layer;
};

SharedPair& shared() {
  // The pair is heap-allocated and never deleted, so no static destructor runs on the views it
  // holds at exit.
  static auto* pair = new SharedPair();  // main thread only, lives for the process
  return *pair;
}

std::shared_ptr<Label> whiteLabel(const Rect& frame, const Font& font) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(font);
  label->setTextColor(Color::whiteColor());
  label->setTextAlignment(TextAlignment::Center);
  label->setBackgroundColor(Color::clearColor());
  return label;
}

std::shared_ptr<ActivityIndicatorView> runningSpinner(Point center) {
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  spinner->setCenter(center);
  spinner->setAutoresizingMask(kFlexibleMargins);
  spinner->startAnimating();
  return spinner;
}

// A dark rounded box of the nib, 200 wide; its parts follow its width.
std::shared_ptr<View> nibBox(double height) {
  auto box = std::make_shared<View>(Rect::make(0, 0, 200, height));
  box->setBackgroundColor(Color::white(0, 0.8));
  box->setAutoresizesSubviews(true);
  return box;
}

// The parts of the nib's boxes, centred across the box's width.
std::shared_ptr<ImageView> nibIcon(double y, std::int64_t tag) {
  // x 81.5 centres the 37-point icon in the 200-wide box: (200 - 37) / 2 = 81.5.
  auto icon = std::make_shared<ImageView>(Rect::make(81.5, y, 37, 37));
  icon->setTag(tag);
  icon->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  return icon;
}

std::shared_ptr<Label> nibLabel(double y) {
  // x 25 and width 150 leave 25-point margins in the 200-wide box. The flexible width keeps those
  // margins when setWidth narrows the box.
  auto label = whiteLabel(Rect::make(25, y, 150, 30), Font::systemFontOfSize(15));
  label->setTag(kQMActivityViewLabelTag);
  // Zero lines lets the text wrap over as many lines as the label's height shows.
  label->setNumberOfLines(0);
  label->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  return label;
}

// Object 0: the spinner box (spinner 20, label 21, result icon 22).
std::shared_ptr<View> spinnerBox() {
  auto box = nibBox(110);
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  spinner->setCenter(Point{100, 40});
  spinner->setTag(kQMActivityViewFirstTag);
  spinner->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  auto icon = nibIcon(21.5, kQMActivityViewResultIconTag);
  // The result icon's centre y, 21.5 + 18.5 = 40, matches the spinner's. The icon takes the
  // spinner's place only once a result is shown.
  icon->setHidden(true);
  box->addSubview(spinner);
  box->addSubview(nibLabel(72));
  box->addSubview(icon);
  return box;
}

// Object 1: the message box (icon 20, label 21).
std::shared_ptr<View> messageBox() {
  auto box = nibBox(100);
  box->addSubview(nibIcon(14, kQMActivityViewFirstTag));
  box->addSubview(nibLabel(60));
  return box;
}

// Object `index` of the nib, rounded and clipped; nullptr without the nib.
std::shared_ptr<View> loadBox(std::size_t index) {
  // A missing nib, a nib with too few objects, or a non-view object at the index all give nullptr,
  // and the show functions then return without showing anything.
  if (!Nib::exists(kQMActivityViewNibName)) return nullptr;
  auto objects = Nib::loadNibNamed(kQMActivityViewNibName, nullptr);
  if (objects.size() <= index) return nullptr;
  auto box = std::dynamic_pointer_cast<View>(objects[index]);
  if (!box) return nullptr;
  box->layer().setCornerRadius(8);
  box->setClipsToBounds(true);
  return box;
}

std::shared_ptr<View> dimmedLayer(const Window& window, double opacity) {
  auto layer = std::make_shared<View>(window.bounds());
  layer->setBackgroundColor(Color::white(0, opacity));
  layer->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  return layer;
}

void setWidth(View& view, double width) {
  Rect frame = view.frame();
  frame.size.width = width;
  view.setFrame(frame);
}

}  // namespace

// Returns the boxes in the order loadBox indexes them: 0 is the spinner box and 1 is the message
// box.
std::vector<std::shared_ptr<Responder>> QMActivityViewNib(Responder*) { return {spinnerBox(), messageBox()}; }

QMActivityView::QMActivityView(const Rect& frame) : View(frame) {}

// ---------------------------------------------------------------- the initialisers

std::shared_ptr<QMActivityView> QMActivityView::makeWithBox(const Rect& frame, Size boxSize, double radius,
                                                            double opacity) {
  auto view = std::make_shared<QMActivityView>(frame);
  view->setAutoresizesSubviews(true);
  view->layer().setCornerRadius(10);
  view->setAutoresizingMask(kFlexibleMargins);
  auto box = std::make_shared<View>(Rect::make(0, 0, boxSize.width, boxSize.height));
  box->setBackgroundColor(Color::blackColor());
  box->layer().setCornerRadius(radius);
  // The alpha goes on the box, so the spinner and labels inside fade with it.
  box->setAlpha(opacity);
  // The box is centred in the frame's own size. A 320 by 480 frame puts a 90 by 90 box's centre at
  // 160, 240.
  box->setCenter(Point{frame.size.width / 2, frame.size.height / 2});
  view->addSubview(box);
  // contantview_ points at the box only while an initialiser fills it.
  view->contantview_ = box;
  return view;
}

std::shared_ptr<QMActivityView> QMActivityView::initWithFrameNoLabel(const Rect& frame) {
  auto view = makeWithBox(frame, Size{90, 90}, 9, 0.6);
  view->contantview_->addSubview(runningSpinner(Point{45, 45}));
  view->contantview_ = nullptr;  // only the fourth initialiser keeps its box
  return view;
}

std::shared_ptr<QMActivityView> QMActivityView::initWithFrame(const Rect& frame) {
  auto view = makeWithBox(frame, Size{90, 90}, 9, 0.7);
  View& box = *view->contantview_;
  box.addSubview(runningSpinner(Point{45, 45}));
  // A 25-point label along the bottom of the 90-point box, at y 90 - 25 = 65.
  auto label = whiteLabel(Rect::make(0, 90 - 25, 90, 25), Font::boldSystemFontOfSize(14));
  label->setText(localizedString("LabelActivityViewLoading"));
  box.addSubview(label);
  view->contantview_ = nullptr;
  return view;
}

std::shared_ptr<QMActivityView> QMActivityView::initWithFrame(const Rect& frame, int state, const std::string& message) {
  auto view = makeWithBox(frame, Size{180, 120}, 8, 0.9);
  View& box = *view->contantview_;
  // State 2 shows the success icon, state 1 the error icon, and any other state no icon.
  const char* imageName = state == 2 ? "successIcon.png" : state == 1 ? "errorIcon.png" : nullptr;
  if (imageName) {
    auto image = std::make_shared<ImageView>(imageNamed(imageName));
    // The icon sits at the horizontal centre, a third of the way down, at 90, 40.
    image->setCenter(Point{180.0 / 2, 120.0 / 3});
    box.addSubview(image);
  }
  // The label fills the lower 60 points with 10-point side margins: x 10, y 60, width 160.
  auto label = whiteLabel(Rect::make(10, 120 - 60, 180 - 20, 60), Font::boldSystemFontOfSize(14));
  label->setNumberOfLines(3);
  label->setLineBreakMode(LineBreakMode::WordWrap);
  label->setText(message);
  box.addSubview(label);
  view->contantview_ = nullptr;
  return view;
}

std::shared_ptr<QMActivityView> QMActivityView::initWithFrame(const Rect& frame, const std::string&) {
  auto view = makeWithBox(frame, Size{240, 140}, 8, 0.9);
  // On a pad the view also stretches with its superview instead of only keeping its margins.
  if (Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
    view->setAutoresizingMask(kFlexibleMargins | kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  }
  View& box = *view->contantview_;
  box.addSubview(runningSpinner(Point{240.0 / 2, 140.0 / 3}));
  auto label = [&](double y, const char* text) {
    auto l = whiteLabel(Rect::make(10, y, 240 - 20, 30), Font::boldSystemFontOfSize(16));
    l->setNumberOfLines(3);
    l->setLineBreakMode(LineBreakMode::WordWrap);
    l->setText(text);
    box.addSubview(l);
    return l;
  };
  // The labels sit at y 75 and y 100 and are kept in firstLabel_ and secondLabel_. Here
  // contantview_ keeps pointing at the box.
  view->firstLabel_ = label(140 - 65, "正在准备同步 不要退出");
  view->secondLabel_ = label(140 - 40, "请稍后.....");
  return view;
}

// ---------------------------------------------------------------- the shared pair

std::shared_ptr<View> QMActivityView::sharedActivityView() { return shared().box; }
std::shared_ptr<View> QMActivityView::sharedBackgroundView() { return shared().layer; }

// The layer and the box are replaced independently, and a pointer equal to the recorded one is
// left in place. The layer is swapped first, so a new box is centred on and added to the new
// layer. With no layer, the box is only recorded.
void QMActivityView::setSharedActivityView(const std::shared_ptr<View>& box, const std::shared_ptr<View>& layer) {
  SharedPair& pair = shared();
  if (layer != pair.layer) {
    if (pair.layer) pair.layer->removeFromSuperview();
    pair.layer = layer;
  }
  if (box != pair.box) {
    if (pair.box) pair.box->removeFromSuperview();
    if (box && pair.layer) {
      box->setCenter(pair.layer->center());
      pair.layer->addSubview(box);
    }
    pair.box = box;
  }
}

std::shared_ptr<Window> QMActivityView::getKeyWindow() {
  // With no application delegate there is no window, and the show functions then do nothing.
  auto delegate = Application::shared().delegate();
  return delegate ? delegate->window() : nullptr;
}

// ---------------------------------------------------------------- measures

double QMActivityView::messageDelay(const std::string& message) {
  // Allows a tenth of a second per UTF-16 unit, but never less than QMActivityViewDismissDuration.
  // A 40-unit message gets 4 s if that is longer.
  return std::max(QMActivityViewDismissDuration, static_cast<double>(utf16Length(message)) / 10);
}

double QMActivityView::measuredWidth(const std::string& message) {
  // The width the message takes in the 15-point system font, within 320 by 20 with word wrapping.
  return sizeWithFont(message, Font::systemFontOfSize(15), Size{320, 20}, LineBreakMode::WordWrap).width;
}

std::string QMActivityView::iconName(int iconType) {
  switch (iconType) {
    case 0: return "icon_error_01";
    case 1: return "icon_error_02";
    case 2: return "icon_successful";
    case 3: return "icon_x";
    // Other types give an empty name, which showMessageBox treats as no icon.
    default: return {};
  }
}

void QMActivityView::turnToDeviceOrientation(View& box) {
  switch (deviceOrientation()) {
    // Left and right landscape turn the box a quarter turn in opposite directions. Every other
    // orientation resets it to the identity.
    case DeviceOrientation::LandscapeLeft: box.setTransform(AffineTransform::rotation(std::numbers::pi / 2)); break;
    case DeviceOrientation::LandscapeRight: box.setTransform(AffineTransform::rotation(-std::numbers::pi / 2)); break;
    default: box.setTransform(AffineTransform::identity()); break;
  }
}

void QMActivityView::removeLater(const std::shared_ptr<View>& layer, double delay) {
  // The task holds the layer weakly, so it does not keep a dismissed layer alive.
  std::weak_ptr<View> scheduled = layer;
  MainLoop::shared().postAfter(delay, [scheduled] {
    // Only the layer this removal was scheduled for.
    if (auto shown = scheduled.lock()) shown->removeFromSuperview();
  });
}

// ---------------------------------------------------------------- messages

void QMActivityView::showActivityMessage(const std::string& message) {
  assertOnMain();
  auto window = getKeyWindow();
  if (!window) return;
  // 0.6 dims the window more than the 0.3 that showMessageBox uses.
  auto layer = dimmedLayer(*window, 0.6);
  auto box = loadBox(0);
  if (!box) return;
  if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(box->viewWithTag(kQMActivityViewFirstTag))) {
    spinner->setHidden(false);
    spinner->startAnimating();
  }
  auto* label = dynamic_cast<Label*>(box->viewWithTag(kQMActivityViewLabelTag));
  if (label) {
    label->setText(message);
    // A message narrower than the label narrows the box to 15 points per UTF-16 unit plus 85. Four
    // units give 145, and the label's flexible width follows the box.
    if (measuredWidth(message) < label->frame().size.width)
      setWidth(*box, 15.0 * static_cast<double>(utf16Length(message)) + 85);
  }
  // Recording the pair removes the previous layer and box before the new layer is added to the
  // window.
  setSharedActivityView(box, layer);
  window->addSubview(layer);
  turnToDeviceOrientation(*box);
}

void QMActivityView::hideActivityMessage() {
  assertOnMain();
  // The layer is removed but stays recorded, so a later result call still finds the pair.
  if (shared().layer) shared().layer->removeFromSuperview();
}

void QMActivityView::showResultInSharedBox(const std::string& message, const std::string& icon,
                                          std::optional<double> smallFontSize, double delay) {
  assertOnMain();
  // With no layer recorded, no result is shown and nothing is scheduled.
  std::shared_ptr<View> layer = shared().layer;
  if (!layer) return;
  std::shared_ptr<View> box = shared().box;
  // The update runs later on the main loop. Box and layer are captured as strong pointers, so a
  // pair replaced in the meantime is still updated, and its own layer is removed after the delay.
  MainLoop::shared().post([box, layer, message, icon, smallFontSize, delay] {
    if (box) {
      if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(box->viewWithTag(kQMActivityViewFirstTag))) {
        spinner->stopAnimating();
        spinner->setHidden(true);
      }
      if (auto* iconView = dynamic_cast<ImageView*>(box->viewWithTag(kQMActivityViewResultIconTag))) {
        iconView->setHidden(false);
        iconView->setImage(imageNamed(icon));
      }
      if (auto* label = dynamic_cast<Label*>(box->viewWithTag(kQMActivityViewLabelTag))) {
        label->setText(message);
        // The font shrinks only when a small size is given and the text is more than twice the
        // label's width.
        if (smallFontSize && measuredWidth(message) > 2 * label->frame().size.width)
          label->setFont(Font::systemFontOfSize(*smallFontSize));
      }
    }
    // The delay counts from when the posted task runs, not from this call.
    removeLater(layer, delay);
  });
}

void QMActivityView::hideActivitySuccessMessage(const std::string& message) {
  // Success keeps the nib's font and uses the fixed dismiss duration.
  showResultInSharedBox(message, "icon_successful", std::nullopt, QMActivityViewDismissDuration);
}

void QMActivityView::hideActivityFaildMessage(const std::string& message) {
  // Failure shrinks long text to 12 points and stays up for the length-based delay.
  showResultInSharedBox(message, "icon_error_01", 12, messageDelay(message));
}

void QMActivityView::showMessageBox(const std::string& message, const std::string& icon, double delay) {
  assertOnMain();
  // Any spinner message is taken down first, and its pair is replaced further below.
  hideActivityMessage();
  auto window = getKeyWindow();
  if (!window) return;
  auto layer = dimmedLayer(*window, 0.3);
  auto box = loadBox(1);
  if (!box) return;
  auto* iconView = dynamic_cast<ImageView*>(box->viewWithTag(kQMActivityViewFirstTag));
  auto* label = dynamic_cast<Label*>(box->viewWithTag(kQMActivityViewLabelTag));
  if (!icon.empty()) {
    if (iconView) iconView->setImage(imageNamed(icon));
  } else {
    if (iconView) iconView->setHidden(true);
    if (label) {
      // Without an icon, the label takes the whole box and centres its text.
      label->setFrame(box->bounds());
      label->setTextAlignment(TextAlignment::Center);
    }
  }
  if (label) {
    label->setText(message);
    const double width = measuredWidth(message);
    const double labelWidth = label->frame().size.width;
    // Short text narrows the box to the text width plus 85, so a 60-point line gives 145. Text
    // more than twice the label's width keeps the box and drops to 11 points.
    if (width < labelWidth) {
      setWidth(*box, width + 85);
    } else if (width > 2 * labelWidth) {
      label->setFont(Font::systemFontOfSize(11));
    }
  }
  setSharedActivityView(box, layer);
  window->addSubview(layer);
  turnToDeviceOrientation(*box);
  // Each message box removes its own layer after the delay. The recorded pair is not cleared.
  removeLater(layer, delay);
}

void QMActivityView::showMessage(const std::string& message, int iconType) {
  // The delay grows with the message length through messageDelay.
  showMessageBox(message, iconName(iconType), messageDelay(message));
}

void QMActivityView::showSuccessMessage(const std::string& message) { showMessage(message, 2); }
void QMActivityView::showFaildMessage(const std::string& message) { showMessage(message, 0); }
void QMActivityView::showErrorMessage(const std::string& message) { showMessage(message, 3); }

// The delay is given directly, and with no icon the label fills the box.
void QMActivityView::showMessage(const std::string& message, double delay) { showMessageBox(message, {}, delay); }
