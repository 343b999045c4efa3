/*
 * Implements an overlay view that fills its host and centres a panel holding one mode view above
 * two labels. The mode, text and custom-view setters go through updateContent. It swaps the mode's
 * view into the panel, starts or stops the indicator and hides empty labels. Each setter except
 * setProgress then asks for layout, so layoutSubviews sizes and centres the panel from what is
 * shown. show and the hide paths share generation_, which show and each immediate hide bump, so a
 * delayed hide or a fade's end belonging to an earlier show does nothing. didHide is where every
 * hide finishes: it hides the view, leaves the host when asked and runs the completion.
 */
#include "platform/ui/progress_overlay.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"

namespace platform {

namespace {

constexpr double kProgressBarWidth = 120;
constexpr double kContentSpacing = 4;

// Gives the dump's mode word; "?" appears only for a value outside the four enumerators.
const char* modeName(ProgressOverlayMode mode) {
  switch (mode) {
    case ProgressOverlayMode::Indeterminate: return "indeterminate";
    case ProgressOverlayMode::Determinate: return "determinate";
    case ProgressOverlayMode::CustomView: return "custom-view";
    case ProgressOverlayMode::Text: return "text-only";
  }
  return "?";
}

}  // namespace

ProgressOverlay::ProgressOverlay(const Rect& frame) : View(frame) {
  setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // The panel is the only direct child. The mode views are made here but placed in the panel only
  // by updateContent, while the two labels stay in it always.
  panel_ = std::make_shared<View>();
  addSubview(panel_);
  indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  bar_ = std::make_shared<ProgressView>(ProgressViewStyle::Default);
  label_ = std::make_shared<Label>();
  details_ = std::make_shared<Label>();
  details_->setFont(Font::boldSystemFontOfSize(12));
  label_->setFont(Font::boldSystemFontOfSize(16));
  panel_->addSubview(label_);
  panel_->addSubview(details_);
  // Hidden until show(). updateContent then places the indicator for the default indeterminate
  // mode.
  setHidden(true);
  updateContent();
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showOverlayAddedTo(View& view, bool animated) {
  assertOnMain();
  // Sized to the host's bounds and added on top, so it is the last of the host's subviews and the
  // one hideOverlayForView picks first.
  auto overlay = std::make_shared<ProgressOverlay>(view.bounds());
  view.addSubview(overlay);
  overlay->show(animated);
  return overlay;
}

std::vector<std::shared_ptr<ProgressOverlay>> ProgressOverlay::allOverlaysForView(const View& view) {
  std::vector<std::shared_ptr<ProgressOverlay>> out;
  for (const auto& sub : view.subviews()) {
    // Only direct subviews are checked, in subview order, so the last entry is the front-most.
    if (auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(sub)) out.push_back(std::move(overlay));
  }
  return out;
}

bool ProgressOverlay::hideOverlayForView(View& view, bool animated) {
  assertOnMain();
  auto all = allOverlaysForView(view);
  if (all.empty()) return false;
  // Set before hiding, so the host drops the overlay once it is hidden, whether at once or after
  // the fade.
  all.back()->setRemoveFromSuperViewOnHide(true);
  all.back()->hide(animated);
  return true;
}

std::size_t ProgressOverlay::hideAllOverlaysForView(View& view, bool animated) {
  assertOnMain();
  auto all = allOverlaysForView(view);
  for (const auto& overlay : all) {
    overlay->setRemoveFromSuperViewOnHide(true);
    overlay->hide(animated);
  }
  // Counts every overlay found, whether it was showing or not.
  return all.size();
}

void ProgressOverlay::setMode(ProgressOverlayMode mode) {
  mode_ = mode;
  updateContent();
}
void ProgressOverlay::setLabelText(std::string text) {
  labelText_ = std::move(text);
  updateContent();
}
void ProgressOverlay::setDetailsLabelText(std::string text) {
  detailsText_ = std::move(text);
  updateContent();
}
void ProgressOverlay::setMargin(double margin) {
  margin_ = margin;
  setNeedsLayout();
}
void ProgressOverlay::setYOffset(double offset) {
  yOffset_ = offset;
  setNeedsLayout();
}
void ProgressOverlay::setProgress(double progress) {
  // Out-of-range values are pinned: 1.5 becomes 1 and −0.2 becomes 0. The bar gets the value even
  // while another mode is showing, so it is current when the mode changes.
  progress_ = std::clamp(progress, 0.0, 1.0);
  bar_->setProgress(progress_);
}
void ProgressOverlay::setCustomView(std::shared_ptr<View> view) {
  // The old custom view is taken out only if the panel holds it. updateContent then adds the new
  // one if the mode is custom view.
  if (customView_ && customView_->superview() == panel_.get()) customView_->removeFromSuperview();
  customView_ = std::move(view);
  updateContent();
}

Rect ProgressOverlay::panelFrame() const { return panel_->frame(); }

// Puts the mode's view in the panel and the texts in the labels.
void ProgressOverlay::updateContent() {
  assertOnMain();
  std::shared_ptr<View> wanted;
  switch (mode_) {
    case ProgressOverlayMode::Indeterminate: wanted = indicator_; break;
    case ProgressOverlayMode::Determinate: wanted = bar_; break;
    case ProgressOverlayMode::CustomView: wanted = customView_; break;
    case ProgressOverlayMode::Text: break;
  }
  // Every mode view that the panel holds but the mode does not want leaves it, so at most one is
  // shown. In text mode, or in custom view mode with no custom view, none remains.
  for (const std::shared_ptr<View>& v : {std::shared_ptr<View>(indicator_), std::shared_ptr<View>(bar_), customView_}) {
    if (v && v != wanted && v->superview() == panel_.get()) v->removeFromSuperview();
  }
  // Not re-added when already there, so its position among the panel's subviews stays the same.
  if (wanted && wanted->superview() != panel_.get()) panel_->addSubview(wanted);
  if (mode_ == ProgressOverlayMode::Indeterminate) {
    indicator_->startAnimating();
  } else {
    indicator_->stopAnimating();
  }
  label_->setText(labelText_);
  // An empty text hides its label, and layoutSubviews also gives that label no room.
  label_->setHidden(labelText_.empty());
  details_->setText(detailsText_);
  details_->setHidden(detailsText_.empty());
  setNeedsLayout();
}

void ProgressOverlay::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  std::shared_ptr<View> top;
  Size topSize{0, 0};
  if (mode_ == ProgressOverlayMode::Indeterminate) {
    top = indicator_;
    topSize = indicator_->sizeThatFits({0, 0});
  } else if (mode_ == ProgressOverlayMode::Determinate) {
    top = bar_;
    // The bar is given a fixed width of 120 and only its own fitting height.
    topSize = Size{kProgressBarWidth, bar_->sizeThatFits({0, 0}).height};
  } else if (mode_ == ProgressOverlayMode::CustomView && customView_) {
    top = customView_;
    topSize = customView_->bounds().size;
  }
  // Labels are measured within the overlay's width less four margins, which is 80 at the default
  // margin of 20, and never less than 0.
  const Size room{std::max(0.0, b.size.width - 4 * margin_), b.size.height};
  const Size labelSize = labelText_.empty() ? Size{0, 0} : label_->sizeThatFits(room);
  const Size detailsSize = detailsText_.empty() ? Size{0, 0} : details_->sizeThatFits(room);
  std::vector<double> heights;
  for (const Size& s : {topSize, labelSize, detailsSize}) {
    if (s.height > 0) heights.push_back(s.height);
  }
  double contentHeight = 0;
  for (double h : heights) contentHeight += h;
  // Spacing goes only between shown items. In text mode, a label 20 high and details 15 high give
  // 20 + 4 + 15 = 39, which with margins makes a panel 79 high.
  if (heights.size() > 1) contentHeight += kContentSpacing * static_cast<double>(heights.size() - 1);
  const double contentWidth = std::max({topSize.width, labelSize.width, detailsSize.width});
  const Size panel{contentWidth + 2 * margin_, contentHeight + 2 * margin_};
  // Centred, then moved by yOffset: a 79-high panel in a 480-high overlay starts at y 200.5 before
  // the offset.
  panel_->setFrame(Rect::make((b.size.width - panel.width) / 2, (b.size.height - panel.height) / 2 + yOffset_,
                              panel.width, panel.height));
  double y = margin_;
  // Stacks items down from the top margin, each centred across the panel. Zero-height items are
  // skipped, so they leave no gap.
  const auto place = [&](View& v, Size s) {
    if (s.height <= 0) return;
    v.setFrame(Rect::make((panel.width - s.width) / 2, y, s.width, s.height));
    y += s.height + kContentSpacing;
  };
  if (top) place(*top, topSize);
  place(*label_, labelSize);
  place(*details_, detailsSize);
}

void ProgressOverlay::dumpFacts(std::vector<std::string>& facts) const {
  facts.push_back(std::string("mode=") + modeName(mode_));
  // Progress is written only in the determinate mode, where the bar shows it.
  if (mode_ == ProgressOverlayMode::Determinate) facts.push_back("progress=" + formatNumber(progress_));
}

void ProgressOverlay::show(bool animated) {
  assertOnMain();
  // Bumping the generation voids any pending delayed hide and any running fade-out, since their
  // ends check it.
  ++generation_;
  showing_ = true;
  setHidden(false);
  // Refits to the host's current bounds each time it is shown, as these can differ from when the
  // overlay was added.
  if (superview()) setFrame(superview()->bounds());
  if (animated) {
    // Starting from 0 makes the fade-in begin from invisible even though didHide leaves alpha at
    // 1.
    setAlpha(0);
    View::animateWithDuration(kProgressOverlayAnimationDuration, [this] { setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

void ProgressOverlay::hide(bool animated) {
  assertOnMain();
  // The new generation is passed along, so hideNow's check passes for this call while earlier
  // delayed hides are voided.
  hideNow(animated, ++generation_);
}

void ProgressOverlay::hide(bool animated, double afterDelay) {
  assertOnMain();
  // Captures the current generation without bumping it. Any show or hide before the delay ends
  // changes generation_, and hideNow then returns early.
  DispatchQueue::main().after(afterDelay, bindWeak(weakFrom(this), &ProgressOverlay::hideNow, animated, generation_));
}

void ProgressOverlay::hideNow(bool animated, std::uint64_t generation) {
  // A stale generation, or an overlay already hidden, ends here, so hiding twice runs the
  // completion once.
  if (generation != generation_ || !showing_) return;
  // Cleared before the fade, so isShowing is false while alpha is still going to 0.
  showing_ = false;
  if (!animated) {
    didHide();
    return;
  }
  View::animateWithDuration(kProgressOverlayAnimationDuration, [this] { setAlpha(0); },
                             bindWeak(weakFrom(this), &ProgressOverlay::hideAnimationEnded, generation));
}

void ProgressOverlay::hideAnimationEnded(std::uint64_t generation, bool) {
  // The finished flag is ignored. Only a show or hide during the fade, which changes the
  // generation, keeps this end from hiding.
  if (generation == generation_) didHide();
}

void ProgressOverlay::didHide() {
  // Holds a reference so that removing the overlay from its host, possibly its last owner, cannot
  // destroy it before the completion runs.
  auto keep = shared_from_this();
  setHidden(true);
  setAlpha(1);
  if (removeOnHide_) removeFromSuperview();
  // The completion runs after the removal, once for each hide that gets this far.
  if (completion_) completion_();
}

}  // namespace platform
