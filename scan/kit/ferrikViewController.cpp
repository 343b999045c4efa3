/*
 * Runs the scan screen. viewDidLoad and initUI build a black preview view holding the animated
 * scan window, the tip, the zoom hud, a photo view and a waiting cover. viewDidAppear makes this
 * screen the singleton's current one and takes the shared camera manager; the camera-start
 * notification then inserts the preview layer and makes this screen the manager's delegate. Frames
 * reach processPreview and go to plug-ins keyed by scan-type bits while this screen is current and
 * capturing_ is clear. Pinch, pan and the hud set a zoom width that sizes the preview layer, and
 * viewWillDisappear stops the camera and drops the shared manager.
 */
#include "scan/kit/ferrikViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/outside/audio.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_animation.h"
#include "scan/kit/BarcodeQRPlugin.h"
#include "scan/kit/FKGlobalFunction.h"
#include "scan/kit/ferrikSingleTon.h"

using platform::Rect;
using platform::View;

namespace {

constexpr platform::LogCategory kLog{"scan"};
// Seconds between the automatic centre-focus requests made from the frame path by focusOnInterval.
constexpr double kFocusEvery = 2.0;
// Seconds for the zoom hud to fade in or out.
constexpr double kHudFade = 0.3;
// Idle seconds before the zoom hud hides itself, used by scheduleHudTimer.
constexpr double kHudHideAfter = 2.0;
// Seconds for one sweep of the net image down the scan window; the sweep repeats.
constexpr float kNetDuration = 1.6f;
// Duration of the scan window's move onto a caught code; the two trailing frames follow with the
// delays below.
constexpr float kCatchDuration = 0.2f;
constexpr float kShadow1Delay = 0.06f;
constexpr float kShadow2Delay = 0.1f;
// One bit each. After the barcode plug-in, processPreview offers a frame to the plug-in registered
// under every one of these bits that the scan type has set.
constexpr int kHighBits[] = {0x8000000, 0x10000000, 0x20000000, 0x40000000, static_cast<int>(0x80000000u)};

bool isPad() { return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad; }

// A tablet whose status bar stands in landscape (orientation 3 or 4).
bool padInLandscape() {
  const auto o = platform::Screen::main().interfaceOrientation();
  return isPad() && (o == platform::InterfaceOrientation::LandscapeRight ||
                     o == platform::InterfaceOrientation::LandscapeLeft);
}

// Where the album popover points from, in the screen's view.
const platform::Rect kAlbumPopoverRect{{700, -210}, {300, 300}};

// "{w, h}" of the user defaults.
std::optional<platform::Size> sizeFromString(const std::string& text) {
  // Returns nothing unless both numbers parse. A space in the format matches any amount of
  // whitespace, so "{1080, 1920}" and "{1080 ,1920}" both give 1080 by 1920.
  double w = 0, h = 0;
  if (std::sscanf(text.c_str(), " {%lf , %lf}", &w, &h) != 2) return std::nullopt;
  return platform::Size{w, h};
}

// "{{x, y}, {w, h}}".
std::optional<Rect> rectFromString(const std::string& text) {
  // Same parsing for a rect: anything but four numbers gives nothing, and updataUI then keeps the
  // default window.
  double x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(text.c_str(), " {{%lf , %lf} , {%lf , %lf}}", &x, &y, &w, &h) != 4) return std::nullopt;
  return Rect{{x, y}, {w, h}};
}

std::string sizeString(double w, double h) {
  // %g writes whole sizes without decimals, so 1080 by 1920 becomes "{1080, 1920}", which
  // sizeFromString reads back.
  char text[96];
  std::snprintf(text, sizeof text, "{%g, %g}", w, h);
  return text;
}

std::uint32_t makeSound(const std::string& path) {
  // An id of 0 means no sound. It stays 0 when the path gives no file URL, and every play and
  // dispose below checks for 0 first.
  std::uint32_t id = 0;
  auto url = platform::URL::fileURL(path);
  if (url) platform::SystemSound::create(*url, &id);
  return id;
}

}  // namespace

void FKPlugIn::setInformation(const platform::Dict& information) {
  // Copies each non-null entry into infoDict, overwriting equal keys. A null value never removes
  // an entry, and nothing happens when infoDict is absent.
  if (!infoDict) return;
  for (const auto& [key, value] : information) {
    if (!value.isNull()) (*infoDict)[key] = value;
  }
}

// Construction and the view's life.

ferrikViewController::ferrikViewController() {
  // The observers capture this raw pointer. The became-active and format-change observers pass no
  // queue, while the camera-start observer, whose handler touches views and layers, asks for the
  // main queue.
  setHidesBottomBarWhenPushed(true);
  auto& center = platform::NotificationCenter::defaultCenter();
  activeObserver_ = center.addObserver("UIApplicationDidBecomeActiveNotification", nullptr, nullptr,
                                       [this](const platform::Notification&) { becomeActive(); });
  formatObserver_ = center.addObserver(
      platform::kCaptureInputPortFormatDescriptionDidChangeNotification, nullptr, nullptr,
      [this](const platform::Notification& n) { formatDescriptionDidChange(n); });
  startedObserver_ = center.addObserver(platform::kCaptureSessionDidStartRunningNotification, nullptr,
                                        platform::DispatchQueue::mainQueue(),
                                        [this](const platform::Notification& n) { cameraStarted(n); });
  // Bit 0 of stateView_ is the screen's state flag: it starts clear and viewDidLoad sets it.
  stateView_ = 0;
}

ferrikViewController::~ferrikViewController() {
  // The singleton holds the current screen weakly: once this screen is gone
  // it reads as none, and a screen that was not current changes nothing.
  if (customHudTimer_) customHudTimer_->invalidate();
  // Sounds are disposed only when non-zero. releaseSelfView zeroes the ids after its own dispose,
  // so they are not disposed twice.
  if (scanSound_) platform::SystemSound::dispose(scanSound_);
  if (photoSound_) platform::SystemSound::dispose(photoSound_);
}

// Posted work and control targets below are bound through this weak handle rather than through
// this, so they do not keep the screen alive.
std::weak_ptr<ferrikViewController> ferrikViewController::weakSelf() { return platform::weakFrom(this); }

void ferrikViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // The memory of a loaded view.
  scanSound_ = makeSound(platform::Paths::join(ferrikSingleTon::sharedResBundle().resourcePath, "scan.wav"));
  photoSound_ = makeSound(
      platform::Paths::join(ferrikSingleTon::sharedResBundle().resourcePath, "takepicturesound.wav"));
  {
    // Clears any result left from before the view was unloaded. It holds productMu_, the lock that
    // every reader and writer of the product fields takes.
    std::lock_guard<std::mutex> lock(productMu_);
    productStr_.clear();
    bitStream_.clear();
    bitStreamLength_ = 0;
  }
  // Frames are processed from now on; the popup and take-photo bits are cleared and the state bit
  // is set.
  setScanOn();
  showPopup_.fetch_and(~1);
  takePhotos_.fetch_and(~1);
  stateView_.fetch_or(1);
  // Zoom starts at the minimum width.
  zoom_ = kFKMinCameraWidth;
  // Order for the camera size: a size stored in user defaults with both sides non-zero, else 1920
  // by 1080 on a tablet in landscape, else 1080 by 1920. initCameraSize replaces it once the
  // input's format is known.
  auto stored = sizeFromString(platform::UserDefaults::standard().stringForKey(kFKCameraSizeKey));
  if (stored && stored->width != 0 && stored->height != 0) {
    cameraWidth_ = stored->width;
    cameraHeight_ = stored->height;
  } else if (padInLandscape()) {
    cameraWidth_ = 1920;
    cameraHeight_ = 1080;
  } else {
    cameraWidth_ = 1080;
    cameraHeight_ = 1920;
  }
  // A continue-scan notification restarts capture one second later through continueScan.
  continueObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kFerrikContinueScanNotification, nullptr, platform::DispatchQueue::mainQueue(),
      platform::bindWeak(weakSelf(), [](ferrikViewController& self, const platform::Notification&) {
        self.continueScan();
      }));
  // Makes the first cameraStarted open the zoom hud once, as a tap would.
  firstLaunch_ = true;
  {
    // Plug-ins registered before a weak handle existed got no owner; they get this screen now.
    std::lock_guard<std::mutex> lock(pluginMu_);
    for (auto& [type, plugin] : pluginDict_) {
      if (!plugin->owner()) plugin->setOwner(weakSelf());
    }
  }
  initUI();
}

void ferrikViewController::addScanFrame(const std::shared_ptr<View>& frame) {
  const char* corners[] = {"scan_1", "scan_2", "scan_3", "scan_4"};
  const Rect bounds = frame->bounds();
  // Pins the four corner images to the frame's corners: even indices on the left, the first two on
  // top. For example, scan_4 (i = 3) sits at (width − its width, height − its height) with
  // flexible left and top margins, so it stays bottom-right when the frame resizes.
  for (int i = 0; i < 4; ++i) {
    auto corner = std::make_shared<platform::ImageView>(FKGlobalFunction::bundleImageNamed(corners[i]));
    // A missing image gives a zero-size corner at the edges for its index.
    platform::Size size = corner->image() ? corner->image()->size() : platform::Size{0, 0};
    double x = (i % 2 == 0) ? 0 : bounds.size.width - size.width;
    double y = (i < 2) ? 0 : bounds.size.height - size.height;
    corner->setFrame({{x, y}, size});
    using namespace platform;
    corner->setAutoresizingMask(
        (i % 2 == 0 ? kViewAutoresizingFlexibleRightMargin : kViewAutoresizingFlexibleLeftMargin) |
        (i < 2 ? kViewAutoresizingFlexibleBottomMargin : kViewAutoresizingFlexibleTopMargin));
    frame->addSubview(corner);
  }
}

void ferrikViewController::initUI() {
  using namespace platform;
  playSound_ = true;
  View& root = *view();
  const Rect full{{0, 0}, root.bounds().size};
  const AutoresizingMask flexible = kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight;
  const AutoresizingMask margins = kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin |
                                   kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin;

  // The preview view goes under every existing subview. All scan UI except the waiting cover is
  // added inside it, and cameraStarted later puts the camera layer below its sublayers.
  videoPreviewView_ = std::make_shared<AVCamPreviewView>(full);
  videoPreviewView_->setBackgroundColor(Color::blackColor());
  videoPreviewView_->setAutoresizingMask(flexible);
  root.insertSubviewAtIndex(videoPreviewView_, 0);

  // The scan window, its net and corners, and the two trailing frames.
  auto net = FKGlobalFunction::bundleImageNamed("scan_net");
  // A size of -1 means no rect was set before the views were built. The default centres the net
  // image's size across and puts it a third of the way down: a 240-point net on a 375 by 667 view
  // gives origin (67.5, 142.33).
  if (defaultScanRect_.size.width == -1 || defaultScanRect_.size.height == -1) {
    Size netSize = net ? net->size() : Size{240, 240};
    defaultScanRect_ = {{(full.size.width - netSize.width) / 2, (full.size.height - netSize.height) / 3}, netSize};
  }
  barCodeParent_ = std::make_shared<View>(full);
  barCodeParent_->setBackgroundColor(Color::clearColor());
  barCodeParent_->setHidden(true);
  barCodeParent_->setAutoresizingMask(flexible);
  videoPreviewView_->addSubview(barCodeParent_);
  // barCodeAnimate_ clips its subviews, so the net placed one height above it stays hidden until
  // the sweep brings it down.
  barCodeAnimate_ = std::make_shared<View>(defaultScanRect_);
  barCodeAnimate_->setAutoresizingMask(margins);
  barCodeAnimate_->setBackgroundColor(Color::clearColor());
  barCodeAnimate_->setClipsToBounds(true);
  barCodeParent_->addSubview(barCodeAnimate_);
  barCodeNet_ = std::make_shared<ImageView>(net);
  Size netSize = net ? net->size() : Size{0, 0};
  // The net starts one net height above the window's top, outside the clipped area.
  barCodeNet_->setFrame({{0, -netSize.height}, netSize});
  barCodeNet_->setAutoresizingMask(flexible);
  barCodeAnimate_->addSubview(barCodeNet_);
  addScanFrame(barCodeAnimate_);
  // The two shadows are outline-only copies of the window. They stay invisible until updataUI
  // flashes them while it moves the window.
  for (auto* shadow : {&barCodeShadow1_, &barCodeShadow2_}) {
    *shadow = std::make_shared<View>(defaultScanRect_);
    (*shadow)->setAutoresizingMask(margins);
    (*shadow)->setAlpha(0);
    addScanFrame(*shadow);
    barCodeParent_->addSubview(*shadow);
  }

  // containerView_ receives the tap gesture and the host's own views.
  containerView_ = std::make_shared<View>(full);
  containerView_->setAutoresizingMask(flexible);
  videoPreviewView_->addSubview(containerView_);

  // The tip.
  tipParentView_ = std::make_shared<View>(Rect{{0, 0}, {10, 28}});
  tipParentView_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin);
  videoPreviewView_->addSubview(tipParentView_);
  tipLabel_ = std::make_shared<Label>(tipParentView_->bounds());
  tipLabel_->setAutoresizingMask(flexible);
  tipLabel_->setTextColor(Color::blackColor());
  tipLabel_->setFont(Font::systemFontOfSize(16));
  tipLabel_->setTextAlignment(TextAlignment::Center);
  tipLabel_->setNumberOfLines(1);
  tipLabel_->setShadowOffset({0, -1});
  tipLabel_->setBackgroundColor(Color::white(1, 0.75));
  tipLabel_->layer().setCornerRadius(14);
  tipLabel_->setClipsToBounds(true);
  tipParentView_->addSubview(tipLabel_);
  tipButton_ = Button::buttonWithType(ButtonType::Custom);
  tipButton_->setFrame(tipParentView_->bounds());
  tipButton_->setAutoresizingMask(flexible);
  tipButton_->addTarget(ControlAction{"onTipButton", bindWeak(weakSelf(), &ferrikViewController::onTipButton)},
                        kControlEventTouchUpInside);
  tipParentView_->addSubview(tipButton_);
  placeTip();
  if (isPad()) addTopBarView();

  photoImageView_ = std::make_shared<ImageView>(full);
  photoImageView_->setBackgroundColor(Color::whiteColor());
  photoImageView_->setContentMode(ContentMode::ScaleAspectFit);
  photoImageView_->setHidden(true);
  photoImageView_->setAutoresizingMask(flexible);
  videoPreviewView_->addSubview(photoImageView_);

  // The zoom hud is 40 points wide and 460 tall on a tablet, 258 otherwise, and starts fully
  // transparent. Its frame is set now and again on the next main-loop turn.
  fkCustomHud_ = std::make_shared<customHud>(Rect{{0, 0}, {40, isPad() ? 460.0 : 258.0}});
  fkCustomHud_->setDelegate(weakSelf());
  fkCustomHud_->setAlpha(0);
  videoPreviewView_->addSubview(fkCustomHud_);
  initFkCustomHudFrame();
  MainLoop::shared().post(bindWeak(weakSelf(), &ferrikViewController::initFkCustomHudFrame));

  // The waiting view.
  waitingParentView_ = std::make_shared<View>(full);
  waitingParentView_->setBackgroundColor(Color::blackColor());
  waitingParentView_->setAutoresizingMask(flexible);
  waitingParentView_->setHidden(waitingHidden_);
  root.addSubview(waitingParentView_);
  // The loading text is centred vertically in a 200-point band, and the bottom line sits 120
  // points above the bottom.
  auto waiting = std::make_shared<Label>(Rect{{0, (full.size.height - 200) / 2}, {full.size.width, 200}});
  // An empty message falls back to the built-in text.
  waiting->setText(waitingMsg_.empty() ? "正在加载..." : waitingMsg_);
  waiting->setTextColor(Color::whiteColor());
  waiting->setFont(Font::systemFontOfSize(18));
  waiting->setTextAlignment(TextAlignment::Center);
  waiting->setBackgroundColor(Color::clearColor());
  waiting->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin |
                               kViewAutoresizingFlexibleBottomMargin);
  waitingParentView_->addSubview(waiting);
  auto bottom = std::make_shared<Label>(Rect{{0, full.size.height - 120}, {full.size.width, 30}});
  bottom->setText(waitingBottomMsg_.empty() ? "由栖拾铁瞳合作支持" : waitingBottomMsg_);
  bottom->setTextColor(Color::whiteColor());
  bottom->setFont(Font::systemFontOfSize(15));
  bottom->setTextAlignment(TextAlignment::Center);
  bottom->setBackgroundColor(Color::clearColor());
  bottom->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  waitingParentView_->addSubview(bottom);

  // Gestures.
  root.addGestureRecognizer(std::make_shared<PinchGestureRecognizer>(
      bindWeak(weakSelf(), [](ferrikViewController& self, GestureRecognizer& g) { self.didPinch(g); })));
  // Pinch and pan on the whole view and a tap on the container drive zoom. Each handler returns at
  // once unless gestureEnable_ is set and this screen is current.
  root.addGestureRecognizer(std::make_shared<PanGestureRecognizer>(
      bindWeak(weakSelf(), [](ferrikViewController& self, GestureRecognizer& g) { self.didPan(g); })));
  containerView_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
      bindWeak(weakSelf(), [](ferrikViewController& self, GestureRecognizer& g) { self.didTap(g); })));

  // The host's views, decided now.
  if (auto host = delegate()) {
    // The host builds its views into containerView_ 0.3 seconds later. This happens only if a
    // delegate existed when the UI was built, and the delegate is read again when the delay ends.
    MainLoop::shared().postAfter(0.3, bindWeak(weakSelf(), [](ferrikViewController& self) {
      if (auto d = self.delegate()) d->buildContainerView(*self.containerView_);
    }));
  }
  setScanTypeMode();
}

void ferrikViewController::placeTip() {
  if (!tipParentView_) return;
  Rect frame = tipParentView_->frame();
  // A tipYPosition_ of -1 means no position was set, and the tip then sits 60 points above the
  // preview's bottom: 667 − 28 − 60 = 579 on a 667-high view.
  frame.origin.y = tipYPosition_ == -1 ? videoPreviewView_->bounds().size.height - frame.size.height - 60
                                       : static_cast<double>(tipYPosition_);
  tipParentView_->setFrame(frame);
  tipParentView_->setHidden(tipHidden_);
  if (tipMsg_.empty()) tipMsg_ = kFKDefaultTip;
  // The tip button shows only when setTipMsg was given a non-empty message before the views
  // existed.
  tipButton_->setHidden(!tipSetBeforeBuild_);
  tipLabel_->setText(tipMsg_);
  setTipFrame();
}

void ferrikViewController::setTipFrame() {
  if (!tipParentView_) return;
  Rect frame = tipParentView_->frame();
  // The width is the text's width plus a fifth, centred: 200 points of text give a 240-point tip.
  frame.size.width = platform::sizeWithFont(tipMsg_, tipLabel_->font()).width * 1.2;
  frame.origin.x = (videoPreviewView_->bounds().size.width - frame.size.width) / 2;
  tipParentView_->setFrame(frame);
}

void ferrikViewController::setTipMsg(const std::string& message) {
  // An empty message restores the default tip.
  tipMsg_ = message.empty() ? kFKDefaultTip : message;
  // Before the views exist the text is only stored; placeTip applies it during initUI.
  if (!tipLabel_) {
    tipSetBeforeBuild_ = !message.empty();
    return;
  }
  tipLabel_->setText(tipMsg_);
  setTipFrame();
}

void ferrikViewController::setTipYPosition(long y) {
  tipYPosition_ = y;
  if (!tipParentView_) return;
  Rect frame = tipParentView_->frame();
  frame.origin.y = static_cast<double>(y);
  tipParentView_->setFrame(frame);
}

void ferrikViewController::setBTipHidden(bool hidden) {
  tipHidden_ = hidden;
  if (tipParentView_) tipParentView_->setHidden(hidden);
}

// The state bit is cleared while the delegate handles the tap and is set again when onTip returns
// false.
void ferrikViewController::onTipButton() {
  auto d = delegate();
  if (!d) return;
  stateView_.fetch_and(~1);
  if (!d->onTip()) stateView_.fetch_or(1);
}

void ferrikViewController::initFkCustomHudFrame() {
  if (!fkCustomHud_) return;
  // The hud hugs the right edge and is centred on the window's vertical middle. A window at y 142
  // that is 240 high, with a 258-high hud, gives y = 142 + (240 − 258) / 2 = 133.
  const double h = isPad() ? 460 : 258;
  fkCustomHud_->setFrame({{view()->bounds().size.width - 40, defaultScanRect_.origin.y +
                                                                 (defaultScanRect_.size.height - h) / 2},
                          {40, h}});
}

void ferrikViewController::setDefaultScanRect(const Rect& rect) {
  defaultScanRect_ = rect;
  initFkCustomHudFrame();
  // The window is shown again 0.1 seconds later so that its frames take the new rect.
  platform::MainLoop::shared().postAfter(0.1, platform::bindWeak(weakSelf(), &ferrikViewController::showScanView));
}

void ferrikViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // A missing camera, or any authorization status other than not determined or authorized, shows
  // an alert whose button leaves the screen through alertViewClickedButtonAtIndex.
  if (!checkCamera()) {
    showAlert("未获得授权使用摄像头", "请在iOS\"设置\"-\"隐私\"-\"相机\"中打开", "知道了", kFKAlertNoCamera);
  }
  stateView_.fetch_or(1);
  if (waitingParentView_) waitingParentView_->setHidden(waitingHidden_);
  keepFrameGeometry();
}

void ferrikViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Being current is what lets frames, gestures, the preview layer frame and cameraStarted act for
  // this screen.
  ferrikSingleTon::sharedInstance().setCurrentFerrikVC(std::static_pointer_cast<ferrikViewController>(
      shared_from_this()));
  stateView_.fetch_or(1);
  // The camera: the shared manager, the High preset, no preview layer yet.
  auto manager = ferrikSingleTon::sharedCameraInst();
  captureManager_.set(manager);
  // The High preset is set again on each appearance.
  if (manager) manager->setSessionPreset(platform::kCaptureSessionPresetHigh);
  viewWillShow();
  if (waitingParentView_) waitingParentView_->setHidden(waitingHidden_);
}

// Restarts the net sweep and the torch state now. On the next main-loop turn it starts a stopped
// session, clearing the popup bit first so the resetCapture that follows is not skipped.
void ferrikViewController::viewWillShow() {
  becomeActive();
  platform::MainLoop::shared().post(platform::bindWeak(weakSelf(), [](ferrikViewController& self) {
    auto manager = self.captureManager();
    if (!manager) return;
    if (!manager->isRunning()) {
      self.showPopup_.fetch_and(~1);
      manager->startRunning();
    }
    self.resetCapture();
  }));
}

void ferrikViewController::cameraStarted(const platform::Notification& notification) {
  auto manager = captureManager();
  if (!notification.object || !manager) return;
  // The layer is attached once per appearance. It needs this manager's session, no layer already
  // held (viewWillHide clears it), and this screen being current, so a screen left behind does not
  // take the camera.
  if (notification.object == manager->session().get() && captureVideoPreviewLayer_.expired() &&
      ferrikSingleTon::sharedInstance().currentFerrikVC().get() == static_cast<FKScanScreen*>(this)) {
    auto layer = manager->cameraLayer();
    captureVideoPreviewLayer_ = layer;
    setScanTypeMode();
    if (layer && videoPreviewView_) {
      auto& host = videoPreviewView_->layer();
      // The camera layer always ends up first, below any sublayer the preview view already has.
      if (host.sublayers().empty()) {
        host.insertSublayerAtIndex(layer, 0);
      } else {
        host.insertSublayerBelow(layer, host.sublayers().front().get());
      }
    }
    setPreviewRectByPreset();
    // This screen becomes the manager's delegate only after the layer is in place and sized.
    manager->setDelegate(std::static_pointer_cast<ferrikViewController>(shared_from_this()));
  }
  // The waiting cover hides on every camera start, whatever waitingHidden_ says.
  if (waitingParentView_) waitingParentView_->setHidden(true);
  if (firstLaunch_) {
    firstLaunch_ = false;
    if (fkCustomHud_) {
      // The first start opens the zoom hud through didTap, which still checks gestureEnable_ and
      // the current screen.
      platform::TapGestureRecognizer tap;
      didTap(tap);
    }
  }
  // Zeroing focusInterval_ under the manager's lock makes the next frame request focus at once,
  // since now minus 0 exceeds two seconds.
  std::lock_guard<std::mutex> lock(manager->objectLock());
  focusInterval_ = 0;
}

// Uses the manager only if it already exists, and takes the first port's dimensions as the camera
// size.
void ferrikViewController::formatDescriptionDidChange(const platform::Notification& notification) {
  auto manager = AVCamCaptureManager_FK::existingInstance();
  if (!notification.object || !manager || !manager->videoInput()) return;
  const auto& ports = manager->videoInput()->ports();
  if (ports.empty()) return;
  if (auto size = ports.front()->formatDimensions()) initCameraSize(size->width, size->height);
}

// The delegate is cleared before the session stops and the torch is turned off. Clearing the layer
// handle lets the next cameraStarted attach a layer again.
void ferrikViewController::viewWillHide() {
  auto manager = captureManager();
  if (!manager) return;
  manager->setDelegate({});
  if (manager->isRunning()) manager->stopRunning();
  if (manager->hasTorch()) manager->setTorchMode(0);
  if (auto layer = captureVideoPreviewLayer_.lock()) layer->removeFromSuperlayer();
  captureVideoPreviewLayer_.reset();
}

// The timer, camera, scan window and state bits are all dropped before the base class is told.
void ferrikViewController::viewWillDisappear(bool animated) {
  if (customHudTimer_) customHudTimer_->invalidate();
  customHudTimer_.reset();
  viewWillHide();
  hideScanView();
  showPopup_.fetch_and(~1);
  takePhotos_.fetch_and(~1);
  stateView_.fetch_and(~1);
  // The kit lets the camera go: the current screen forgets its manager and
  // the shared instance is dropped.
  if (auto current = ferrikSingleTon::sharedInstance().currentFerrikVC()) {
    if (auto screen = std::dynamic_pointer_cast<ferrikViewController>(current)) {
      screen->captureManager_.set({});
      screen->captureVideoPreviewLayer_.reset();
    }
  }
  captureManager_.set({});
  AVCamCaptureManager_FK::cleanStaticInstance();
  if (waitingParentView_) waitingParentView_->setHidden(waitingHidden_);
  ViewController::viewWillDisappear(animated);
}

// Stores the view's size, and puts the orientation value 3 or 4 in padLandscape_ on a tablet in
// landscape, 0 otherwise.
void ferrikViewController::keepFrameGeometry() {
  if (!isViewLoaded()) return;
  viewWidth_ = view()->frame().size.width;
  viewHeight_ = view()->frame().size.height;
  int o = static_cast<int>(platform::Screen::main().interfaceOrientation());
  padLandscape_ = isPad() && (o == 3 || o == 4) ? o : 0;
}

void ferrikViewController::viewWillLayoutSubviews() {
  ViewController::viewWillLayoutSubviews();
  initCamera4LayoutSubviews();
}

// Tablet only. It swaps the camera sides so the longer one is the width in landscape and the
// height in portrait; 1080 by 1920 turned to landscape becomes 1920 by 1080. It then recentres the
// window and tip, saves the size and resets the hud's range.
void ferrikViewController::initCamera4LayoutSubviews() {
  if (!isPad() || !fkCustomHud_ || !tipParentView_) return;
  const bool landscape = padInLandscape();
  const double w = getCameraWidth(), h = getCameraHeight();
  if (landscape ? w < h : w > h) {
    cameraWidth_ = h;
    cameraHeight_ = w;
  }
  const Rect bounds = view()->bounds();
  const platform::Size window = defaultScanRect_.size;
  // The window keeps its size but is centred both ways, unlike the default, which sits a third of
  // the way down.
  setDefaultScanRect({{(bounds.size.width - window.width) / 2, (bounds.size.height - window.height) / 2}, window});
  Rect tip = tipParentView_->frame();
  tip.origin.y = tipYPosition_ == -1 ? bounds.size.height - tip.size.height - 60 : static_cast<double>(tipYPosition_);
  tip.origin.x = (bounds.size.width - tip.size.width) / 2;
  tipParentView_->setFrame(tip);
  // Here the size is stored with the front camera too.
  platform::UserDefaults::standard().setString(kFKCameraSizeKey, sizeString(getCameraWidth(), getCameraHeight()));
  // The hud's range runs from the minimum width to cameraExtent.
  fkCustomHud_->toSetMinValue(static_cast<float>(kFKMinCameraWidth), static_cast<float>(cameraExtent()));
  if (scanType_.load() & kFKBarcodeMask) gestureEnable_ = true;
  setScanTypeMode();
  setPreviewRectByPreset();
}

void ferrikViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  keepFrameGeometry();
}

void ferrikViewController::viewDidDisappear(bool animated) {
  if (customHudTimer_) customHudTimer_->invalidate();
  customHudTimer_.reset();
  stateView_.fetch_and(~1);
  hideScanView();
  ViewController::viewDidDisappear(animated);
}

// Runs on each became-active notification and each viewWillShow: it restarts the net sweep and
// sends the torch state to the delegate.
void ferrikViewController::becomeActive() {
  startBarCodeAnimate();
  setFlashButImage();
}

// False when no video device exists; otherwise true only for the not-determined and authorized
// statuses.
bool ferrikViewController::checkCamera() const {
  if (!platform::CaptureDevice::defaultDeviceWithMediaType(platform::kMediaTypeVideo)) return false;
  auto status = platform::CaptureDevice::authorizationStatusForMediaType(platform::kMediaTypeVideo);
  return status == platform::kCaptureAuthorizationStatusNotDetermined ||
         status == platform::kCaptureAuthorizationStatusAuthorized;
}

void ferrikViewController::showAlert(const std::string& title, const std::string& message, const std::string& button,
                                     long tag) {
  // Only one alert is kept. Its tag tells alertViewClickedButtonAtIndex what its first button
  // does.
  alert_ = platform::AlertView::create(title, message, weakSelf(), std::nullopt, {button});
  alert_->setTag(tag);
  alert_->show();
}

void ferrikViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) {
  // Only button 0 acts. After the no-code photo alert it clears the photo result and posts a
  // reset; after the no-camera alert it exits.
  if (buttonIndex != 0) return;
  if (alert.tag() == kFKAlertNoCodeInPhoto) {
    localPhotoResult_ = -1;
    platform::MainLoop::shared().post(platform::bindWeak(weakSelf(), &ferrikViewController::resetCapture));
  } else if (alert.tag() == kFKAlertNoCamera) {
    exitFerrik();
  }
}

// Scanning control.

void ferrikViewController::pauseScan() { capturing_.fetch_or(1); }
// Bit 0 of capturing_ is the pause flag: while it is set, processPreview ignores frames and
// hideScanView hides the window.
void ferrikViewController::setScanOn() { capturing_.fetch_and(~1); }

void ferrikViewController::resumeScan() {
  setScanOn();
  resetCapture();
  restartNetLogo();
}

// A delayed reset runs only if resetGeneration_ still holds the value it had when the reset was
// scheduled.
void ferrikViewController::resetCaptureAfter(double seconds) {
  platform::MainLoop::shared().postAfter(
      seconds, platform::bindWeak(weakSelf(), [generation = resetGeneration_](ferrikViewController& self) {
        if (generation == self.resetGeneration_) self.resetCapture();
      }));
}

// Skipped entirely while the popup bit is set. Otherwise it unpauses, refocuses, shows and
// animates the window, and handles a pending album result: 1 shows the photo and reports it, 0
// shows the photo and the no-code alert, and any other value hides the photo.
void ferrikViewController::resetCapture() {
  if (showPopup_.load() != 0) return;
  setScanOn();
  takePhotos_.fetch_and(~1);
  stateView_.fetch_or(1);
  forceFocus();
  showScanView();
  startBarCodeAnimate();
  if (localPhotoResult_ == 1 || localPhotoResult_ == 0) {
    if (photoImageView_) {
      photoImageView_->setImage(localPhotoImage_);
      photoImageView_->setHidden(false);
    }
    platform::MainLoop::shared().post(platform::bindWeak(
        weakSelf(), localPhotoResult_ == 1 ? &ferrikViewController::showLocalPhotoResult
                                           : &ferrikViewController::scanLocalPhotoError));
  } else if (photoImageView_) {
    photoImageView_->setHidden(true);
    photoImageView_->setImage(nullptr);
  }
  // The album result is used once: it returns to -1 whatever it was.
  localPhotoResult_ = -1;
}

void ferrikViewController::continueScan() { resetCaptureAfter(1); }

// Frames are paused before the camera is released.
void ferrikViewController::checkWillDisappear() {
  pauseScan();
  viewWillHide();
}

// The delegate is told only after the camera has stopped.
void ferrikViewController::exitFerrik() {
  checkWillDisappear();
  if (auto d = delegate()) d->exitFerrikCallBack();
}

void ferrikViewController::onDismiss() { exitFerrik(); }

void ferrikViewController::hideAllProgressHUDs() {
  if (isViewLoaded()) platform::ProgressOverlay::hideAllOverlaysForView(*view(), true);
}

// The state bit is cleared while the message shows, and scanning resets 2.5 seconds later.
void ferrikViewController::showErrorMsg(const std::string& message) {
  stateView_.fetch_and(~1);
  FKGlobalFunction::showHUDMessage(message, view(), 1);
  resetCaptureAfter(2.5);
}

void ferrikViewController::setStateViewEnable(bool enable) {
  if (enable) {
    stateView_.fetch_or(1);
  } else {
    hideLoadingView();
    stateView_.fetch_and(~1);
  }
}

void ferrikViewController::playSound() {
  if (playSound_ && scanSound_) platform::SystemSound::play(scanSound_);
}

// Text, bit stream and length are replaced together under the lock, so albumResult never mixes two
// results.
void ferrikViewController::setProductString(const std::string& text, const platform::Bytes& bitStream,
                                            std::uint64_t length) {
  std::lock_guard<std::mutex> lock(productMu_);
  productStr_ = text;
  bitStream_ = bitStream;
  bitStreamLength_ = length;
}

std::string ferrikViewController::productString() const {
  std::lock_guard<std::mutex> lock(productMu_);
  return productStr_;
}

void ferrikViewController::onStateViewTouchEnd() { hideLoadingView(); }

void ferrikViewController::onHistory() { onHistoryExt(platform::Value()); }

void ferrikViewController::saveHistory(const platform::Value&, const platform::Value&, const platform::Value&,
                                       const platform::Value&, const platform::Value&) {
  platform::logInfo(kLog, "NOT IMPLEMENTED IN BASIC SDK");
}

// The delegate gets a keyword result; with no keyword, only the result type is sent.
void ferrikViewController::pushToSearchList(const std::optional<std::string>& keyword) {
  stateView_.fetch_and(~1);
  auto d = delegate();
  if (!d) return;
  FKResultDict result;
  result.add(kFK_ResultType, kFKResultTypeKeyword);
  if (keyword) result.add(kFK_ResultGoodsBarcodeKeyword, *keyword);
  d->didFind(result);
}

// Sets the take-photo bit, which resetCapture and viewWillDisappear clear.
void ferrikViewController::onClothesTakePhoto() {
  FKGlobalFunction::stepwatch("onClothesTakePhoto");
  takePhotos_.fetch_or(1);
  if (photoSound_) platform::SystemSound::play(photoSound_);
}

// Any barcode bit enables zoom gestures and registers a barcode plug-in unless one is already
// under that type. setScanTypeMode does nothing before the views exist.
void ferrikViewController::setScanType(int type) {
  scanType_ = type;
  if (type & kFKBarcodeMask) {
    gestureEnable_ = true;
    if (!getPluginByType(kFKBarcodePluginType)) {
      registerPlugin(std::make_shared<BarcodeQRPlugin>(), kFKBarcodePluginType);
    }
  }
  setScanTypeMode();
}

// Plug-ins and frames.

void ferrikViewController::registerPlugin(const std::shared_ptr<FKPlugIn>& plugin, int type) {
  if (!plugin) return;
  // A screen still being constructed has no owner yet: its plug-ins get
  // their owner when the view loads.
  if (!weak_from_this().expired()) plugin->setOwner(weakSelf());
  // A second plug-in of the same type replaces the first.
  std::lock_guard<std::mutex> lock(pluginMu_);
  pluginDict_[type] = plugin;
}

std::shared_ptr<FKPlugIn> ferrikViewController::getPluginByType(int type) const {
  std::lock_guard<std::mutex> lock(pluginMu_);
  auto it = pluginDict_.find(type);
  return it == pluginDict_.end() ? nullptr : it->second;
}

// A plug-in without selProcess is skipped without notice.
void ferrikViewController::processPlugin(int type, const FKFrameInfo& info) {
  auto plugin = getPluginByType(type);
  if (plugin && plugin->selProcess) plugin->selProcess(info);
}

// Frames are dropped while paused or when another screen is current. The barcode plug-in gets the
// frame with only the barcode bits of the type. Then each high bit that is set sends it, with no
// mask, to that bit's plug-in, and the current screen and pause flag are checked again before each
// call.
void ferrikViewController::processPreview(const platform::SampleBuffer& sampleBuffer) {
  if (capturing_.load() != 0) return;
  focusOnInterval();
  auto isCurrent = [this] {
    return ferrikSingleTon::sharedInstance().currentFerrikVC().get() == static_cast<const FKScanScreen*>(this);
  };
  if (!isCurrent()) return;
  const int type = scanType_.load();
  if ((type & kFKBarcodeMask) && capturing_.load() == 0) {
    processPlugin(kFKBarcodePluginType, {&sampleBuffer, type & kFKBarcodeMask});
  }
  for (int bit : kHighBits) {
    if (!isCurrent()) return;
    if ((type & bit) && capturing_.load() == 0) processPlugin(bit, {&sampleBuffer, std::nullopt});
  }
}

// Asks for a centre focus at most every two seconds and never while the camera is already
// focusing. With a focus at 0, frames at 1.0 and 2.5 seconds request focus only at 2.5.
void ferrikViewController::focusOnInterval() {
  auto manager = captureManager();
  if (!manager) return;
  std::lock_guard<std::mutex> lock(manager->objectLock());
  const double now = platform::Clock::now();
  if (!manager->adjustingFocus() && now - focusInterval_ > kFocusEvery) {
    focusInterval_ = now;
    manager->focusAtPoint({0.5, 0.5});
  }
}

// Runs on the next main-loop turn, not inside the caller.
void ferrikViewController::forceFocus() {
  platform::MainLoop::shared().post(platform::bindWeak(weakSelf(), [](ferrikViewController& self) {
    if (auto manager = self.captureManager()) manager->forceFocus();
  }));
}

// The scan window.

void ferrikViewController::showScanView() {
  // Nothing shows while scanAnimateHidden_ is set or before the views exist. For barcode or
  // window-only types, the window and both shadows return to the default rect.
  if (scanAnimateHidden_ || !barCodeParent_) return;
  if (scanType_.load() & (kFKBarcodeMask | kFKScanWindowOnly)) {
    barCodeParent_->setHidden(false);
    barCodeAnimate_->setFrame(defaultScanRect_);
    barCodeShadow1_->setFrame(defaultScanRect_);
    barCodeShadow2_->setFrame(defaultScanRect_);
  }
}

void ferrikViewController::hideScanView() {
  if (!barCodeParent_) return;
  // The window hides when paused or when the type has no barcode bit, so an unpaused barcode scan
  // keeps it.
  if (capturing_.load() != 0 || !(scanType_.load() & kFKBarcodeMask)) barCodeParent_->setHidden(true);
}

void ferrikViewController::setBScanAnimateHidden(bool hidden) {
  scanAnimateHidden_ = hidden;
  if (!hidden) {
    showScanView();
  } else if (barCodeParent_) {
    barCodeParent_->setHidden(true);
  }
}

// Puts the net back one height above the window, then sweeps it down to the window's bottom edge
// on a repeating animation; the window's clipping shows only the passing part.
void ferrikViewController::startBarCodeAnimate() {
  if (!barCodeNet_) return;
  Rect frame = barCodeNet_->frame();
  frame.origin.y = -frame.size.height;
  barCodeNet_->setFrame(frame);
  const double windowHeight = barCodeAnimate_->bounds().size.height;
  View::animateWithDuration(kNetDuration, 0,
                            platform::kViewAnimationOptionAllowUserInteraction | platform::kViewAnimationOptionRepeat,
                            [net = barCodeNet_, windowHeight] {
                              Rect f = net->frame();
                              f.origin.y = windowHeight;
                              net->setFrame(f);
                            });
}

// Without a barcode bit the window and hud hide, gestures stop, and the hud moves to cameraExtent.
void ferrikViewController::setScanTypeMode() {
  if (!barCodeParent_) return;
  if (scanType_.load() & kFKBarcodeMask) {
    showScanView();
    return;
  }
  hideScanView();
  hideCustomHud();
  gestureEnable_ = false;
  fkCustomHud_->changeToValue(static_cast<float>(cameraExtent()), true);
}

void ferrikViewController::updataUI(const std::string& rectString) {
  if (!barCodeAnimate_) return;
  Rect target = defaultScanRect_;
  if (needCatchUI_) {
    if (auto rect = rectFromString(rectString)) target = *rect;
  }
  View::animateWithDuration(kCatchDuration, [window = barCodeAnimate_, target] { window->setFrame(target); });
  barCodeShadow1_->setAlpha(0.6);
  View::animateWithDuration(
      kCatchDuration, kShadow1Delay, 0, [s = barCodeShadow1_, target] { s->setFrame(target); },
      [s = barCodeShadow1_](bool) { s->setAlpha(0); });
  barCodeShadow2_->setAlpha(0.4);
  View::animateWithDuration(kCatchDuration, kShadow2Delay, 0, [s = barCodeShadow2_, target] { s->setFrame(target); },
                            platform::bindWeak(weakSelf(), [](ferrikViewController& self, bool) {
                              self.barCodeShadow2_->setAlpha(0);
                              platform::MainLoop::shared().postAfter(
                                  0.5, platform::bindWeak(self.weakSelf(), &ferrikViewController::hideScanView));
                            }));
}

// Zoom.

void ferrikViewController::setCameraWidth(double width) {
  // Clamps to at least kFKMinCameraWidth and, when the extent is non-zero, at most cameraExtent;
  // with an extent of 1080, 2000 becomes 1080. The result goes to zoom_, and the layer frame is
  // recomputed.
  if (width < kFKMinCameraWidth) width = kFKMinCameraWidth;
  const double e = cameraExtent();
  if (e != 0 && width > e) width = e;
  zoom_ = width;
  setPreviewRectByPreset();
}

// Height on a tablet in landscape, width otherwise.
double ferrikViewController::cameraExtent() const {
  return padInLandscape() ? getCameraHeight() : getCameraWidth();
}

// percent is a fraction of the camera width: 0.5 with a 1080 width asks for 540, before clamping.
void ferrikViewController::setCameraWidthPercent(double percent) {
  cameraWidthPercent_ = percent;
  setCameraWidth(getCameraWidth() * percent);
}

// Orders the two sides so a tablet in landscape gets the longer one as its width and everything
// else the shorter: 1920 and 1080 give 1080 by 1920 in portrait. A zero on either side keeps the
// old size. The size is saved unless the front camera is in use, and the hud range and gestures
// are updated either way.
void ferrikViewController::initCameraSize(double a, double b) {
  if (a != 0 && b != 0) {
    const bool landscape = padInLandscape();
    cameraWidth_ = landscape ? std::max(a, b) : std::min(a, b);
    cameraHeight_ = landscape ? std::min(a, b) : std::max(a, b);
    auto manager = captureManager();
    if (!manager || !manager->bFrontCamera()) {
      platform::UserDefaults::standard().setString(kFKCameraSizeKey, sizeString(getCameraWidth(), getCameraHeight()));
    }
  }
  if (fkCustomHud_) fkCustomHud_->toSetMinValue(static_cast<float>(kFKMinCameraWidth), static_cast<float>(cameraExtent()));
  if (scanType_.load() & kFKBarcodeMask) gestureEnable_ = true;
}

// Picks the last video port, or the first port when none is video. No ports or no dimensions give
// a zero size.
platform::Size ferrikViewController::cameraSizeForCameraInput(const platform::CaptureInput& input) {
  const auto& ports = input.ports();
  if (ports.empty()) return {};
  std::shared_ptr<platform::CaptureInputPort> port = ports.front();
  for (const auto& candidate : ports) {
    if (candidate && candidate->mediaType() == platform::kMediaTypeVideo) port = candidate;
  }
  if (!port) return {};
  return port->formatDimensions().value_or(platform::Size{});
}

// Skipped unless a layer, a manager, a loaded view and this screen being current all hold. Both
// sides are scaled from the view's width by camera size over getCameraWidth2ScreenWidth; a
// 375-wide view with a 1080 by 1920 camera and a ratio of 1080 gives 375 by 666.7 at x 0. In
// tablet landscape the centring axes swap, and any coordinate beyond ±8000, such as one from a
// zero ratio, leaves the frame unchanged.
void ferrikViewController::setPreviewRectByPreset() {
  auto layer = captureVideoPreviewLayer_.lock();
  if (!layer || !captureManager() ||
      ferrikSingleTon::sharedInstance().currentFerrikVC().get() != static_cast<FKScanScreen*>(this) || !isViewLoaded()) {
    return;
  }
  const double wv = view()->bounds().size.width, hv = view()->bounds().size.height;
  const double z = getCameraWidth2ScreenWidth();
  const double w = wv * getCameraWidth() / z, h = wv * getCameraHeight() / z;
  const bool landscape = padInLandscape();
  const double x = landscape ? (hv - w) / 2 : (wv - w) / 2, y = landscape ? (wv - h) / 2 : (hv - h) / 2;
  for (double v : {x, y, w, h}) {
    if (v < -8000 || v > 8000) return;
  }
  layer->setFrame({{x, y}, {w, h}});
}

// A slider change becomes the base for the next pinch or pan.
void ferrikViewController::customHudValueChanged(float value) {
  lastCamWidth_ = value;
  setCameraWidth(value);
}

// Dragging the slider cancels the pending hide; valueChangeEndEvent starts it again.
void ferrikViewController::valueChangeStartEvent() {
  if (customHudTimer_) customHudTimer_->invalidate();
  customHudTimer_.reset();
}

// A one-shot timer that always replaces the previous one, so the hud hides two seconds after the
// last interaction.
void ferrikViewController::scheduleHudTimer() {
  if (customHudTimer_) customHudTimer_->invalidate();
  customHudTimer_ = platform::Timer::scheduled(
      kHudHideAfter, false, platform::bindWeak(weakSelf(), [](ferrikViewController& self, auto&&...) {
        self.hideCustomHud();
      }));
}

void ferrikViewController::valueChangeEndEvent() { scheduleHudTimer(); }

// Fades in only when gestures are enabled and the hud is not already opaque.
void ferrikViewController::showCustomHud() {
  if (!gestureEnable_ || !fkCustomHud_ || fkCustomHud_->alpha() == 1) return;
  View::animateWithDuration(kHudFade, 0, platform::kViewAnimationOptionAllowUserInteraction,
                            [hud = fkCustomHud_] { hud->setAlpha(1); });
}

// Fades out unless the hud is already transparent.
void ferrikViewController::hideCustomHud() {
  customHudTimer_.reset();
  if (!fkCustomHud_ || fkCustomHud_->alpha() == 0) return;
  View::animateWithDuration(kHudFade, 0, platform::kViewAnimationOptionAllowUserInteraction,
                            [hud = fkCustomHud_] { hud->setAlpha(0); });
}

// A tap only shows the hud and restarts its hide timer.
void ferrikViewController::didTap(platform::GestureRecognizer&) {
  if (!gestureEnable_ || ferrikSingleTon::sharedInstance().currentFerrikVC().get() != static_cast<FKScanScreen*>(this)) {
    return;
  }
  scheduleHudTimer();
  showCustomHud();
}

// At Began the width reached so far is kept as the base. Each later update divides that base by
// the pinch scale, so spreading to scale 2 from 1080 gives 540, clamped to the minimum and
// cameraExtent. Ended and Failed updates leave the width alone, and only Ended restarts the hide
// timer.
void ferrikViewController::didPinch(platform::GestureRecognizer& recognizer) {
  if (!gestureEnable_ || ferrikSingleTon::sharedInstance().currentFerrikVC().get() != static_cast<FKScanScreen*>(this)) {
    return;
  }
  auto& pinch = static_cast<platform::PinchGestureRecognizer&>(recognizer);
  using S = platform::GestureRecognizerState;
  const S state = pinch.state();
  if (state == S::Began) {
    if (customHudTimer_) customHudTimer_->invalidate();
    customHudTimer_.reset();
    camWidth_ = lastCamWidth_;
  } else if (state != S::Ended && state != S::Failed && pinch.scale() != 0) {
    lastCamWidth_ = std::max(kFKMinCameraWidth, std::min(cameraExtent(), camWidth_ / pinch.scale()));
    setCameraWidth(lastCamWidth_);
    fkCustomHud_->changeToValue(static_cast<float>(lastCamWidth_), false);
  }
  if (state == S::Ended) scheduleHudTimer();
  showCustomHud();
}

// The vertical distance from the start point becomes a width change through the hud's
// deltaHeightToDeltaValue, is added to lastCamWidth_ and clamped as for pinch. The result stays in
// lastY_ and becomes lastCamWidth_ only when the pan ends, so each pan starts where the last
// finished pan left off.
void ferrikViewController::didPan(platform::GestureRecognizer& recognizer) {
  if (!gestureEnable_ || ferrikSingleTon::sharedInstance().currentFerrikVC().get() != static_cast<FKScanScreen*>(this)) {
    return;
  }
  using S = platform::GestureRecognizerState;
  const S state = recognizer.state();
  const double y = recognizer.locationInView(recognizer.view()).y;
  if (state == S::Began) {
    if (customHudTimer_) customHudTimer_->invalidate();
    customHudTimer_.reset();
    showCustomHud();
    firstY_ = y;
  } else if (state != S::Ended && state != S::Failed) {
    lastY_ = std::max(kFKMinCameraWidth,
                      std::min(cameraExtent(), lastCamWidth_ + fkCustomHud_->deltaHeightToDeltaValue(y - firstY_)));
    fkCustomHud_->changeToValue(static_cast<float>(lastY_), false);
    setCameraWidth(lastY_);
  }
  if (state == S::Ended) {
    lastCamWidth_ = lastY_;
    scheduleHudTimer();
  }
}

// Camera controls.

void ferrikViewController::onTorch() {
  // Torch states sent to the delegate are 3 when there is no torch, 1 after turning it on and 2
  // after turning it off; setFlashButImage sends the same codes for the current mode.
  FKGlobalFunction::stepwatch("ferriksdk_main_torch");
  auto manager = captureManager();
  if (!manager) return;
  auto d = delegate();
  if (!manager->hasTorch()) {
    if (d) d->setTorchState(3);
    return;
  }
  const bool turnOn = manager->torchMode() == 0;
  manager->setTorchMode(turnOn ? 1 : 0);
  if (d) d->setTorchState(turnOn ? 1 : 2);
}

void ferrikViewController::setFlashButImage() {
  auto manager = captureManager();
  if (!manager) return;
  int state = !manager->hasTorch() ? 3 : manager->torchMode() == 1 ? 1 : 2;
  if (auto d = delegate()) d->setTorchState(state);
}

// Switches camera only when the scan type equals kFKCameraToggleType exactly.
void ferrikViewController::onCameraToggle() {
  if (scanType_.load() != kFKCameraToggleType) return;
  if (auto manager = captureManager()) manager->cameraToggle();
}

// The album photo.

void ferrikViewController::scanPhotoLibrary() { scanPhotoLibraryExt(std::nullopt); }

void ferrikViewController::scanPhotoLibraryExt(const std::optional<platform::Color>& color) {
  scanPhotoLibrary(kAlbumPopoverRect, platform::kPopoverArrowDirectionUp, color);
}

// Pauses and hides the window, then builds the picker on the next main-loop turn. A tablet shows
// it in a popover at rect, replacing any visible one, whatever the album bit. A phone presents it
// full screen only when the scan type has the album bit.
void ferrikViewController::scanPhotoLibrary(const Rect& rect, platform::PopoverArrowDirection arrows,
                                             const std::optional<platform::Color>& color) {
  pauseScan();
  hideScanView();
  platform::MainLoop::shared().post(
      platform::bindWeak(weakSelf(), [rect, arrows, color](ferrikViewController& self) {
        auto picker = std::make_shared<platform::ImagePickerController>();
        picker->setSourceType(platform::ImagePickerControllerSourceType::PhotoLibrary);
        // coinloImagePicker_ gives the picker a dark bar with white tint.
        if (self.coinloImagePicker_) {
          picker->setBarStyle(2);
          picker->setBarTintColor(platform::Color{20 / 255.0, 24 / 255.0, 38 / 255.0, 1});
          picker->setTintColor(platform::Color::whiteColor());
        }
        picker->setDelegate(self.weakSelf());
        if (isPad()) {
          self.dismissPopover();
          self.popoverView_ = platform::PopoverController::create(picker);
          if (color) self.popoverView_->setBackgroundColor(*color);
          self.popoverView_->setDelegate(self.weakSelf());
          self.popoverView_->presentPopoverFromRect(rect, *self.view(), arrows, true);
          return;
        }
        if (!(self.scanType_.load() & kFKAlbumBit)) return;
        FKGlobalFunction::stepwatch("barcodefromalbum");
        picker->setPickerTitle("请选择二维码");
        self.presentViewController(picker, true);
      }));
}

void ferrikViewController::dismissPopover() {
  if (popoverView_ && popoverView_->isPopoverVisible()) popoverView_->dismissPopoverAnimated(true);
}

// Restarts scanning when the popover reports that it was dismissed.
void ferrikViewController::popoverControllerDidDismissPopover(platform::PopoverController&) { resetCapture(); }

// A tablet restarts scanning and closes the popover. A phone dismisses the picker and runs
// viewWillShow, which starts a stopped session and resets capture.
void ferrikViewController::imagePickerControllerDidCancel(platform::ImagePickerController&) {
  if (isPad()) {
    resetCapture();
    dismissPopover();
    return;
  }
  dismissViewControllerAnimated(true);
  viewWillShow();
}

// A phone's picker is dismissed first, and without the album bit the picture is ignored. A missing
// or non-image original gives a null picture, which scanBigImage records as no code.
void ferrikViewController::imagePickerControllerDidFinishPickingMediaWithInfo(platform::ImagePickerController&,
                                                                               const platform::Value& info) {
  if (!isPad()) dismissViewControllerAnimated(true);
  if (!(scanType_.load() & kFKAlbumBit)) return;
  platform::ImagePtr picture;
  if (info.isDict()) {
    auto it = info.dict().find(platform::kImagePickerControllerOriginalImage);
    if (it != info.dict().end() && it->second.isObject()) picture = it->second.object<const platform::Image>();
  }
  localPhotoImage_ = picture;
  scanBigImage(picture);
}

// localPhotoResult_ starts at 0 (no code) and becomes 1 only for a non-empty two-dimensional
// symbol. resetCapture later reads it to choose between showLocalPhotoResult and
// scanLocalPhotoError.
void ferrikViewController::scanBigImage(const platform::ImagePtr& picture) {
  localPhotoResult_ = 0;
  if (picture) {
    FKGlobalFunction::stepwatch("Button-choosepic");
    VDImageScanner scanner;
    auto image = VDImage::withImage(*picture, bPreciseScan());
    // The return is the number of results. Zero or less keeps the previous product string and
    // leaves the result at 0.
    if (image && scanner.scanBigImage(image.get()) > 0) {
      const VDSymbol& symbol = scanner.bigResults()->set().front();
      // A picture's result carries no bit stream.
      setProductString(symbol.data(), symbol.bitStream(), symbol.bitStream().size());
      if (!symbol.data().empty() && symbol.type() == VD_TYPE_TWO_D) localPhotoResult_ = 1;
    }
  }
  // A phone's next appearance restarts scanning; a tablet's popover leaves
  // the screen in view, so it restarts here.
  if (isPad()) {
    resetCapture();
    dismissPopover();
  }
}

// Built under the product lock: type 512, the text, the bit stream only when non-empty, and a QR
// code kind of 0 for a URL that passes checkWhiteList, 1 for any other URL and 2 for text that is
// not a URL. inquiry adds an approach field of 1.
FKResultDict ferrikViewController::albumResult(bool inquiry) const {
  std::lock_guard<std::mutex> lock(productMu_);
  FKResultDict result;
  result.add(kFK_ResultType, 512);
  result.add(kFK_ResultString, productStr_);
  if (!bitStream_.empty()) result.add(kFK_ResultBitStream, bitStream_);
  result.add(kFK_ResultBitStreamLength, static_cast<unsigned long long>(bitStreamLength_));
  result.add(kFK_ResultQRCodeType, FKGlobalFunction::isURLString(productStr_) ? (checkWhiteList(productStr_) ? 0 : 1) : 2);
  if (inquiry) result.add(kFK_ResultQRApproachOfAchieving, 1);
  return result;
}

// The delegate first gets the inquiry result, and an answer of 1 ends things there. Otherwise
// didFind gets the plain result; a missing delegate or a false return shows the config error,
// which resets scanning 2.5 seconds later.
void ferrikViewController::showLocalPhotoResult() {
  pauseScan();
  if (scanSound_) platform::SystemSound::play(scanSound_);
  hideScanView();
  hideAllProgressHUDs();
  auto d = delegate();
  if (d) {
    if (auto answer = d->inquiryResult(albumResult(true)); answer && *answer == 1) return;
  }
  if (!d || !d->didFind(albumResult(false))) showErrorMsg(kFKConfigError);
}

// Its alert's button clears the album result and resets capture.
void ferrikViewController::scanLocalPhotoError() {
  pauseScan();
  hideScanView();
  showAlert("", "照片中未识别到二维码", "确定", kFKAlertNoCodeInPhoto);
}

// With no popup, pending delayed resets are cancelled and one reset is posted. With a popup, the
// popover is dropped and the bit cleared first, because resetCapture returns while it is set; only
// when reset is true are resets cancelled and capture reset at once.
void ferrikViewController::dismissToRoot(bool reset) {
  showScanView();
  if (showPopup_.load() == 0) {
    cancelPendingResets();
    platform::MainLoop::shared().post(platform::bindWeak(weakSelf(), &ferrikViewController::resetCapture));
    return;
  }
  popoverView_.reset();
  showPopup_.fetch_and(~1);
  if (reset) {
    cancelPendingResets();
    resetCapture();
  }
}

// URL tests.

bool ferrikViewController::isWebURL_FK(const std::string& url) {
  auto parsed = platform::URL::parse(url);
  if (!parsed) return false;
  std::string scheme = parsed->scheme();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* web : {"http", "https", "ftp", "ftps", "data", "file"}) {
    if (scheme == web) return true;
  }
  return false;
}

// True only when the host equals a text entry of the main bundle's external-hosts list exactly,
// with no case folding. QMRegisterScanInterface fills that list when it is missing.
bool ferrikViewController::isExternalURL_FK(const std::string& url) {
  auto parsed = platform::URL::parse(url);
  if (!parsed) return false;
  platform::Value hosts = platform::Bundle::main().objectForInfoDictionaryKey(kFerrikExternalHostsKey);
  if (!hosts.isList()) return false;
  for (const auto& host : hosts.list()) {
    if (host.isText() && host.text() == parsed->host()) return true;
  }
  return false;
}

bool ferrikViewController::isSchemeSupported_FK(const std::string&) { return false; }

// An app URL is an external host, or a URL the application can open whose scheme is neither
// supported nor a web scheme.
bool ferrikViewController::isAppURL_FK(const std::string& url) {
  if (isExternalURL_FK(url)) return true;
  auto parsed = platform::URL::parse(url);
  if (!parsed) return false;
  return platform::Application::shared().canOpenURL(*parsed) && !isSchemeSupported_FK(parsed->scheme()) &&
         !isWebURL_FK(url);
}

// Geometry of the camera picture.

Rect ferrikViewController::cleanApertureFromPorts(
    const std::vector<std::shared_ptr<platform::CaptureInputPort>>& ports) {
  // The first video port's clean aperture, or an empty rect when there is none.
  for (const auto& port : ports) {
    if (port && port->mediaType() == platform::kMediaTypeVideo) return port->cleanAperture();
  }
  return Rect{};
}

platform::Size ferrikViewController::sizeForGravity(const std::string& gravity, platform::Size frame,
                                                    platform::Size aperture) {
  // The camera not running yet has no aperture: nothing to fit.
  if (aperture.width <= 0 || aperture.height <= 0 || frame.width <= 0 || frame.height <= 0) return frame;
  // The aperture is the sensor's (landscape), the frame the screen's.
  const bool tallerAperture = aperture.height / aperture.width >= frame.width / frame.height;
  // Aspect fill stretches one side so the frame covers the aperture's ratio, aspect fit shrinks
  // one side, and other gravities return the frame unchanged. With a 1920 by 1080 aperture and a
  // 375 by 667 frame, 0.5625 is at least 0.5622, so fill sets the width to 667 / 1920 × 1080 =
  // 375.19.
  if (gravity == platform::kLayerVideoGravityResizeAspectFill) {
    if (tallerAperture) {
      frame.width = frame.height / aperture.width * aperture.height;
    } else {
      frame.height = frame.width / aperture.height * aperture.width;
    }
  } else if (gravity == platform::kLayerVideoGravityResizeAspect) {
    if (tallerAperture) {
      frame.height = frame.width / aperture.height * aperture.width;
    } else {
      frame.width = frame.height / aperture.width * aperture.height;
    }
  }
  return frame;
}

// Maps a point between two gravities of the same preview frame by scaling each axis by the ratio
// of the two fitted sizes and shifting by half their difference. Without a manager or input the
// aperture is zero, both sizes equal the frame, and the point comes back unchanged.
platform::Point ferrikViewController::translatePoint(platform::Point point, const std::string& fromGravity,
                                                     const std::string& toGravity) const {
  const platform::Size frame = videoPreviewView_ ? videoPreviewView_->frame().size : platform::Size{};
  platform::Size aperture;
  if (auto manager = captureManager()) {
    if (auto input = manager->videoInput()) aperture = cleanApertureFromPorts(input->ports()).size;
  }
  const platform::Size s1 = sizeForGravity(fromGravity, frame, aperture);
  const platform::Size s2 = sizeForGravity(toGravity, frame, aperture);
  // For heights 667 to 700, y 100 becomes 700 × 100 / 667 − 16.5 ≈ 88.4.
  if (s1.height < s2.height) {
    point.y = s2.height * point.y / s1.height - (s2.height - s1.height) / 2;
  } else if (s1.height > s2.height) {
    point.y = s2.height * point.y / s1.height + (s1.height - s2.height) / 2 * (s2.height / s1.height);
  }
  if (s1.width < s2.width) {
    point.x = s2.width * (point.x - (s2.width - s1.width) / 2) / s1.width;
  } else if (s1.width > s2.width) {
    point.x = (s1.width - s2.width) / 2 + s2.width * point.x / s1.width;
  }
  return point;
}

// Camera, navigation and the kit's application.

bool ferrikViewController::isUsingFrontCamera() const {
  auto manager = captureManager();
  return manager && manager->bFrontCamera();
}

// False without a manager, a session or a preset name.
bool ferrikViewController::canSetSession(const std::string& preset) const {
  auto manager = captureManager();
  if (!manager || preset.empty()) return false;
  auto session = manager->session();
  return session && session->canSetSessionPreset(preset);
}

void ferrikViewController::pushView(const std::shared_ptr<platform::ViewController>& controller) {
  pushViewExt(controller);
}

// Pushes onto the current screen's navigation controller, not necessarily this one's. Nothing
// happens when the current screen is not of this class or has no navigation controller.
void ferrikViewController::pushViewExt(const std::shared_ptr<platform::ViewController>& controller) {
  if (!controller) return;
  auto current = std::dynamic_pointer_cast<ferrikViewController>(ferrikSingleTon::sharedInstance().currentFerrikVC());
  if (!current) return;
  if (auto* navigation = current->navigationController()) navigation->pushViewController(controller, true);
}

void ferrikViewController::gotoFerrik() {
  FKGlobalFunction::stepwatch("ferriksdk_main_down");
  FKGlobalFunction::jumpToFerrik(std::nullopt);
}

// Rotation.

bool ferrikViewController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const {
  // Phones allow portrait only; tablets allow every orientation.
  return orientation == platform::InterfaceOrientation::Portrait || isPad();
}

bool ferrikViewController::shouldAutorotate() const { return isPad(); }

platform::InterfaceOrientationMask ferrikViewController::supportedInterfaceOrientations() const {
  return isPad() ? platform::kInterfaceOrientationMaskAll : platform::kInterfaceOrientationMaskPortrait;
}

void ferrikViewController::willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                                     double duration) {
  ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
  if (!isPad()) return;
  // Only an existing manager rebuilds its layer; rotation creates none.
  if (auto manager = AVCamCaptureManager_FK::existingInstance()) manager->setupCameraLayer();
}

// Memory.

void ferrikViewController::didReceiveMemoryWarning() {
  // Views are freed only when the view is loaded and not in a window, so a later viewDidLoad
  // starts from empty fields.
  ViewController::didReceiveMemoryWarning();
  if (!isViewLoaded() || view()->window()) return;
  releaseSelfView();
  setView(nullptr);
}

void ferrikViewController::releaseSelfView() {
  if (scanSound_) platform::SystemSound::dispose(scanSound_);
  if (photoSound_) platform::SystemSound::dispose(photoSound_);
  // Zeroing the ids keeps the destructor from disposing them again.
  scanSound_ = photoSound_ = 0;
  {
    std::lock_guard<std::mutex> lock(productMu_);
    productStr_.clear();
    bitStream_.clear();
    bitStreamLength_ = 0;
  }
  if (customHudTimer_) customHudTimer_->invalidate();
  customHudTimer_.reset();
  alert_.reset();
  videoPreviewView_.reset();
  barCodeParent_.reset();
  barCodeAnimate_.reset();
  barCodeShadow1_.reset();
  barCodeShadow2_.reset();
  barCodeNet_.reset();
  containerView_.reset();
  tipParentView_.reset();
  tipLabel_.reset();
  tipButton_.reset();
  photoImageView_.reset();
  fkCustomHud_.reset();
  waitingParentView_.reset();
}
