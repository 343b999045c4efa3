// QMScanViewController: the application's scan screen, the scanning kit's
// camera screen (ferrikViewController) reading QR codes only (scan type
// 512), titled "扫一扫" with the tip "请将二维码置于上方框中". It is its own
// kit delegate. Its job is a TV box's device code: a QR code whose URL query
// holds "devc_serial".
//
// A result (`didFind`), with scanning paused by the kit: event 3078 first;
// a result that is not a QR code gets "暂时仅支持扫描二维码获取灵匣设备码";
// a query with "devc_serial" of exactly 9 characters refreshes the bound
// boxes ("正在请求绑定电视列表"; on failure "请求绑定电视列表失败" and
// scanning restarts 2.5 s later) and goes on to `handleScannedDeviceNumber`;
// any other value (also none) gets "设备码为9位长度数字:%@". Any other text is
// opened in the browser sheet when its scheme is exactly "http" or "https",
// else it gets "二维码:%@ 格式不支持". The device-code test comes first.
//
// `handleScannedDeviceNumber`: a bound box gets the sheet "分享其他相册到此
// 电视" / "查看分享中的相册" / "关闭" from the left bar button; its actions
// push the album picker in its first or second mode for the box's stored
// record, read again when chosen; a record gone by then pushes nothing and
// scanning resumes, as "关闭" does. An unbound code pushes the device-code
// input screen holding it. The kit stops the camera while a pushed screen
// shows and restarts scanning when it comes back.
//
// Every alert whose delegate is this screen (its own and the kit's) resumes
// scanning when any button is tapped. The screen stays in portrait.
//
// Threads: main thread only. Ownership: as the kit's screen; the list's
// completion and the bound-box sheet's handler hold the screen weakly (the
// browser sheet's handler holds it and the URL). Failure: every failure ends
// in a message or an alert on screen; nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/text/url.h"
#include "platform/ui/action_sheet.h"
#include "scan/kit/ferrikViewController.h"

inline constexpr int kQMScanType = 512;
inline constexpr unsigned long kQMScanEventResult = 3078;
inline constexpr std::size_t kQMDeviceCodeLength = 9;

inline constexpr const char* kQMScanTitle = "扫一扫";
inline constexpr const char* kQMScanTip = "请将二维码置于上方框中";
inline constexpr const char* kQMScanListingTVs = "正在请求绑定电视列表";
inline constexpr const char* kQMScanListTVsFailed = "请求绑定电视列表失败";
inline constexpr const char* kQMScanBadDeviceCode = "设备码为9位长度数字:%@";
inline constexpr const char* kQMScanUnsupportedCode = "二维码:%@ 格式不支持";
inline constexpr const char* kQMScanQROnly = "暂时仅支持扫描二维码获取灵匣设备码";
inline constexpr const char* kQMScanOK = "确定";
inline constexpr const char* kQMScanSheetClose = "关闭";
inline constexpr const char* kQMScanShareOtherAlbums = "分享其他相册到此电视";
inline constexpr const char* kQMScanSharedAlbums = "查看分享中的相册";
inline constexpr const char* kQMScanBrowserCancel = "取消";
inline constexpr const char* kQMScanOpenInBrowser = "用Safari打开";

class QMScanViewController : public ferrikViewController,
                             public ferrikViewControllerDelegate,
                             public platform::ActionSheetDelegate {
 public:
  QMScanViewController();

  const std::optional<std::string>& deviceId() const { return deviceId_; }

  void viewDidLoad() override;

  // The kit's result.
  bool didFind(const FKResultDict& result) override;
  void handleScannedDeviceNumber(const std::string& deviceNumber);
  void handleURLInSafari(const platform::URL& url);
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  // Dismisses the screen, animated.
  void cancelItemDidClicked();

  bool shouldAutorotate() const override { return false; }
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::kInterfaceOrientationMaskPortrait;
  }
  platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return platform::InterfaceOrientation::Portrait;
  }

 private:
  std::weak_ptr<QMScanViewController> weakScan();
  void showMessageAlert(const std::string& message);
  void didListTVs(bool success);
  void boundSheetChose(long buttonIndex, long cancelIndex);

  std::optional<std::string> deviceId_;
};
