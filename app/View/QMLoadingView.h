// QMLoadingView: the full-screen loading state of a screen: on a white
// ground, a clear panel of 320 by 80 points (`containerView`) holding the
// product's spinner (`indicator`, centred at the panel's top, started at
// once) and a text (`textLabel`, the bottom 20 points, centred, 0x333333,
// system font 12). On every layout pass the panel's centre is the loading
// view's own centre (as placed in its parent) moved up by 20 points; users give
// the view its parent's bounds.
//
// QMEmptyView: the empty state of a screen, loaded from the nib "QMEmptyView"
// (its first object), with the outlets `infoLabel` and `imageView` (weak).
//
// Threads: main thread only. Ownership: the views own their subviews.
// Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class PXActivityIndicatorView;

class QMLoadingView : public platform::View {
 public:
  explicit QMLoadingView(const platform::Rect& frame = {});

  // A new loading view of zero frame showing `info`.
  static std::shared_ptr<QMLoadingView> getInstanceWithInfo(const std::string& info);
  // getInstanceWithInfo with "请稍后...".
  static std::shared_ptr<QMLoadingView> getInstance();

  // Takes the spinner off and forgets it, then shows `info`.
  void showOnlyInfo(const std::string& info);

  const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
  const std::shared_ptr<PXActivityIndicatorView>& indicator() const { return indicator_; }
  const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }

  void layoutSubviews() override;

 private:
  void initialize();

  std::shared_ptr<platform::View> containerView_;
  std::shared_ptr<PXActivityIndicatorView> indicator_;
  std::shared_ptr<platform::Label> textLabel_;
};

inline constexpr const char* kQMEmptyViewNibName = "QMEmptyView";

class QMEmptyView : public platform::View {
 public:
  explicit QMEmptyView(const platform::Rect& frame = {});

  // Loads the view from its nib; the info label's text colour becomes
  // "#666666" and, when `info` is given, its text.
  static std::shared_ptr<QMEmptyView> getInstanceWithInfo(const std::optional<std::string>& info);

  platform::Label* infoLabel() const { return infoLabel_.lock().get(); }
  platform::ImageView* imageView() const { return imageView_.lock().get(); }
  void setOutlets(const std::shared_ptr<platform::Label>& infoLabel,
                  const std::shared_ptr<platform::ImageView>& imageView);

 private:
  std::weak_ptr<platform::Label> infoLabel_;
  std::weak_ptr<platform::ImageView> imageView_;
};
