/*
 * Builds the backup-guide views in code and gives the photo wall, the backup guide and the
 * permission notice their runtime behaviour. Four nib builders assemble the after-login panel, the
 * backup guide, the permission notice and the take-photo guide; each hands its view the outlets
 * and returns it as the only top-level object, and QMRegisterGuideNibs binds them to their nib
 * names. The photo wall keeps two lazily made carrier image views behind its other subviews. It
 * restarts a linear slide from each animation's completion for as long as animating_ stays set.
 * The backup guide and the notice place their subviews in layoutSubviews, guarded so that repeated
 * passes neither compound a shift nor ask for more layout.
 */
#include "app/View/QMBackupGuideViews.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/View/QMAfterLoginGuideView.h"
#include "app/View/ViewUtil.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/view_animation.h"

using namespace platform;

namespace {

// The idiom is asked anew on every call rather than cached.
bool isPad() { return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

// Shared by every guide label: centred, wrapping over as many lines as the text needs, and
// stretching with its parent's width. The text may be empty, as it is for the notice's label,
// whose text is filled in at layout.
std::shared_ptr<Label> label(const Rect& frame, const std::string& text, double size) {
  auto made = std::make_shared<Label>(frame);
  made->setText(text);
  made->setFont(Font::systemFontOfSize(size));
  made->setTextAlignment(TextAlignment::Center);
  made->setNumberOfLines(0);
  made->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  return made;
}

// The after-login panel, 320 x 568: the title placed by its top constraint,
// the picture, two lines of text and the two buttons at the bottom.
std::vector<std::shared_ptr<Responder>> afterLoginGuideNib(Responder*) {
  auto view = std::make_shared<QMAfterLoginGuideView>(Rect{0, 0, 320, 568});
  view->setBackgroundColor(Color::whiteColor());
  QMAfterLoginGuideView::Outlets o;
  o.titleLabel = label(Rect{20, 60, 280, 30}, "开启照片自动备份", 20);
  // Turned off so that the visual-format constraint below, not the frame's y of 60, decides where
  // the title sits.
  o.titleLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
  o.imageView = std::make_shared<ImageView>(Rect{60, 110, 200, 200});
  o.imageView->setImage(imageNamed("guide_backup"));
  o.imageView->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  o.textLabel = label(Rect{20, 330, 280, 22}, "连接 Wi-Fi 时自动备份手机里的照片", 15);
  o.detailTextLabel = label(Rect{20, 356, 280, 40}, "照片备份后可在任何设备上查看", 13);
  o.confirmButton = std::make_shared<Button>(Rect{20, 440, 280, 44});
  o.confirmButton->setTitle(std::string("开启自动备份"), kControlStateNormal);
  o.cancelButton = std::make_shared<Button>(Rect{20, 496, 280, 44});
  o.cancelButton->setTitle(std::string("暂不开启"), kControlStateNormal);
  // Both buttons keep their distance to the bottom as the panel grows taller, and stretch with its
  // width.
  for (const auto& button : {o.confirmButton, o.cancelButton})
    button->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  for (const std::shared_ptr<View>& sub : std::initializer_list<std::shared_ptr<View>>{
           o.titleLabel, o.imageView, o.textLabel, o.detailTextLabel, o.confirmButton, o.cancelButton})
    view->addSubview(sub);
  // Only the title's vertical position is constrained. The first constraint the format yields, the
  // title's top space to the superview, is kept as titleLabelTopConstraint.
  auto top = LayoutConstraint::constraintsWithVisualFormat("V:|-60-[titleLabel]", {}, {}, {{"titleLabel", o.titleLabel}});
  view->addConstraints(top);
  o.titleLabelTopConstraint = top.front();
  // The outlets move into the view only after every subview and the constraint are in place.
  view->setOutlets(std::move(o));
  return {view};
}

std::vector<std::shared_ptr<Responder>> backupGuideNib(Responder*) {
  auto view = std::make_shared<QMBackupGuideView>(Rect{0, 0, 320, 568});
  QMBackupGuideView::Outlets o;
  o.imageview = std::make_shared<ImageView>(Rect{60, 100, 200, 200});
  o.imageview->setImage(imageNamed("guide_backup"));
  o.title = label(Rect{20, 320, 280, 30}, "自动备份照片", 20);
  o.introView1 = label(Rect{20, 360, 280, 40}, "连接 Wi-Fi 时自动备份新拍的照片", 14);
  o.introView2 = label(Rect{20, 404, 280, 40}, "备份的照片只有您自己能看到", 14);
  o.btnOpenAutoBackup = std::make_shared<Button>(Rect{20, 470, 280, 44});
  o.btnOpenAutoBackup->setTitle(std::string("开启自动备份"), kControlStateNormal);
  for (const std::shared_ptr<View>& sub :
       std::initializer_list<std::shared_ptr<View>>{o.imageview, o.title, o.introView1, o.introView2, o.btnOpenAutoBackup})
    view->addSubview(sub);
  view->setOutlets(std::move(o));
  return {view};
}

// The subviews start at the origin with placeholder sizes, and layoutSubviews centres them. The
// indicator image's 280 x 180 becomes fileIndicatorSize_ in setOutlets.
std::vector<std::shared_ptr<Responder>> readPhotoErrorNib(Responder*) {
  auto view = std::make_shared<QMReadPhotoErrorView>(Rect{0, 0, 320, 568});
  auto photo = std::make_shared<ImageView>(Rect{0, 0, 120, 120});
  photo->setImage(imageNamed("photos_img_empty"));
  auto indicator = label(Rect{0, 0, 280, 20}, "", 14);
  auto indicatorImage = std::make_shared<ImageView>(Rect{0, 0, 280, 180});
  for (const std::shared_ptr<View>& sub : std::initializer_list<std::shared_ptr<View>>{photo, indicator, indicatorImage})
    view->addSubview(sub);
  view->setOutlets(photo, indicator, indicatorImage);
  return {view};
}

std::vector<std::shared_ptr<Responder>> takePhotoGuideNib(Responder*) {
  auto view = std::make_shared<QMTakePhotoGuideView>(Rect{0, 0, 320, 568});
  // The take-photo guide keeps no outlets; its one label is only added as a subview.
  view->addSubview(label(Rect{20, 260, 280, 48}, "拍摄的照片会在连接 Wi-Fi 时自动备份", 15));
  return {view};
}

}  // namespace

// Only names are bound here. Each builder runs when its nib is loaded and returns a freshly made
// view every time.
void QMRegisterGuideNibs() {
  Nib::registerNib(kQMAfterLoginGuideViewNibName, afterLoginGuideNib);
  Nib::registerNib(kQMBackupGuideViewNibName, backupGuideNib);
  Nib::registerNib(kQMReadPhotoErrorViewNibName, readPhotoErrorNib);
  Nib::registerNib(kQMTakePhotoGuideViewNibName, takePhotoGuideNib);
}

// --- the photo wall ---

QMPhotoWallView::QMPhotoWallView(const Rect& frame) : ImageView(frame) { setClipsToBounds(true); }

// A named picture wins over the image view's own image. An empty name falls back to image(), which
// may itself be null.
ImagePtr QMPhotoWallView::wallImage() const {
  if (!animationImageName_.empty()) return imageWithFileName(animationImageName_);
  return image();
}

// The carrier starts with the wall's bounds and is resized only when a picture exists: to the
// picture's own size at the origin. With wall_a@2x at 1280 x 960 pixels, the carrier becomes 640 x
// 480 points. ContentMode::Left draws the picture unscaled from the left edge.
std::shared_ptr<ImageView> QMPhotoWallView::makeCarrier() const {
  auto carrier = std::make_shared<ImageView>(bounds());
  carrier->setContentMode(ContentMode::Left);
  if (auto picture = wallImage()) {
    carrier->setImage(picture);
    carrier->setFrame(Rect{0, 0, picture->size().width, picture->size().height});
  }
  return carrier;
}

// Made on first use and kept afterwards, so the same carrier objects survive name changes. The
// member itself is returned by reference.
const std::shared_ptr<ImageView>& QMPhotoWallView::firstImageView() {
  if (!first_) first_ = makeCarrier();
  return first_;
}

const std::shared_ptr<ImageView>& QMPhotoWallView::secondImageView() {
  if (!second_) second_ = makeCarrier();
  return second_;
}

// An unchanged name returns at once, leaving the subview order untouched. Otherwise the carriers
// in this wall are taken out and the name is stored first, so that wallImage sees it. Both
// carriers, made now if needed, then get the new picture and are appended on top before being
// pushed back down.
void QMPhotoWallView::setAnimationImageName(const std::string& name) {
  if (name == animationImageName_) return;
  for (const auto& carrier : {first_, second_})
    if (carrier && carrier->superview() == this) carrier->removeFromSuperview();
  animationImageName_ = name;
  const auto picture = wallImage();
  for (const auto& carrier : {firstImageView(), secondImageView()}) {
    carrier->setImage(picture);
    addSubview(carrier);
  }
  // The carriers stay at the back.
  const auto subviews = this->subviews();
  for (const auto& sub : subviews)
    if (sub != first_ && sub != second_) bringSubviewToFront(sub.get());
}

// Frame-animation images take precedence: when any are set, the base class animates and no slide
// starts, so the carriers get no animation.
void QMPhotoWallView::startAnimating() {
  if (!animationImages().empty()) {
    ImageView::startAnimating();
    return;
  }
  // The flag must be set before the first slide, because every completion checks it to decide
  // whether to go again.
  animating_ = true;
  slide();
}

// In one pass, both carriers snap side by side, first at x 0 and second at w, then move left by w
// linearly over animationDuration. With a 640-point picture they go from (0, 640) to (-640, 0),
// and the next pass restarts from the snapped positions. Without any picture, nothing moves and no
// completion is scheduled.
void QMPhotoWallView::slide() {
  const auto picture = wallImage();
  if (!picture) return;
  const double w = picture->size().width;
  const double h = picture->size().height;
  auto first = firstImageView();
  auto second = secondImageView();
  first->setFrame(Rect{0, 0, w, h});
  second->setFrame(Rect{w, 0, w, h});
  View::animateWithDuration(
      animationDuration(), 0, kViewAnimationOptionCurveLinear,
      [first, second, w, h] {
        first->setFrame(Rect{-w, 0, w, h});
        second->setFrame(Rect{0, 0, w, h});
      },
      bindWeak(std::weak_ptr<QMPhotoWallView>(std::static_pointer_cast<QMPhotoWallView>(shared_from_this())),
               [](QMPhotoWallView& wall, bool) { wall.slideEnded(); }));
}

void QMPhotoWallView::slideEnded() {
  // A stopped wall does not start another pass.
  if (animating_) slide();
}

// Clearing animating_ is what ends the loop, since slideEnded checks it before starting a new
// pass. Animations are removed from the wall's layer and from both carriers' layers, and the base
// class stops any frame animation.
void QMPhotoWallView::stopAnimating() {
  layer().removeAllAnimations();
  animating_ = false;
  for (const auto& carrier : {first_, second_})
    if (carrier) carrier->layer().removeAllAnimations();
  ImageView::stopAnimating();
}

// True while either the slide loop or the base class's frame animation runs.
bool QMPhotoWallView::isAnimating() const { return animating_ || ImageView::isAnimating(); }

// --- the backup guide ---

void QMBackupGuideView::layoutSubviews() {
  // Base layout runs first, so the adjustments below start from the frames it leaves.
  View::layoutSubviews();
  // The 1-point caps on every side keep the edges of the button image unstretched while its middle
  // stretches.
  const EdgeInsets caps{1, 1, 1, 1};
  // The backgrounds once: setting them asks for another layout pass.
  if (const auto& button = outlets_.btnOpenAutoBackup; button && !buttonStyled_) {
    buttonStyled_ = true;
    button->setBackgroundImage(ViewUtil::resizeableImage(imageNamed("btn_02_blue_normal"), caps), kControlStateNormal);
    button->setBackgroundImage(ViewUtil::resizeableImage(imageNamed("btn_02_blue_pressed"), caps),
                               kControlStateHighlighted);
  }
  // The x comes from the main screen's width, not this view's, and the y from this view's height.
  // On a 568-high view that centre is (screen width / 2, 223).
  const Point imageCentre{Screen::main().bounds().size.width / 2, (bounds().size.height - 122) / 2};
  // The centre is set only when it differs, so a layout pass does not keep dirtying itself.
  if (const auto& image = outlets_.imageview; image && image->center() != imageCentre) image->setCenter(imageCentre);
  // The tablet's raise, once: each pass would otherwise add another 200.
  if (isPad() && !raised_) {
    raised_ = true;
    // Each of the four views is lifted by kQMBackupGuidePadRaise, 200 points, from wherever it
    // stood at the first pass; missing outlets are skipped.
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             outlets_.title, outlets_.introView1, outlets_.introView2, outlets_.btnOpenAutoBackup})
      if (v) v->setCenter(Point{v->center().x, v->center().y - kQMBackupGuidePadRaise});
  }
}

// --- the permission notice ---

void QMReadPhotoErrorView::setOutlets(std::shared_ptr<ImageView> photo, std::shared_ptr<Label> indicator,
                                      std::shared_ptr<ImageView> indicatorImage) {
  // fileIndicatorSize_ keeps the indicator image's size from the nib, 280 x 180. Layout resizes
  // that view to 296 x 135 for the location notice and needs this size to return to. Without the
  // view, the size stays empty and layout leaves the bounds alone.
  photo_ = std::move(photo);
  indicator_ = std::move(indicator);
  indicatorImage_ = std::move(indicatorImage);
  if (indicatorImage_) fileIndicatorSize_ = indicatorImage_->bounds().size;
}

// Only stores the flag and marks layout as needed; the text, the picture and the positions change
// at the next pass.
void QMReadPhotoErrorView::setNeedLocation(bool need) {
  needLocation_ = need;
  setNeedsLayout();
}

namespace {

// Layout sets only what changed, so a pass asks for no other.
void place(View& view, const Point& centre) {
  if (view.center() != centre) view.setCenter(centre);
}
void show(Label& label, const std::string& text) {
  if (label.text() != text) label.setText(text);
}
// An empty size leaves the bounds as they are. The image is set only when it differs from the one
// already shown.
void show(ImageView& view, const char* name, std::optional<Size> size) {
  auto picture = imageNamed(name);
  if (view.image() != picture) view.setImage(picture);
  if (size && view.bounds().size != *size) view.setBounds(Rect{0, 0, size->width, size->height});
}

}  // namespace

// Example: a 600 x 900 notice on a phone has m = 12. For the photo notice the picture goes to
// (300, 798), the label to (300, 900 - 12 - 180 - 17) = (300, 691), and the photo to (300, (900 -
// 12 - 180 - 25) / 2) = (300, 341.5).
void QMReadPhotoErrorView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().size.width;
  const double h = bounds().size.height;
  // m is the bottom margin: 12 points on a phone, 252 on a tablet.
  const double m = isPad() ? 252 : 12;
  // The location notice, or the photo-library one.
  const double c = needLocation_ ? -135 : -180;
  if (indicator_) show(*indicator_, needLocation_ ? "云舟需要启用您的定位权限" : "云舟需要启用您的照片权限");
  if (indicatorImage_) {
    if (needLocation_) {
      // The location picture gets a fixed 296 x 135. The photo picture returns to the nib's size,
      // so switching the flag back restores it.
      show(*indicatorImage_, "photos_img_ios5", Size{296, 135});
      place(*indicatorImage_, Point{w / 2, h - m - 67});
    } else {
      show(*indicatorImage_, "photos_img_ios7", fileIndicatorSize_);
      place(*indicatorImage_, Point{w / 2, h - m - 90});
    }
  }
  // The label and the photo both hang off c, so the photo notice's c of -180 puts them 45 points
  // higher than the location notice's -135.
  if (indicator_) place(*indicator_, Point{w / 2, h - m + c - 17});
  if (photo_) place(*photo_, Point{w / 2, (h - m + c - 25) / 2});
}
