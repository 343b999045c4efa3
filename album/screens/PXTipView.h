// The album kit's tips.
//
// PXTipView: a speech bubble holding a text of at most two lines whose arrow
// points at a spot. The text is measured in the system font of 10 points,
// word-wrapped within 92 points; the bubble is 26 points wider and 29 higher
// than the measured text (the whole text, also when the label cuts it to two
// lines). By `PXTipPosition` (the quarter of the window the spot lies in):
// TopRight takes the bubble "icon_tip_top_right" (caps 10, 10, 10, 40), the
// label at (13, 16), the arrow 24 points left of the right edge and 5 below
// the top; BottomLeft and BottomRight take "icon_tip_bottom_left" (caps 10,
// 40, 10, 10), the label at (13, 13), the arrow 24 points right of the left
// edge and 5 above the bottom. TopLeft has no bubble: it is sized for the
// text and centred on its spot, with no image and an empty label frame, so
// nothing shows. `setArrowPoint` moves the tip so that its centre is the
// point plus `centerOffsetToArrowPoint`.
//
// PXGuideTipView: a clear overlay over the whole key window, tagged
// kPXGuideTipViewTag, showing one tip; a touch that ends on it dismisses it
// (fade to alpha 0 in 0.2 s, then removed). `defaultInstance` (also
// `guideTipView`) answers the overlay in the key window, else a new one of the
// window's bounds, not yet added. `showInPoint` replaces the tip shown before,
// adds the overlay to the key window on top and points a new tip, its
// position chosen against the window's centre, at the point.
//
// PXBaseViewController: a plain screen that keeps the block observers it
// registers (`registerObserverWithBlock`, delivered on the main queue; the
// list exists from `viewDidLoad`) and removes them in `unregisterObservers`
// and when it goes.
//
// Threads: main thread only. Ownership: a tip owns its image view and label;
// the overlay owns its tip; the screen owns its observations.
// Failure: without a key window `defaultInstance` answers an overlay of zero
// frame and `showInPoint` shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

enum class PXTipPosition : std::uint32_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

inline constexpr std::int64_t kPXGuideTipViewTag = 7829367;
inline constexpr double kPXTipMaxTextWidth = 92;
inline constexpr double kPXTipExtraWidth = 26;
inline constexpr double kPXTipExtraHeight = 29;
inline constexpr double kPXTipFontSize = 10;
inline constexpr double kPXGuideTipFadeDuration = 0.2;

class PXTipView : public platform::View {
 public:
  PXTipView(PXTipPosition position, const std::string& tip);

  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<platform::Label>& label() const { return label_; }
  PXTipPosition tipPosition() const { return tipPosition_; }
  platform::Point arrowPoint() const { return arrowPoint_; }
  void setArrowPoint(platform::Point point);
  platform::Size centerOffsetToArrowPoint() const { return centerOffset_; }

 private:
  PXTipPosition tipPosition_;
  platform::Point arrowPoint_;
  platform::Size centerOffset_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Label> label_;
};

class PXGuideTipView : public platform::View {
 public:
  explicit PXGuideTipView(const platform::Rect& frame);

  static std::shared_ptr<PXGuideTipView> defaultInstance();
  static std::shared_ptr<PXGuideTipView> guideTipView() { return defaultInstance(); }

  // The point is in the key window's coordinates.
  void showInPoint(platform::Point point, const std::string& tip);
  void dismiss();
  const std::shared_ptr<PXTipView>& tipView() const { return tipView_; }

  void touchesEnded(const platform::TouchList& touches, const platform::Event* event) override;

 private:
  std::shared_ptr<PXTipView> tipView_;
};

class PXBaseViewController : public platform::ViewController {
 public:
  ~PXBaseViewController() override;
  void viewDidLoad() override;
  void registerObserverWithBlock(std::function<void(const platform::Notification&)> block, const std::string& name);
  void unregisterObservers();
  std::size_t observerCount() const { return observers_.size(); }

 private:
  std::vector<platform::Observation> observers_;
};
