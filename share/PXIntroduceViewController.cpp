/*
 * Builds the introduction screen's views in code when its view loads, and sends its three controls
 * back to the screen's own handlers. loadComponents stacks the banner, text, video area and start
 * button from top to bottom. Each frame's top is set from the bottom edge of the view above it, so
 * the views have to be made in that order. The three control actions share one weak reference to
 * the screen. The start handler runs the stored callback before it dismisses the screen, and the
 * play handler presents the player before starting it.
 */
#include "share/PXIntroduceViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/url.h"
#include "platform/ui/movie_player.h"
#include "platform/ui/screen.h"

using namespace platform;

namespace {

constexpr const char* kIntroduceText =
    "出去旅游照片拍爆卡？分享到朋友圈只能9张？弱爆了！云舟自动识别你的足迹，改变分享照片的方式，海量照片，1秒变酷炫图集，"
    "视觉效果引爆你的朋友圈！";

// The bottom edge of a view's frame, which the next view's top is measured from. On a 320-wide
// screen the banner ends at 200, so the label starts at 210.
double bottomOf(const View& view) { return view.frame().origin.y + view.frame().size.height; }

}  // namespace

void PXIntroduceViewController::viewDidLoad() {
  // The base class loads first, and only then are the components added to the view.
  ViewController::viewDidLoad();
  loadComponents();
}

void PXIntroduceViewController::loadComponents() {
  // Widths come from the main screen, not from the view's own bounds. On a 320-wide screen the
  // label is 300 wide, the video area 280 and the start button 220.
  const double w = Screen::main().bounds().size.width;
  // One weak reference serves all three actions, so the buttons are not bound to a strong hold on
  // the screen.
  auto weak = weakFrom(this);
  setTitle("消息详情");
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_cancel",
      ControlAction{"onClickedCancelBtn:", bindWeak(weak, &PXIntroduceViewController::onClickedCancelBtn)}));

  bannerImageView_ = std::make_shared<ImageView>(Rect::make(0, 0, w, 200));
  bannerImageView_->setBackgroundColor(Color::redColor());

  // The label's top depends on the banner's bottom, just as each later view depends on the one
  // above it, so the order of construction fixes the layout.
  introduceLabel_ = std::make_shared<Label>(Rect::make(10, bottomOf(*bannerImageView_) + 10, w - 20, 100));
  introduceLabel_->setBackgroundColor(Color::rgba(1, 1, 0));
  introduceLabel_->setLineBreakMode(LineBreakMode::WordWrap);
  // At most five lines, wrapped at word boundaries.
  introduceLabel_->setNumberOfLines(5);
  introduceLabel_->setText(kIntroduceText);

  videoImageView_ = std::make_shared<ImageView>(Rect::make(20, bottomOf(*introduceLabel_) + 10, w - 40, 150));
  videoImageView_->setBackgroundColor(Color::rgba(0, 1, 0));
  // Touches are enabled on the image view so that they can reach the play button placed inside it.
  videoImageView_->setUserInteractionEnabled(true);
  videoPlayButton_ = std::make_shared<Button>(ButtonType::Custom);
  // The button takes the video area's bounds, not its frame, so it starts at (0, 0) inside its
  // parent and covers all of it.
  videoPlayButton_->setFrame(videoImageView_->bounds());
  videoPlayButton_->setTitle("播放", kControlStateNormal);
  videoPlayButton_->addTarget(
      ControlAction{"onClickedPlayVideoBtn:", bindWeak(weak, &PXIntroduceViewController::onClickedPlayVideoBtn)},
      kControlEventTouchUpInside);
  videoImageView_->addSubview(videoPlayButton_);

  beginShareButton_ = std::make_shared<Button>(ButtonType::Custom);
  beginShareButton_->setFrame(Rect::make(50, bottomOf(*videoImageView_) + 15, w - 100, 60));
  beginShareButton_->setBackgroundColor(Color::rgba(0, 0, 1));
  beginShareButton_->setTitle("点我，开始制作你的分享", kControlStateNormal);
  beginShareButton_->addTarget(
      ControlAction{"onClickedBeginShareBtn:", bindWeak(weak, &PXIntroduceViewController::onClickedBeginShareBtn)},
      kControlEventTouchUpInside);

  // The views are added once all are built; the play button is already inside the video area.
  view()->addSubview(bannerImageView_);
  view()->addSubview(introduceLabel_);
  view()->addSubview(videoImageView_);
  view()->addSubview(beginShareButton_);
}

void PXIntroduceViewController::onClickedCancelBtn() { dismissViewControllerAnimated(true); }

void PXIntroduceViewController::onClickedPlayVideoBtn() {
  // The player is presented first and told to play afterwards.
  auto player = std::make_shared<MoviePlayerViewController>(*URL::parse(kPXIntroduceVideoURL));
  presentViewController(player, true);
  player->play();
}

void PXIntroduceViewController::onClickedBeginShareBtn() {
  // The callback runs before the dismissal starts. The screen closes whether or not a callback was
  // set.
  if (onClickedShareBtnCallback_) onClickedShareBtnCallback_();
  dismissViewControllerAnimated(true);
}
