// BarcodeQRPlugin: the scan screen's frame plug-in for barcodes (registered
// under 1791 while the scan type has any of 0x6ff). For every frame, on the
// capture queue, it wraps the luma plane and the scan window as the region of
// interest, has the barcode library read it (VDImageScanner.h), and on a hit
// pauses scanning, plays the scan sound, moves the scan window onto the
// code's box (on the main thread, the capture queue waiting) and queues the
// hand-back to the host on the main thread (`gotoResult`: every progress
// HUD on the screen's view hidden, the inquiry, then `ferrikResult`, then
// `didFind`).
//
// The region of interest is the square of Z camera pixels (the zoom) centred
// across the frame and moved 40 screen points' worth toward the frame's
// start; it comes from the screen's camera size, which may not be the
// frame's, so it is clipped to the plane just read, and a frame where
// nothing of it is left is skipped without a decode.
//
// Result type: 512 QR, 1024 DataMatrix, else the one-dimensional sub-type.
// The bit-stream length is the number of bytes delivered (the QR module
// matrix of a camera frame; 0 for DataMatrix and one-dimensional codes).
//
// "FerrikInquiryResultNotification": a host takes a stopped hand-back up
// again by posting it; its userInfo is a number (1: handled, stop) or null
// (go on), and it acts only while the plug-in's owner is the current screen.
//
// Threads: `onProcess` on the capture queue; `gotoResult`, `ferrikResult` and
// `didFind` on the main thread (or the thread that posts the notification).
// The hit is kept under a lock between the two. Ownership: the owner holds
// the plug-in; the plug-in holds its owner weakly and its scanner itself.
// Failure: no pixel buffer, a failed lock, nothing decoded or a text no
// encoding reads: the frame is skipped; nothing throws. The wait for the main
// thread's `updataUI` is bounded (5 s).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/notification_center.h"
#include "scan/kit/VDImageScanner.h"
#include "scan/kit/ferrikViewController.h"

class BarcodeQRPlugin : public FKPlugIn, public std::enable_shared_from_this<BarcodeQRPlugin> {
 public:
  BarcodeQRPlugin();
  ~BarcodeQRPlugin() override;

  void onProcess(const FKFrameInfo& info);
  void gotoResult();
  void ferrikResult(const platform::Notification* notification);
  void didFind();

  // The region of interest for a frame (before clipping), from the screen's
  // camera width Cw, height Ch, zoom Z and view width Wv.
  static VDarRect regionOfInterest(double cw, double ch, double z, double wv, bool padLandscape);
  // `roi` clipped to a plane of width x height; nothing when none is left.
  static std::optional<VDarRect> clipToPlane(const VDarRect& roi, int width, int height);

  int scanResultType() const;
  std::uint64_t bitStreamLength() const;

 private:
  FKResultDict resultDict(bool inquiry) const;

  VDImageScanner imageScan_;
  mutable std::mutex mu_;
  std::string productStr_;
  platform::Bytes bitStream_;
  std::uint64_t bitStreamLength_ = 0;
  int scanResultType_ = -1;
  platform::Observation inquiryObserver_;
};
