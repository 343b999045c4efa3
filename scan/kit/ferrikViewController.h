// ferrikViewController: the scanning kit's camera screen. It shows the live
// camera with a scan window, a tip, a waiting view, a photo view and a zoom
// slider, hands every camera frame to the frame plug-ins its scan type
// selects, and gives each recognised code to its delegate as a result
// dictionary (FKScanScreen.h). FKPlugIn is the base of the frame plug-ins;
// the barcode plug-in is BarcodeQRPlugin.h.
//
// Scan type bits: any of 0x6ff (the barcode family: the barcode plug-in under
// 1791 gets every frame with the type masked by 0x6ff; 0x200 also allows an
// album photo); 0x1000000 shows the scan window only; exactly 0x2000000
// allows the camera switch; 0x8000000 ... 0x80000000 each send every frame to
// the plug-in registered under that bit's value.
//
// Scanning: `bCapturing` is the paused flag (non-zero: paused). It, the popup
// flag, the photo-taking flag and the state-view flag change only by atomic
// test-and-set and test-and-clear of bit 0, because the capture queue reads
// the paused flag before every dispatch while the main thread clears it. A
// hit pauses scanning until something restarts it (`resumeScan`,
// `resetCapture`, `showErrorMsg` 2.5 s later, "FerrikContinueScanNotification"
// 1 s later, or the screen's next appearance).
//
// Result hand-back: on the main thread, every progress HUD on the screen's
// view hidden (so too before an album photo's result), the delegate's
// inquiry first (2 stops, 1 stops and clears the state-view flag; the host
// takes a stopped result up again by posting
// "FerrikInquiryResultNotification"), then `didFind`; a delegate without
// `didFind` gets "配置错误" for 1 s and scanning restarts 2.5 s later. The
// dictionaries keep the kit's order of entries.
//
// Zoom, in camera pixels: the camera size (width the short side on a phone)
// comes from the user-defaults key "cameraSize" or is 1080 x 1920; Z, the
// camera pixels across the screen's width, lies between 360 and E (the
// camera width) and places the preview layer (geometry beyond +-8000 points
// is not applied). A pinch or pan changes it; the slider fades 2 s after.
//
// Tablet: the screen turns to every orientation (a phone stays in portrait).
// In landscape (status-bar orientation 3 or 4) the camera size's width is the
// long side and E is the camera height; every layout pass swaps the size to
// the orientation, re-centres the scan window and the tip, stores the size
// and sets the zoom back to E x `cameraWidthPercent`. The album picker
// opens in a popover (on a phone it is presented, and only with 0x200).
//
// Memory: a memory warning while the view is loaded but not in a window
// lets the sounds, the text and bit stream and the views go, and drops the
// view; the next use builds it again.
//
// Threads: `processPreview`, `focusOnInterval`, `setProductString`,
// `setStateViewEnable`, `pauseScan`, `playSound` and the flag readers run on
// the capture queue too; everything else on the main thread. `updataUI`
// runs on the main thread while the capture queue waits (bounded).
// Ownership: the screen owns its views, sounds, plug-ins and album popover;
// it holds its delegate, the camera manager and the preview layer weakly; a
// plug-in holds its owner weakly; delayed work holds the screen weakly.
// Failure: a refused camera shows alert 1689 (its button exits); a photo
// without a code, or one that cannot be read, shows alert 1688 (its button
// restarts scanning); nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/pixel_buffer.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/timer.h"
#include "platform/core/value.h"
#include "platform/image/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_picker_controller.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/popover_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "scan/kit/AVCamCaptureManager_FK.h"
#include "scan/kit/FKScanScreen.h"
#include "scan/kit/customHud.h"
#include "scan/kit/ferrikSingleTon.h"

// Result keys.
inline constexpr const char* kFK_ResultType = "fkresulttype";
inline constexpr const char* kFK_ResultString = "fkresultstring";
inline constexpr const char* kFK_ResultBitStream = "fkresultBitStream";
inline constexpr const char* kFK_ResultBitStreamLength = "fkresultBitStreamLength";
inline constexpr const char* kFK_ResultImage = "fkresultimage";
inline constexpr const char* kFK_ResultQRCodeType = "FK_ResultQRCodeType";
inline constexpr const char* kFK_ResultQRApproachOfAchieving = "kFK_ResultQRApproachOfAchieving";
inline constexpr const char* kFK_ResultGoodsBarcodeKeyword = "FK_ResultGoodsBarcodeKeyword";
// Frame info keys.
inline constexpr const char* kFK_CMSampleBuffer = "fksamplebuffer";
inline constexpr const char* kFK_BarcodeQR_ScanType = "FK_BarcodeQR_ScanType";
// Notifications.
inline constexpr const char* kFerrikContinueScanNotification = "FerrikContinueScanNotification";
inline constexpr const char* kFerrikInquiryResultNotification = "FerrikInquiryResultNotification";

inline constexpr int kFKBarcodeMask = 0x6ff;
inline constexpr int kFKBarcodePluginType = 1791;
inline constexpr int kFKScanWindowOnly = 0x1000000;
inline constexpr int kFKCameraToggleType = 0x2000000;
inline constexpr int kFKAlbumBit = 0x200;
inline constexpr int kFKResultTypeKeyword = 143;
inline constexpr int kFKAlertNoCodeInPhoto = 1688;
inline constexpr int kFKAlertNoCamera = 1689;
inline constexpr double kFKMinCameraWidth = 360;
inline constexpr const char* kFKDefaultTip = "条形码·二维码·快递单";
inline constexpr const char* kFKConfigError = "配置错误";
inline constexpr const char* kFKCameraSizeKey = "cameraSize";

class ferrikViewController;

// What a plug-in gets for one frame: the frame (valid only during the call)
// and, for the barcode plug-in, the scan type masked by 0x6ff.
struct FKFrameInfo {
  const platform::SampleBuffer* sampleBuffer = nullptr;
  std::optional<int> scanType;
};

class FKPlugIn {
 public:
  virtual ~FKPlugIn() = default;
  // Run for each frame on the capture queue; a plug-in without it is skipped.
  std::function<void(const FKFrameInfo&)> selProcess;
  // Stored only.
  std::function<void()> selCallback;
  // Optional data; none by default.
  std::optional<platform::Dict> infoDict;
  // Copies the non-null values of `information` when there is an `infoDict`.
  void setInformation(const platform::Dict& information);
  std::shared_ptr<ferrikViewController> owner() const { return owner_.lock(); }
  void setOwner(std::weak_ptr<ferrikViewController> owner) { owner_ = std::move(owner); }

 private:
  std::weak_ptr<ferrikViewController> owner_;
};

class ferrikViewController : public platform::ViewController,
                             public FKScanScreen,
                             public CustomHudDelegate,
                             public platform::AlertViewDelegate,
                             public platform::ImagePickerControllerDelegate,
                             public platform::PopoverControllerDelegate {
 public:
  ferrikViewController();
  ~ferrikViewController() override;

  // Settings.
  void setDelegate(std::weak_ptr<ferrikViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ferrikViewControllerDelegate> delegate() const override { return delegate_.lock(); }
  int scanType() const { return scanType_.load(); }
  void setScanType(int type);
  const std::string& tipMsg() const { return tipMsg_; }
  void setTipMsg(const std::string& message);
  void setTipYPosition(long y);
  void setBTipHidden(bool hidden);
  bool bWaitingHidden() const { return waitingHidden_; }
  void setBWaitingHidden(bool hidden) { waitingHidden_ = hidden; }
  void setBScanAnimateHidden(bool hidden);
  const platform::Rect& defaultScanRect() const { return defaultScanRect_; }
  void setDefaultScanRect(const platform::Rect& rect);
  double cameraWidthPercent() const override { return cameraWidthPercent_; }
  void setCameraWidthPercent(double percent);
  bool bPlaySound() const { return playSound_; }
  void setBPlaySound(bool play) { playSound_ = play; }
  bool bPreciseScan() const { return preciseScan_.load(); }
  void setBPreciseScan(bool precise) { preciseScan_ = precise; }
  bool bTopBarViewHiden() const { return topBarHidden_; }
  void setBTopBarViewHiden(bool hidden) { topBarHidden_ = hidden; }
  bool bNeedBarcodeCatchUI() const { return needCatchUI_; }
  void setBNeedBarcodeCatchUI(bool need) { needCatchUI_ = need; }
  int bShowPopup() const { return showPopup_.load(); }
  void setBShowPopup(int popup) { showPopup_ = popup; }
  int bCapturing() const { return capturing_.load(); }
  bool bGestureEnable() const { return gestureEnable_; }
  bool isShowPopup() const { return showPopup_.load() != 0; }
  // The waiting view's texts, read when the views are built; empty: the
  // defaults ("正在加载...", "由栖拾铁瞳合作支持").
  const std::string& waitingMsg() const { return waitingMsg_; }
  void setWaitingMsg(const std::string& message) { waitingMsg_ = message; }
  const std::string& waitingBottomMsg() const { return waitingBottomMsg_; }
  void setWaitingBottomMsg(const std::string& message) { waitingBottomMsg_ = message; }
  // The album picker's bar in the dark colours.
  bool bCoinloImagePicker() const { return coinloImagePicker_; }
  void setBCoinloImagePicker(bool dark) { coinloImagePicker_ = dark; }
  // Kept for hosts; the kit reads none of them.
  long repeatCount() const { return repeatCount_; }
  void setRepeatCount(long count) { repeatCount_ = count; }
  bool bSecurityFinished() const { return securityFinished_; }
  void setBSecurityFinished(bool finished) { securityFinished_ = finished; }
  bool bFloatingClicked() const { return floatingClicked_; }
  void setBFloatingClicked(bool clicked) { floatingClicked_ = clicked; }
  double firstScanTime() const { return firstScanTime_; }
  void setFirstScanTime(double time) { firstScanTime_ = time; }
  long scanCount() const { return scanCount_; }
  void setScanCount(long count) { scanCount_ = count; }
  long focusCount() const { return focusCount_; }
  void setFocusCount(long count) { focusCount_ = count; }
  const platform::ImagePtr& ocrClipImage() const { return ocrClipImage_; }
  void setOcrClipImage(platform::ImagePtr image) { ocrClipImage_ = std::move(image); }

  // Scanning control.
  void pauseScan();
  void setScanOn();
  void resumeScan();
  void resetCapture();
  void continueScan();
  void checkWillDisappear();
  // Both ask to be closed: scanning paused, the camera let go, then the
  // delegate's `exitFerrikCallBack`.
  void exitFerrik();
  void onDismiss();
  // Hides every progress HUD on the screen's view (animated); they leave it
  // once hidden. Before a result is handed back, on the main thread.
  void hideAllProgressHUDs();
  void showErrorMsg(const std::string& message);
  void setStateViewEnable(bool enable);
  bool stateViewEnable() const { return (stateView_.load() & 1) != 0; }
  void playSound();
  void setProductString(const std::string& text, const platform::Bytes& bitStream, std::uint64_t length);
  std::string productString() const;
  bool checkWhiteList(const std::string& text) const { return false; }
  bool checkIfHasNetwork() const { return true; }
  void pushToSearchList(const std::optional<std::string>& keyword);
  void onClothesTakePhoto();
  // Pushes `controller` (animated) onto the navigation controller of the
  // kit's current screen, when it has one.
  void pushView(const std::shared_ptr<platform::ViewController>& controller);
  void pushViewExt(const std::shared_ptr<platform::ViewController>& controller);
  // Hands over to the kit's own application ("ferrik://") when installed.
  void gotoFerrik();
  bool getTakePhotosState() const { return (takePhotos_.load() & 1) != 0; }
  // Moves the scan window onto the found box (a rectangle string).
  virtual void updataUI(const std::string& rectString);
  // Hides the loading view (`hideLoadingView`): the state view's touch ended.
  void onStateViewTouchEnd();
  // Runs `onHistoryExt` with nothing.
  void onHistory();

  // Hooks for subclasses. The kit's own bodies do nothing (the kit has no
  // loading view, top bar, history or text-recognition screens); a subclass
  // overrides what it brings. The screen calls only these of them:
  // - `hideLoadingView`: `setStateViewEnable(false)` first (also on the
  //   capture queue, from the barcode plug-in's hit), the plug-in's result
  //   step with a host's notification or without network, and
  //   `onStateViewTouchEnd`; an override must be safe on any thread;
  // - `restartNetLogo`: `resumeScan`, after the restart;
  // - `addTopBarView`: on a tablet, while the views are built, after the tip
  //   and before the photo view;
  // - `onHistoryExt`: `onHistory`, with nothing.
  // The others are there for hosts and subclasses to call.
  virtual void showLoadingView() {}
  virtual void hideLoadingView() {}
  virtual void restartNetLogo() {}
  virtual void addTopBarView() {}
  virtual void addInitImage(const platform::ImagePtr& image) {}
  virtual void setTipViewVisable(bool visible) {}
  virtual void willDisappearAddTarget(const platform::ControlAction& action, const platform::Value& object) {}
  virtual void setOcrBackImageViewWith(const platform::ImagePtr& image) {}
  virtual void ocrScanResultWith(const platform::Value& result) {}
  virtual void onHistoryExt(const platform::Value& info) {}
  virtual void showBarcodeControllerSuperView(const std::shared_ptr<platform::View>& superView,
                                              const platform::Value& info) {}
  virtual void showTextQrcode() {}
  virtual void showWhiteListQrcode() {}
  virtual void showNormalQrcode() {}
  virtual void popViewController4Verdix(bool animated) {}
  virtual void setTitle4Verdix(const std::string& title, const platform::Value& with) {}
  virtual void createVDBarButton4Verdix(const platform::Value& item, const platform::Value& with) {}
  // No button in this kit: null.
  virtual std::shared_ptr<platform::Button> addTarget4CorVaneNavBarBackButton(const platform::ControlAction& action) {
    return nullptr;
  }
  // The zero rectangle in this kit.
  virtual platform::Rect getOcrClipViewClipRect() const { return {}; }
  // Keeps no history in this kit: logs "NOT IMPLEMENTED IN BASIC SDK".
  virtual void saveHistory(const platform::Value& a, const platform::Value& b, const platform::Value& c,
                           const platform::Value& d, const platform::Value& e);
  // Does nothing in this kit.
  void dismissFromTimeout(const platform::Value& info) {}

  // Plug-ins.
  void registerPlugin(const std::shared_ptr<FKPlugIn>& plugin, int type);
  std::shared_ptr<FKPlugIn> getPluginByType(int type) const;
  void processPlugin(int type, const FKFrameInfo& info);

  // The view's size and the tablet's landscape orientation (3 or 4, else 0)
  // as the capture queue reads them: kept when the view is laid out.
  struct FrameGeometry {
    double viewWidth = 0, viewHeight = 0;
    int padLandscape = 0;
  };
  FrameGeometry frameGeometry() const { return {viewWidth_.load(), viewHeight_.load(), padLandscape_.load()}; }

  // Camera.
  void processPreview(const platform::SampleBuffer& sampleBuffer) override;
  void focusOnInterval();
  void cameraStarted(const platform::Notification& notification);
  // The camera input's frame size changed: a new camera size.
  void formatDescriptionDidChange(const platform::Notification& notification);
  std::shared_ptr<AVCamCaptureManager_FK> captureManager() const { return captureManager_.get().lock(); }
  void onTorch();
  void setFlashButImage();
  void onCameraToggle();
  bool checkCamera() const;
  bool isUsingFrontCamera() const;
  // Whether the camera's session can take `preset`.
  bool canSetSession(const std::string& preset) const;

  // Zoom.
  double getCameraWidth() const { return cameraWidth_.load(); }
  double getCameraHeight() const { return cameraHeight_.load(); }
  double getCameraWidth2ScreenWidth() const { return zoom_.load(); }
  // The camera extent E: the camera width, the height on a tablet in landscape.
  double cameraExtent() const;
  void setCameraWidth(double width);
  void initCameraSize(double a, double b);
  // The frame size of `input`'s video format: its last video port, else its
  // first port; the zero size without ports or before the camera runs.
  static platform::Size cameraSizeForCameraInput(const platform::CaptureInput& input);
  void setPreviewRectByPreset();
  void customHudValueChanged(float value) override;
  void valueChangeStartEvent() override;
  void valueChangeEndEvent() override;
  std::optional<bool> getGestureEnable() override { return gestureEnable_; }
  void showCustomHud();
  void hideCustomHud();
  void didTap(platform::GestureRecognizer& recognizer);
  void didPinch(platform::GestureRecognizer& recognizer);
  void didPan(platform::GestureRecognizer& recognizer);

  // Scan window.
  void showScanView();
  void hideScanView();
  void startBarCodeAnimate();
  void setScanTypeMode();
  void onTipButton();

  // Album photo. On a tablet the picker opens in a popover pointing at
  // `rect` of the screen's view, with `color` as its background when given.
  void scanPhotoLibrary();
  void scanPhotoLibraryExt(const std::optional<platform::Color>& color);
  void scanPhotoLibrary(const platform::Rect& rect, platform::PopoverArrowDirection arrows,
                        const std::optional<platform::Color>& color);
  const std::shared_ptr<platform::PopoverController>& popoverView() const { return popoverView_; }
  void scanBigImage(const platform::ImagePtr& picture);
  void showLocalPhotoResult();
  void scanLocalPhotoError();
  int localPhotoResult() const { return localPhotoResult_; }
  void dismissToRoot(bool reset);
  void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ImagePickerController& picker,
                                                          const platform::Value& info) override;
  void imagePickerControllerDidCancel(platform::ImagePickerController& picker) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  void popoverControllerDidDismissPopover(platform::PopoverController& popover) override;

  // Rotation: every orientation on a tablet, portrait on a phone.
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;
  bool shouldAutorotate() const override;
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                 double duration) override;

  // URL tests.
  static bool isWebURL_FK(const std::string& url);
  static bool isExternalURL_FK(const std::string& url);
  // Always false: the kit opens no scheme of its own.
  static bool isSchemeSupported_FK(const std::string& scheme);
  // An external URL, or one that another application opens (not a web URL).
  static bool isAppURL_FK(const std::string& url);

  // Geometry of the camera picture. The clean aperture of the first video
  // port (the zero rectangle when there is none).
  static platform::Rect cleanApertureFromPorts(const std::vector<std::shared_ptr<platform::CaptureInputPort>>& ports);
  // The size a picture of `aperture` (the sensor's, landscape) takes in a
  // frame of `frameSize` under the layer gravity `gravity`; other gravities
  // and an aperture without area keep the frame size.
  static platform::Size sizeForGravity(const std::string& gravity, platform::Size frameSize,
                                       platform::Size apertureSize);
  // A point of the preview view shown under `fromGravity`, where it lies
  // under `toGravity`.
  platform::Point translatePoint(platform::Point point, const std::string& fromGravity,
                                 const std::string& toGravity) const;

  // Views.
  const std::shared_ptr<AVCamPreviewView>& videoPreviewView() const { return videoPreviewView_; }
  const std::shared_ptr<platform::View>& barCodeParent() const { return barCodeParent_; }
  const std::shared_ptr<platform::View>& barCodeAnimate() const { return barCodeAnimate_; }
  const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
  const std::shared_ptr<platform::View>& tipParentView() const { return tipParentView_; }
  const std::shared_ptr<platform::Label>& tipLabel() const { return tipLabel_; }
  const std::shared_ptr<platform::Button>& tipButton() const { return tipButton_; }
  const std::shared_ptr<platform::ImageView>& photoImageView() const { return photoImageView_; }
  const std::shared_ptr<customHud>& fkCustomHud() const { return fkCustomHud_; }
  const std::shared_ptr<platform::View>& waitingParentView() const { return waitingParentView_; }
  const std::shared_ptr<AVCamPreviewView>& getVideoPreviewView() const { return videoPreviewView_; }
  const std::shared_ptr<platform::View>& getContainerView() const { return containerView_; }

  // View life.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void viewDidLayoutSubviews() override;
  void didReceiveMemoryWarning() override;

 protected:
  std::weak_ptr<ferrikViewController> weakSelf();

 private:
  void initUI();
  void addScanFrame(const std::shared_ptr<platform::View>& frame);
  void placeTip();
  void setTipFrame();
  void initFkCustomHudFrame();
  void viewWillShow();
  void viewWillHide();
  void becomeActive();
  void forceFocus();
  void scheduleHudTimer();
  void resetCaptureAfter(double seconds);
  void cancelPendingResets() { ++resetGeneration_; }
  void showAlert(const std::string& title, const std::string& message, const std::string& button, long tag);
  // The tablet's layout pass: the camera size turned to the orientation, the
  // scan window and the tip re-centred, the zoom reset.
  void initCamera4LayoutSubviews();
  void releaseSelfView();
  void dismissPopover();
  FKResultDict albumResult(bool inquiry) const;

  std::weak_ptr<ferrikViewControllerDelegate> delegate_;
  std::atomic<int> scanType_{0};
  std::string tipMsg_;
  bool tipSetBeforeBuild_ = false;
  long tipYPosition_ = -1;
  bool tipHidden_ = false;
  bool waitingHidden_ = false;
  bool scanAnimateHidden_ = false;
  platform::Rect defaultScanRect_{{-1, -1}, {-1, -1}};
  double cameraWidthPercent_ = 0.74;
  bool playSound_ = false;
  std::atomic<bool> preciseScan_{false};
  bool topBarHidden_ = false;
  bool needCatchUI_ = true;
  std::atomic<int> showPopup_{0};
  std::atomic<int> capturing_{0};
  std::atomic<int> takePhotos_{0};
  std::atomic<int> stateView_{0};
  bool gestureEnable_ = false;
  std::string waitingMsg_, waitingBottomMsg_;
  bool coinloImagePicker_ = false;
  long repeatCount_ = 30;
  bool securityFinished_ = false;
  bool floatingClicked_ = false;
  double firstScanTime_ = 0;
  long scanCount_ = 0;
  long focusCount_ = 0;
  platform::ImagePtr ocrClipImage_;
  std::shared_ptr<platform::PopoverController> popoverView_;
  bool firstLaunch_ = false;
  int localPhotoResult_ = -1;
  platform::ImagePtr localPhotoImage_;

  mutable std::mutex productMu_;
  std::string productStr_;
  platform::Bytes bitStream_;
  std::uint64_t bitStreamLength_ = 0;

  mutable std::mutex pluginMu_;
  std::map<int, std::shared_ptr<FKPlugIn>> pluginDict_;

  // Read on the capture queue, changed on the main thread.
  platform::Guarded<std::weak_ptr<AVCamCaptureManager_FK>> captureManager_;
  std::weak_ptr<platform::Layer> captureVideoPreviewLayer_;
  double focusInterval_ = 0;  // under the manager's lock

  std::atomic<double> cameraWidth_{0};
  std::atomic<double> cameraHeight_{0};
  std::atomic<double> zoom_{kFKMinCameraWidth};
  std::atomic<double> viewWidth_{0}, viewHeight_{0};
  std::atomic<int> padLandscape_{0};
  void keepFrameGeometry();
  double lastCamWidth_ = kFKMinCameraWidth;
  double camWidth_ = kFKMinCameraWidth;
  double firstY_ = 0;
  double lastY_ = 0;
  std::shared_ptr<platform::Timer> customHudTimer_;
  std::uint64_t resetGeneration_ = 0;

  std::uint32_t scanSound_ = 0;
  std::uint32_t photoSound_ = 0;

  std::shared_ptr<AVCamPreviewView> videoPreviewView_;
  std::shared_ptr<platform::View> barCodeParent_, barCodeAnimate_, barCodeShadow1_, barCodeShadow2_;
  std::shared_ptr<platform::ImageView> barCodeNet_;
  std::shared_ptr<platform::View> containerView_, tipParentView_;
  std::shared_ptr<platform::Label> tipLabel_;
  std::shared_ptr<platform::Button> tipButton_;
  std::shared_ptr<platform::ImageView> photoImageView_;
  std::shared_ptr<customHud> fkCustomHud_;
  std::shared_ptr<platform::View> waitingParentView_;
  std::shared_ptr<platform::AlertView> alert_;

  platform::Observation continueObserver_, activeObserver_, startedObserver_, formatObserver_;
};
