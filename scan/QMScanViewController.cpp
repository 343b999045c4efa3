/*
 * Handles each scan result the kit passes to this screen. It logs and counts the result and
 * rejects anything but a QR code. It then either takes a 9-character devc_serial from the code's
 * URL query or offers an http or https URL in a browser sheet. A device code is kept in deviceId_
 * while the bound-box list is refreshed; didListTVs then hands it to handleScannedDeviceNumber,
 * which shows the bound box's sheet or pushes the number input screen. didFind runs with scanning
 * paused, so alert taps and sheet choices end in resumeScan unless a screen is pushed.
 */
#include "scan/QMScanViewController.h"

#include "album/model/Models/QMTV.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/format.h"
#include "platform/text/utf16.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "share/TVModule/QMTVManager.h"
#include "share/TVViewController/QMTVNumberInputViewController.h"

namespace {

constexpr platform::LogCategory kLog{"scan"};
constexpr const char* kDeviceSerialKey = "devc_serial";

// Renders a result as "{key = value, ...}" for the log. Byte values, and keys whose lookup finds
// nothing, print as <data>. A separator is added before every entry except the first, judged by
// the text having grown past the opening brace.
std::string describe(const FKResultDict& result) {
  std::string text = "{";
  for (const auto& key : result.keys()) {
    const platform::Value* value = result.find(key);
    if (text.size() > 1) text += ", ";
    text += key + " = " + (value && !value->isBytes() ? value->stringValue() : std::string("<data>"));
  }
  return text + "}";
}

}  // namespace

// The scan type is set here, before the view loads.
QMScanViewController::QMScanViewController() { setScanType(kQMScanType); }

// Callbacks, sheets and alerts take this weak handle, so none of them owns the screen.
std::weak_ptr<QMScanViewController> QMScanViewController::weakScan() { return platform::weakFrom(this); }

void QMScanViewController::viewDidLoad() {
  ferrikViewController::viewDidLoad();
  addCancelButton(*this);
  setTitle(kQMScanTitle);
  setTipMsg(kQMScanTip);
  // Making the screen its own kit delegate is what routes results to didFind.
  setDelegate(weakScan());
}

// Returns true on every path, whatever the outcome.
bool QMScanViewController::didFind(const FKResultDict& result) {
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kQMScanEventResult);
  platform::logInfo(kLog, platform::stringWithFormat("%s inDict:%@", "didFind", describe(result)));

  const platform::Value* type = result.find(kFK_ResultType);
  const platform::Value* text = result.find(kFK_ResultString);
  // A missing type counts as not a QR code; for example, type 1 from a linear barcode gets
  // kQMScanQROnly.
  if (!type || type->intValue() != kQMScanType) {
    showMessageAlert(kQMScanQROnly);
    return true;
  }
  // An absent result string is treated as empty text.
  const std::string code = text ? text->stringValue() : std::string();
  platform::logInfo(kLog, platform::stringWithFormat("%s QRCode resultString:%@", "didFind", code));

  auto url = platform::URL::parse(code);
  std::optional<platform::Dict> query;
  if (url && url->query()) query = platform::queryDictionary(*url->query());
  if (query) {
    // Once the key is present the result is settled here, even when its value is unusable. For
    // example, "?devc_serial" with no value maps to null, fails isText and gets the length alert
    // rather than the URL path.
    if (auto found = query->find(kDeviceSerialKey); found != query->end()) {
      const platform::Value& serial = found->second;
      // Length is counted in UTF-16 units, so "123456789" (9) passes while "12345678" (8) or
      // "1234567890" (10) get the alert. The characters themselves are not checked to be digits.
      if (serial.isText() && platform::utf16Length(serial.text()) == kQMDeviceCodeLength) {
        // Kept for didListTVs and boundSheetChose, which run after the asynchronous list call
        // returns.
        deviceId_ = serial.text();
        showLoadingTip(*this, kQMScanListingTVs);
        QMTVManager::sharedInstance()->listBindedTVsCompletion(platform::bindWeak(
            weakScan(), [](QMScanViewController& self, bool success, const platform::OptionalError&) {
              self.didListTVs(success);
            }));
      } else {
        showMessageAlert(platform::stringWithFormat("设备码为9位长度数字:%@", serial));
      }
      return true;
    }
  }
  // The scheme as written: "HTTP" is not taken for "http".
  const std::string scheme = code.substr(0, code.find(':'));
  if (!url || (scheme != "http" && scheme != "https")) {
    showMessageAlert(platform::stringWithFormat("二维码:%@ 格式不支持", code));
    return true;
  }
  handleURLInSafari(*url);
  return true;
}

// Both branches hide the loading tip. On failure the code stays in deviceId_ and nothing is
// pushed.
void QMScanViewController::didListTVs(bool success) {
  if (!success) {
    hideLoadingTip(*this);
    showErrorMsg(kQMScanListTVsFailed);
    return;
  }
  hideLoadingTip(*this);
  // value_or passes an empty number when deviceId_ was never set.
  handleScannedDeviceNumber(deviceId_.value_or(std::string()));
}

void QMScanViewController::handleScannedDeviceNumber(const std::string& deviceNumber) {
  // A serial found among the stored bound boxes gets the two-action sheet; any other serial goes
  // to the input screen.
  if (QMTV::isTVBindedWithDeviceSerial(deviceNumber)) {
    auto sheet = platform::ActionSheet::create("", weakScan(), kQMScanSheetClose, std::nullopt,
                                               {kQMScanShareOtherAlbums, kQMScanSharedAlbums});
    sheet->setClickedHandler(platform::bindWeak(
        weakScan(), [](QMScanViewController& self, platform::ActionSheet& shown, long index) {
          // The cancel index is read from the shown sheet, so boundSheetChose can tell the close
          // button from the two actions.
          self.boundSheetChose(index, shown.cancelButtonIndex());
        }));
    if (auto left = navigationItem().leftBarButtonItem()) {
      sheet->showFromBarButtonItem(*left, true);
    } else {
      sheet->showInView(*view());
    }
    return;
  }
  if (auto* navigation = navigationController()) {
    navigation->pushViewController(QMTVNumberInputViewController::initWithDeviceId(deviceNumber), true);
  }
}

void QMScanViewController::boundSheetChose(long buttonIndex, long cancelIndex) {
  if (buttonIndex == cancelIndex) {
    resumeScan();
    return;
  }
  // Indices other than the two actions and cancel are ignored.
  if (buttonIndex != 0 && buttonIndex != 1) return;
  // The record is read again: the list may have been refreshed, or the box
  // unbound, since the sheet was shown. Without it there is nothing to show.
  auto tv = QMTV::tvWithDeviceSerial(deviceId_);
  if (!tv) {
    platform::logWarning(kLog, "the scanned box's record is gone; scanning again");
    resumeScan();
    return;
  }
  auto* navigation = navigationController();
  if (!navigation) return;
  // Index 0 is the first action button and 1 the second; both receive the record just read again.
  if (buttonIndex == 0) {
    navigation->pushViewController(PXSelectAlbumViewController::initForBindOtherAlbumWihtTV(tv), true);
  } else {
    navigation->pushViewController(PXSelectAlbumViewController::initForListBindedAlbumsWithTV(tv), true);
  }
}

void QMScanViewController::handleURLInSafari(const platform::URL& url) {
  // The sheet has no delegate, so only the clicked handler acts. It captures its own copy of url,
  // because the handler runs after this call returns.
  auto sheet = platform::ActionSheet::create("", std::weak_ptr<platform::ActionSheetDelegate>(),
                                             kQMScanBrowserCancel, std::nullopt, {kQMScanOpenInBrowser});
  // A tap already takes the sheet away; the handler opens the URL when asked
  // and then scans again.
  sheet->setClickedHandler(platform::bindWeak(
      weakScan(), [url](QMScanViewController& self, platform::ActionSheet& shown, long index) {
        // Only the open button opens the URL; either button resumes scanning.
        if (index == shown.firstOtherButtonIndex()) platform::Application::shared().openURL(url);
        self.resumeScan();
      }));
  // The anchor is a 60-point-tall strip whose top sits at the view's bottom edge (y equals the
  // view height) and which spans the full view width.
  sheet->showFromRect(platform::Rect{{0, viewHeight(*this)}, {viewWidth(*this), 60}}, *view(), true);
}

void QMScanViewController::alertViewClickedButtonAtIndex(platform::AlertView&, long) { resumeScan(); }

void QMScanViewController::cancelItemDidClicked() { dismissViewControllerAnimated(true); }

// Alerts have an empty title and the single kQMScanOK button. This screen is the delegate, so the
// tap resumes scanning through alertViewClickedButtonAtIndex.
void QMScanViewController::showMessageAlert(const std::string& message) {
  platform::AlertView::create("", message, weakScan(), kQMScanOK)->show();
}
