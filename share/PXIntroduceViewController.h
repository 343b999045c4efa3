// PXIntroduceViewController: the screen that presents sharing many photos as
// one collection: a banner (red, no picture), a promotional text, a video
// area with its "播放" button, and the button "点我，开始制作你的分享" that
// hands the start of the share back to the presenter. Titled "消息详情", with
// the cancel image item on the left; views built in code, W the main
// screen's width:
//   banner  (0, 0, W, 200)
//   text    (10, banner bottom + 10, W - 20, 100), at most 5 lines, yellow
//   video   (20, text bottom + 10, W - 40, 150), green, takes touches; the
//           play button covers it
//   start   (50, video bottom + 15, W - 100, 60), blue
// Cancel dismisses the screen; play presents the movie player for the
// introduction video and starts it; start runs the callback (when set) and
// dismisses the screen.
//
// Threads: main thread only. Ownership: the screen holds its views and the
// callback. Failure: none.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

// The introduction video's address (a placeholder of the deployment).
inline constexpr const char* kPXIntroduceVideoURL = "https://www.plimbo.com/static/moment-share-intro.mp4";

class PXIntroduceViewController : public platform::ViewController {
 public:
  void setOnClickedShareBtnCallback(std::function<void()> callback) { onClickedShareBtnCallback_ = std::move(callback); }

  void viewDidLoad() override;
  void loadComponents();
  void onClickedCancelBtn();
  void onClickedPlayVideoBtn();
  void onClickedBeginShareBtn();

  const std::shared_ptr<platform::ImageView>& bannerImageView() const { return bannerImageView_; }
  const std::shared_ptr<platform::Label>& introduceLabel() const { return introduceLabel_; }
  const std::shared_ptr<platform::ImageView>& videoImageView() const { return videoImageView_; }
  const std::shared_ptr<platform::Button>& videoPlayButton() const { return videoPlayButton_; }
  const std::shared_ptr<platform::Button>& beginShareButton() const { return beginShareButton_; }

 private:
  std::function<void()> onClickedShareBtnCallback_;
  std::shared_ptr<platform::ImageView> bannerImageView_;
  std::shared_ptr<platform::Label> introduceLabel_;
  std::shared_ptr<platform::ImageView> videoImageView_;
  std::shared_ptr<platform::Button> videoPlayButton_;
  std::shared_ptr<platform::Button> beginShareButton_;
};
