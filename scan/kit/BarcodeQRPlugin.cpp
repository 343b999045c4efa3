/*
 * Scans camera frames for barcodes and QR codes, and steps the scan screen that owns this plugin
 * through showing and reporting the result. Each frame's luma plane is scanned inside a square
 * window derived from the owner's geometry. The first symbol with data is stored under mu_ and
 * handed to the owner, which pauses scanning. Its bounds are then mapped into the owner's view and
 * shown on the main thread, after which gotoResult is posted. gotoResult and the inquiry
 * notification both lead to ferrikResult, which acts only while the owner is the current screen
 * and passes the result to the delegate through didFind.
 */
#include "scan/kit/BarcodeQRPlugin.h"

#include <algorithm>
#include <cmath>

#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/geometry.h"
#include "scan/kit/FKGlobalFunction.h"
#include "scan/kit/ferrikSingleTon.h"

namespace {

// Bounds how long a frame callback off the main thread blocks the capture queue waiting for
// updataUI.
constexpr double kUpdateWait = 5;  // seconds the capture queue waits for the scan window's move

std::int32_t floorInt(double v) { return static_cast<std::int32_t>(std::floor(v)); }

// The kit holds its current screen as an FKScanScreen, so the owner is compared through that base.
bool isCurrent(const std::shared_ptr<ferrikViewController>& owner) {
  return owner &&
         ferrikSingleTon::sharedInstance().currentFerrikVC().get() == static_cast<const FKScanScreen*>(owner.get());
}

}  // namespace

// Both callbacks capture this, so the process selector and the inquiry observer must not outlive
// the plugin.
BarcodeQRPlugin::BarcodeQRPlugin() {
  selProcess = [this](const FKFrameInfo& info) { onProcess(info); };
  inquiryObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kFerrikInquiryResultNotification, nullptr, nullptr,
      [this](const platform::Notification& n) { ferrikResult(&n); });
}

BarcodeQRPlugin::~BarcodeQRPlugin() = default;

// A square of side z. x comes from the camera height and y from the camera width, and x is moved
// up by 40*z/wv. Example: cw=1080, ch=1920, z=600, wv=375 give x = floor(660 - 64) = 596 and y =
// 240. padLandscape swaps x and y.
VDarRect BarcodeQRPlugin::regionOfInterest(double cw, double ch, double z, double wv, bool padLandscape) {
  VDarRect roi{};
  roi.x = floorInt((ch - z) / 2 - 40 * z / wv);
  roi.y = floorInt((cw - z) / 2);
  if (padLandscape) std::swap(roi.x, roi.y);
  roi.width = roi.height = static_cast<std::int32_t>(z);
  return roi;
}

// Works in 64-bit so that x + width cannot overflow, and returns nothing when the clipped window
// is empty. For example, x=-10 and width 100 on a 50-wide plane become x 0 and width 50.
std::optional<VDarRect> BarcodeQRPlugin::clipToPlane(const VDarRect& roi, int width, int height) {
  const long long x0 = std::max<long long>(0, roi.x), y0 = std::max<long long>(0, roi.y);
  const long long x1 = std::min<long long>(width, static_cast<long long>(roi.x) + roi.width);
  const long long y1 = std::min<long long>(height, static_cast<long long>(roi.y) + roi.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return VDarRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                  static_cast<std::int32_t>(y1 - y0)};
}

// Runs once per frame on the capture queue; the owner is taken once, so it stays alive for the
// whole frame.
void BarcodeQRPlugin::onProcess(const FKFrameInfo& info) {
  auto owner = this->owner();
  if (!owner || !info.sampleBuffer) return;
  const auto& pixels = info.sampleBuffer->imageBuffer();
  if (!pixels) return;
  if (pixels->lockBaseAddress(platform::kPixelBufferLockReadOnly) != platform::kPixelBufferSuccess) return;
  const int width = static_cast<int>(pixels->widthOfPlane(0));
  const int height = static_cast<int>(pixels->heightOfPlane(0));
  const int stride = static_cast<int>(pixels->bytesPerRowOfPlane(0));
  std::uint8_t* base = pixels->baseAddressOfPlane(0);

  const double cw = owner->getCameraWidth(), ch = owner->getCameraHeight(), z = owner->getCameraWidth2ScreenWidth();
  const auto geometry = owner->frameGeometry();
  const double wv = geometry.viewWidth, hv = geometry.viewHeight;
  const int landscape = geometry.padLandscape;
  long found = 0;
  // A null base or a zero view width or zoom skips the scan. This keeps wv and z safe as divisors
  // below, and the plane is still unlocked.
  if (base && wv > 0 && z > 0) {
    auto roi = clipToPlane(regionOfInterest(cw, ch, z, wv, landscape != 0), width, height);
    if (roi) {
      VDImage image(base, {double(width), double(height)}, stride, owner->bPreciseScan());
      image.vdImg()->roi = *roi;
      found = imageScan_.scanImage(&image, info.scanType.value_or(0));
    }
  }
  // Unlocked before any result handling; the image wrapper over base is out of scope by now.
  pixels->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
  if (found < 1 || !imageScan_.results()) return;

  // The first symbol with non-empty data wins, and the others are ignored.
  const VDSymbol* hit = nullptr;
  for (const VDSymbol& symbol : *imageScan_.results()) {
    if (!symbol.data().empty()) {
      hit = &symbol;
      break;
    }
  }
  if (!hit) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    productStr_ = hit->data();
    bitStream_ = hit->bitStream();
    // The bytes actually delivered: the module matrix of a camera QR code only.
    bitStreamLength_ = bitStream_.size();
    // Two-D symbols become 1024 for the data matrix subtype and 512 otherwise; other symbols keep
    // their subtype.
    scanResultType_ = hit->type() == VD_TYPE_TWO_D ? (hit->subType() == VD_SUBTYPE_DATA_MATRIX ? 1024 : 512)
                                                   : hit->subType();
  }
  owner->setProductString(hit->data(), hit->bitStream(), hit->bitStream().size());
  if (hit->type() == VD_TYPE_TWO_D) {
    owner->setStateViewEnable(false);
    FKGlobalFunction::stepwatch("dbarcode_times");
  } else {
    FKGlobalFunction::stepwatch("barcode_times");
  }
  const platform::Rect b = hit->bounds();
  owner->pauseScan();
  owner->playSound();

  // The box in the owner's view.
  const double s = wv / z;
  platform::Rect box;
  if (landscape == 0) {
    box = {{(cw - (b.origin.y + b.size.height) - (cw - z) / 2) * s, (b.origin.x - (ch - hv / s) / 2) * s},
           {b.size.height * s, b.size.width * s}};
  } else {
    const double a = landscape == 4 ? cw - b.origin.x - b.size.width : b.origin.x;
    const double c = landscape == 4 ? ch - b.origin.y - b.size.height : b.origin.y;
    box = {{(a - (cw - hv / s) / 2) * s, (c - (ch - z) / 2) * s}, {b.size.width * s, b.size.height * s}};
  }
  const std::string boxString = platform::toString(box);
  // On the main thread the box is shown directly. Otherwise the update is posted with a weak
  // owner, and this thread waits at most kUpdateWait.
  if (platform::isMainThread()) {
    owner->updataUI(boxString);
  } else {
    auto done = std::make_shared<platform::Semaphore>();
    platform::MainLoop::shared().post([weakOwner = std::weak_ptr<ferrikViewController>(owner), boxString, done] {
      if (auto o = weakOwner.lock()) o->updataUI(boxString);
      done->signal();
    });
    // Dropping the strong reference before waiting lets the screen be released while the capture
    // queue blocks.
    owner.reset();  // the main thread may let the screen go meanwhile
    done->wait(kUpdateWait);
  }
  // Bound weakly, so gotoResult runs only if the plugin still exists when the main loop gets to
  // it.
  platform::MainLoop::shared().post(platform::bindWeak(platform::weakFrom(this), &BarcodeQRPlugin::gotoResult));
}

// The owner is taken before mu_ is locked. For two-D results the QR type is 0 for a whitelisted
// URL, 1 for any other URL and 2 for non-URL text.
FKResultDict BarcodeQRPlugin::resultDict(bool inquiry) const {
  auto owner = this->owner();
  std::lock_guard<std::mutex> lock(mu_);
  FKResultDict result;
  result.add(kFK_ResultType, scanResultType_);
  result.add(kFK_ResultString, productStr_);
  if (scanResultType_ == 512 || scanResultType_ == 1024) {
    if (!bitStream_.empty()) result.add(kFK_ResultBitStream, bitStream_);
    result.add(kFK_ResultBitStreamLength, static_cast<unsigned long long>(bitStreamLength_));
    const bool whiteListed = owner && owner->checkWhiteList(productStr_);
    result.add(kFK_ResultQRCodeType, FKGlobalFunction::isURLString(productStr_) ? (whiteListed ? 0 : 1) : 2);
    if (inquiry) result.add(kFK_ResultQRApproachOfAchieving, 0);
  }
  return result;
}

// An inquiry answer of 2 stops here, and 1 disables the state view and stops. Any other answer, or
// none, goes on to ferrikResult.
void BarcodeQRPlugin::gotoResult() {
  auto owner = this->owner();
  if (!owner) return;
  owner->hideAllProgressHUDs();
  if (auto d = owner->delegate()) {
    if (auto answer = d->inquiryResult(resultDict(true))) {
      if (*answer == 2) return;
      if (*answer == 1) {
        owner->setStateViewEnable(false);
        return;
      }
    }
  }
  ferrikResult(nullptr);
}

// Reached from gotoResult with no notification, or from the inquiry notification. A notification
// whose number is 1 only hides the loading view.
void BarcodeQRPlugin::ferrikResult(const platform::Notification* notification) {
  auto owner = this->owner();
  if (!isCurrent(owner)) return;
  if (notification) {
    owner->hideLoadingView();
    if (notification->userInfo.isNumber() && notification->userInfo.intValue() == 1) return;
  }
  // Without a network the result is dropped and scanning resumes.
  if (owner->checkIfHasNetwork()) {
    const int type = scanResultType();
    if (type == 512 || type == 1024) {
      std::string text;
      {
        std::lock_guard<std::mutex> lock(mu_);
        text = productStr_;
      }
      FKGlobalFunction::stepwatch("ferriksdk_qr_content", platform::Dict{{"qr_content", text}});
    }
    didFind();
  } else {
    owner->hideLoadingView();
    owner->resumeScan();
  }
}

// The state view stays disabled while the delegate handles the result. If the delegate declines,
// or there is no delegate, the config error is shown.
void BarcodeQRPlugin::didFind() {
  auto owner = this->owner();
  if (!owner) return;
  auto d = owner->delegate();
  if (d) {
    owner->setStateViewEnable(false);
    if (d->didFind(resultDict(false))) return;
    owner->setStateViewEnable(true);
  }
  owner->showErrorMsg(kFKConfigError);
}

// The accessors take mu_ because the capture queue writes these fields.
int BarcodeQRPlugin::scanResultType() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scanResultType_;
}

std::uint64_t BarcodeQRPlugin::bitStreamLength() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bitStreamLength_;
}
