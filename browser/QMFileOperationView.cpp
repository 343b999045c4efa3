/*
 * Builds the overlay the folder browser lays over itself, three image-above-title buttons on a
 * blurred snapshot of the host, and a nib-loaded popup with three plain buttons. The constructor
 * makes the views and places the buttons. showInView first calls build, which wires the actions
 * and the background tap once, then blurs a snapshot of the host, adds the overlay and pins it
 * with constraints. Button actions reach buttonTapped through weak references, and it records an
 * analytics event and calls the delegate. A tap outside the buttons removes the overlay and
 * reports it. Both views hold delegates weakly and skip the call once a delegate is gone.
 */
#include "browser/QMFileOperationView.h"

#include <algorithm>

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/image/effects.h"
#include "platform/image/named_images.h"
#include "platform/ui/font.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/storyboard.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

constexpr double kButtonWidth = 80;
constexpr double kButtonHeight = 85;
constexpr double kButtonTop = 60;
constexpr double kImageTitleGap = 10;

// With no tracker, the event is dropped.
void trackEvent(unsigned long event) {
  if (auto tracker = FDAnalytics::sharedInstance()) tracker->trackEvent(event);
}

std::shared_ptr<Button> operationButton(const std::string& image, const std::string& title) {
  auto button = std::make_shared<Button>(ButtonType::Custom);
  auto picture = imageNamed(image);
  button->setImage(picture, kControlStateNormal);
  button->setTitle(title, kControlStateNormal);
  const Font font = Font::systemFontOfSize(13);
  button->titleLabel().setFont(font);
  button->setTitleColor(px_lightGrayColor(), kControlStateNormal);
  // The image above the title.
  const Size imageSize = picture ? picture->size() : Size{};
  const Size titleSize = sizeWithFont(title, font);
  // Moving the title left by the image's width and down by the image's height plus the 10-point
  // gap, and the image up by the title's height plus the gap, stacks the image above the title. A
  // missing image counts as zero size.
  button->setTitleEdgeInsets(EdgeInsets{0, -imageSize.width, -(imageSize.height + kImageTitleGap), 0});
  button->setImageEdgeInsets(EdgeInsets{-(titleSize.height + kImageTitleGap), 0, 0, -titleSize.width});
  return button;
}

}  // namespace

QMFileOperationView::QMFileOperationView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clearColor());
  // The background starts at the constructor's bounds; layoutSubviews refits it to later bounds.
  backgroundView_ = std::make_shared<ImageView>(bounds());
  backgroundView_->setContentMode(ContentMode::ScaleAspectFill);
  uploadButton_ = operationButton("qm_file_opetaion_upload_icon", "上传");
  createButton_ = operationButton("qm_file_opetaion_create_icon", "新建文件夹");
  editButton_ = operationButton("qm_file_opetaion_edit_icon", "选择文件");
  // The buttons get their frames here but become subviews only in build.
  layoutButtons();
}

void QMFileOperationView::layoutButtons() {
  const bool tablet = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
  // Positions follow the main screen's width, not the overlay's own bounds.
  const auto xs = buttonOrigins(Screen::main().bounds().size.width, tablet);
  uploadButton_->setFrame(Rect::make(xs[0], kButtonTop, kButtonWidth, kButtonHeight));
  createButton_->setFrame(Rect::make(xs[1], kButtonTop, kButtonWidth, kButtonHeight));
  editButton_->setFrame(Rect::make(xs[2], kButtonTop, kButtonWidth, kButtonHeight));
}

std::array<double, 3> QMFileOperationView::buttonOrigins(double width, bool tablet) {
  // On a tablet the margin centres a 420-point band, but never goes below 20. For W 768 this gives
  // max(174, 20) = 174.
  const double margin = tablet ? std::max((width - 420) / 2, 20.0) : 20.0;
  // 240 is three 80-point button widths, so step is button width plus half the spare width. For a
  // phone with W 375, step = (375 − 240 − 40)/2 + 80 = 127.5, giving x 20, 147.5 and 275 and a
  // 20-point right margin. For the tablet above, step = 170, giving x 174, 344 and 514.
  const double step = (width - 240 - 2 * margin) / 2 + 80;
  return {margin, margin + step, margin + 2 * step};
}

// The actions and the tap need the overlay's own pointer, so they are set
// up on first use rather than in the constructor.
void QMFileOperationView::build() {
  // Guards against adding the targets and recognizer again on a second showInView.
  if (built_) return;
  built_ = true;
  addSubview(backgroundView_);
  // shared_from_this needs the overlay to be owned by a shared_ptr before it is shown. The weak
  // handle keeps the buttons and recognizer from holding the overlay alive, so a tap after it is
  // freed does nothing.
  auto weak = std::weak_ptr<QMFileOperationView>(std::static_pointer_cast<QMFileOperationView>(shared_from_this()));
  uploadButton_->addTarget(ControlAction{"uploadClicked:", bindWeak(weak, [](QMFileOperationView& v) { v.buttonTapped(0); })},
                           kControlEventTouchUpInside);
  createButton_->addTarget(ControlAction{"createClicked:", bindWeak(weak, [](QMFileOperationView& v) { v.buttonTapped(1); })},
                           kControlEventTouchUpInside);
  editButton_->addTarget(ControlAction{"editClicked:", bindWeak(weak, [](QMFileOperationView& v) { v.buttonTapped(2); })},
                         kControlEventTouchUpInside);
  addSubview(uploadButton_);
  addSubview(createButton_);
  addSubview(editButton_);
  auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
    if (auto view = weak.lock()) view->tapped(recognizer);
  });
  // The buttons keep their touches; a tap on one is left to it.
  tap->setCancelsTouchesInView(false);
  addGestureRecognizer(tap);
}

void QMFileOperationView::layoutSubviews() {
  View::layoutSubviews();
  backgroundView_->setFrame(bounds());
}

// Index 0 is upload and 1 is create; any other index is treated as select.
void QMFileOperationView::buttonTapped(int which) {
  auto delegate = delegate_.lock();
  // Without a delegate, no event is recorded either.
  if (!delegate) return;
  switch (which) {
    case 0:
      trackEvent(kQMFileOperationUploadEvent);
      delegate->operationUploadFile();
      break;
    case 1:
      trackEvent(kQMFileOperationCreateEvent);
      delegate->operationCreateNewFolder();
      break;
    default:
      trackEvent(kQMFileOperationSelectEvent);
      delegate->operationSelectFiles();
      break;
  }
}

void QMFileOperationView::tapped(GestureRecognizer& recognizer) {
  // Only taps that have ended count.
  if (recognizer.state() != GestureRecognizerState::Ended) return;
  // A tap a button took is the button's.
  const Point at = recognizer.locationInView(this);
  for (const auto* button : {uploadButton_.get(), createButton_.get(), editButton_.get()})
    if (button->frame().contains(at)) return;
  // The strong reference keeps the overlay alive while it is removed from its host and the
  // delegate is told.
  auto keep = shared_from_this();
  dismiss();
  if (auto delegate = delegate_.lock()) delegate->operationViewDissmissed();
}

void QMFileOperationView::showInView(const std::shared_ptr<View>& host) {
  if (!host) return;
  build();
  // Without a snapshot, the background keeps whatever image it had.
  if (auto snapshot = snapshotView(*host, 0))
    backgroundView_->setImage(boxBlur(*snapshot, kQMFileOperationBlurRadius, kQMFileOperationBlurIterations,
                                      Color::whiteColor().withAlpha(0.3)));
  auto self = shared_from_this();
  // The overlay uses constraints instead of autoresizing; the two formats pin all four edges to
  // the host at 0.
  setTranslatesAutoresizingMaskIntoConstraints(false);
  host->addSubview(self);
  const std::map<std::string, std::shared_ptr<View>> views{{"self", self}};
  for (const char* format : {"H:|-0-[self]-0-|", "V:|-0-[self]-0-|"})
    for (auto& constraint : LayoutConstraint::constraintsWithVisualFormat(format, {}, {}, views))
      host->addConstraint(constraint);
}

void QMFileOperationView::dismiss() {
  // Once removed, further calls do nothing.
  if (superview()) removeFromSuperview();
}

// --- the nib-only popup ---

QMPopupView::QMPopupView() {
  // The three buttons stack in 44-point rows, filling the 100×132 frame set below.
  uploadButton_ = std::make_shared<Button>(Rect::make(0, 0, 100, 44));
  uploadButton_->setTitle("上传", kControlStateNormal);
  newButton_ = std::make_shared<Button>(Rect::make(0, 44, 100, 44));
  newButton_->setTitle("新建文件夹", kControlStateNormal);
  editButton_ = std::make_shared<Button>(Rect::make(0, 88, 100, 44));
  editButton_->setTitle("选择文件", kControlStateNormal);
  setFrame(Rect::make(0, 0, 100, 132));
  addSubview(uploadButton_);
  addSubview(newButton_);
  addSubview(editButton_);
}

void QMRegisterPopupViewNib() {
  // Each load makes a fresh popup; the owner argument is ignored.
  Nib::registerNib("QMPopupView", [](Responder*) -> std::vector<std::shared_ptr<Responder>> {
    return {std::make_shared<QMPopupView>()};
  });
}

std::shared_ptr<QMPopupView> QMPopupView::getInstanceDelegate(std::weak_ptr<QMPopupViewDelegate> delegate) {
  auto objects = Nib::loadNibNamed("QMPopupView", nullptr);
  if (objects.empty()) return nullptr;
  // The view is taken from the last top-level object; an object of any other type gives null.
  auto view = std::dynamic_pointer_cast<QMPopupView>(objects.back());
  if (!view) return nullptr;
  view->delegate_ = std::move(delegate);
  // Alpha 0 makes the background fully transparent.
  view->setBackgroundColor(Color::whiteColor().withAlpha(0));
  view->editButton_->setTitleColor(colorWithHexString("#919497"), kControlStateDisabled);
  // Actions capture the popup weakly, so the buttons do not keep it alive.
  std::weak_ptr<QMPopupView> weak = view;
  view->uploadButton_->addTarget(ControlAction{"innerUpload:", bindWeak(weak, &QMPopupView::innerUpload)},
                                 kControlEventTouchUpInside);
  view->newButton_->addTarget(ControlAction{"innerNew:", bindWeak(weak, &QMPopupView::innerNew)},
                              kControlEventTouchUpInside);
  view->editButton_->addTarget(ControlAction{"innerEdit:", bindWeak(weak, &QMPopupView::innerEdit)},
                               kControlEventTouchUpInside);
  return view;
}

void QMPopupView::innerUpload() {
  // Each inner action does nothing once the delegate is gone.
  if (auto delegate = delegate_.lock()) delegate->popUpload();
}
void QMPopupView::innerNew() {
  if (auto delegate = delegate_.lock()) delegate->popNew();
}
void QMPopupView::innerEdit() {
  if (auto delegate = delegate_.lock()) delegate->popEdit();
}
