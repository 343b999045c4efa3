/*
 * Builds the album screens' two full-screen covers in code, the first-sync progress cover and the
 * photo-permission guide, and registers the builders as nibs so the classes' factories load them
 * by name. Each builder lays out fixed frames on a 320 by 568 view and adds a menu button whose
 * action holds the view weakly and opens the drawer's side menu. The progress cover is styled by
 * awakeFromNib inside its builder; the guide is styled by initialize after its factory loads it.
 */
#include "album/screens/PXSyncProgressView.h"

#include <cmath>

#include "album/screens/PXAlbumKitResources.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/core/check.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/view_controller.h"

using namespace platform;

namespace {

// Centred, as many lines as the text needs, and as wide as its superview allows when that resizes.
std::shared_ptr<Label> coverLabel(const Rect& frame, double size, const std::string& text) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::systemFontOfSize(size));
  label->setTextAlignment(TextAlignment::Center);
  label->setNumberOfLines(0);
  label->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  label->setText(text);
  return label;
}

// A 44 by 44 button at (0, 20) that runs `action` on touch-up inside.
std::shared_ptr<Button> coverMenuButton(std::function<void()> action) {
  auto button = std::make_shared<Button>(Rect::make(0, 20, 44, 44));
  button->setImage(imageNamed("icon_cover_menu"), kControlStateNormal);
  button->addTarget(ControlAction{"onClickedMenuButton:", std::move(action)}, kControlEventTouchUpInside);
  return button;
}

// The first-sync cover, 320 by 568: the menu button at the top left, the
// spinning picture, the title, the bar and the detail text in the middle.
std::vector<std::shared_ptr<Responder>> syncProgressNib(Responder*) {
  auto cover = std::make_shared<PXSyncProgressView>(Rect::make(0, 0, 320, 568));
  cover->setBackgroundColor(Color::whiteColor());
  auto image = std::make_shared<ImageView>(Rect::make(120, 170, 80, 80));
  image->setImage(imageNamed("icon_sync_progress"));
  image->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  auto title = coverLabel(Rect::make(20, 270, 280, 24), 16, "首次使用，正在为你整理照片");
  auto bar = std::make_shared<ProgressView>(Rect::make(40, 310, 240, 2));
  bar->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto detail = coverLabel(Rect::make(20, 322, 280, 20), 13, "");
  // Weak because the button's action lives under the cover it calls; a strong capture would keep
  // the cover alive through its own subview.
  std::weak_ptr<PXSyncProgressView> weak = cover;
  auto menu = coverMenuButton([weak] {
    if (auto self = weak.lock()) self->onClickedMenuButton();
  });
  // The menu is added last, so it sits above the other views.
  for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{image, title, bar, detail, menu})
    cover->addSubview(view);
  // The outlets must be set before awakeFromNib, which styles them.
  cover->imageView = image;
  cover->textLabel = title;
  cover->detailTextLabel = detail;
  cover->progressView = bar;
  cover->menuBtn = menu;
  // A code-built nib gets no awake call of its own; this also sets progress 0, so the detail reads
  // "正在整理照片 0%".
  cover->awakeFromNib();
  return {cover};
}

// The permission guide, 320 by 568: the menu button, the picture, the title
// and the three steps.
std::vector<std::shared_ptr<Responder>> authorityGuideNib(Responder*) {
  auto guide = std::make_shared<PXAuthorityGuideView>(Rect::make(0, 0, 320, 568));
  auto image = std::make_shared<ImageView>(Rect::make(60, 90, 200, 120));
  image->setImage(imageNamed("icon_authority_guide"));
  image->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  // The labels go straight into the guide's fields and are coloured later by initialize.
  guide->titleLabel = coverLabel(Rect::make(20, 230, 280, 24), 16, "请允许Plimbo访问你的照片");
  guide->firstStepLabel = coverLabel(Rect::make(20, 270, 280, 20), 13, "1. 打开手机的“设置”");
  guide->secondStepLabel = coverLabel(Rect::make(20, 296, 280, 20), 13, "2. 选择“隐私”中的“照片”");
  guide->thirdStepLabel = coverLabel(Rect::make(20, 322, 280, 20), 13, "3. 打开Plimbo的开关");
  std::weak_ptr<PXAuthorityGuideView> weak = guide;
  auto menu = coverMenuButton([weak] {
    if (auto self = weak.lock()) self->onClickedMenuButton();
  });
  for (const std::shared_ptr<View>& view : std::initializer_list<std::shared_ptr<View>>{
           image, guide->titleLabel, guide->firstStepLabel, guide->secondStepLabel, guide->thirdStepLabel, menu})
    guide->addSubview(view);
  return {guide};
}

}  // namespace

void QMRegisterAlbumCoverNibs() {
  // Resources are registered before the builders that use their images.
  registerAlbumScreensResources();
  Nib::registerNib(kPXSyncProgressViewNibName, syncProgressNib);
  Nib::registerNib(kPXAuthorityGuideViewNibName, authorityGuideNib);
}

void PXOpenSideMenu() {
  auto shell = QMApplicationShell::shared();
  // Nothing opens when there is no shell or its drawer is not a VelourViewController.
  auto root = shell ? std::dynamic_pointer_cast<VelourViewController>(shell->drawerController()) : nullptr;
  if (root) root->presentMenuViewController();
}

PXSyncProgressView::PXSyncProgressView(const Rect& frame) { setFrame(frame); }

std::shared_ptr<PXSyncProgressView> PXSyncProgressView::instanceFromXib() {
  const auto views = Nib::loadNibNamed(kPXSyncProgressViewNibName, nullptr);
  // An empty load fails the check and yields null; a view of another type also yields null through
  // the cast.
  if (views.empty()) {
    checkFailed("views.count > 0");
    return nullptr;
  }
  return std::dynamic_pointer_cast<PXSyncProgressView>(views.front());
}

void PXSyncProgressView::awakeFromNib() {
  progressView->setTrackTintColor(Color::whiteColor());
  progressView->setProgressTintColor(colorWithHexValue(0x00ACFF));
  // Doubling the height makes the 2-point bar draw 4 points tall, and the radius of 2 with masking
  // rounds its ends.
  progressView->setTransform(AffineTransform::scale(1, 2));
  progressView->layer().setCornerRadius(2);
  progressView->layer().setMasksToBounds(true);
  textLabel->setTextColor(colorWithHexValue(0x666666));
  detailTextLabel->setTextColor(colorWithHexValue(0x666666));
  qm_rotate(*imageView);
  setProgress(0);
}

void PXSyncProgressView::setProgress(float progress) {
  progress_ = progress;
  // Truncated to a whole percent, e.g. 0.456 gives "正在整理照片 45%".
  detailTextLabel->setText(stringWithFormat("正在整理照片 %d%%", static_cast<int>(progress * 100)));
  progressView->setProgress(progress, true);
}

void PXSyncProgressView::dismiss() {
  std::weak_ptr<View> weak = shared_from_this();
  // Fades to transparent, then leaves its superview; a view released meanwhile is skipped by both
  // blocks.
  View::animateWithDuration(
      kPXCoverDismissDuration, [weak] { if (auto self = weak.lock()) self->setAlpha(0); },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

void PXSyncProgressView::onClickedMenuButton() { PXOpenSideMenu(); }

PXAuthorityGuideView::PXAuthorityGuideView(const Rect& frame) { setFrame(frame); }

std::shared_ptr<PXAuthorityGuideView> PXAuthorityGuideView::authorityGuideView() {
  const auto views = Nib::loadNibNamed(kPXAuthorityGuideViewNibName, nullptr);
  // Takes the last loaded view, the guide itself; initialize runs only when that view really is a
  // guide.
  auto guide = views.empty() ? nullptr : std::dynamic_pointer_cast<PXAuthorityGuideView>(views.back());
  if (guide) guide->initialize();
  return guide;
}

void PXAuthorityGuideView::initialize() {
  setBackgroundColor(colorWithHexValue(0xF2EFEC));
  // Labels that are not set are skipped.
  for (const auto& label : {titleLabel, firstStepLabel, secondStepLabel, thirdStepLabel})
    if (label) label->setTextColor(colorWithHexValue(0x666666));
}

void PXAuthorityGuideView::onClickedMenuButton() { PXOpenSideMenu(); }
