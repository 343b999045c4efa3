/*
 * Implements a full-screen movie player that only records what it is asked. loadView builds a
 * black view holding a label with the URL and a done button. play, pause, stop and finishPlayback
 * change state_ and then call stateChanged, which marks a loaded view for layout. Only
 * finishPlayback posts the finish notification. The view keeps a plain back pointer to its
 * controller so the dump can print the playback state. The controller's destructor clears that
 * pointer so the view never reads a destroyed controller.
 */
#include "platform/ui/movie_player.h"

#include "platform/core/notification_center.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace platform {
namespace {

// The player's view: what it plays and how, for dumps.
class MoviePlayerView : public View {
 public:
  // The pointer does not own the controller; the controller's destructor calls forget on it.
  MoviePlayerView(const Rect& frame, const MoviePlayerViewController& player) : View(frame), player_(&player) {}
  void dumpFacts(std::vector<std::string>& facts) const override {
    View::dumpFacts(facts);
    // After forget the view reports only its generic facts.
    if (player_) facts.push_back(describeMoviePlaybackState(player_->playbackState()));
  }
  void forget() { player_ = nullptr; }

 private:
  const MoviePlayerViewController* player_;
};

}  // namespace

std::string describeMoviePlaybackState(MoviePlaybackState state) {
  switch (state) {
    case MoviePlaybackState::Stopped: return "stopped";
    case MoviePlaybackState::Playing: return "playing";
    case MoviePlaybackState::Paused: return "paused";
  }
  // Reached only by a value outside the three enumerators.
  return "stopped";
}

MoviePlayerViewController::MoviePlayerViewController(URL contentURL) : url_(std::move(contentURL)) {}

MoviePlayerViewController::~MoviePlayerViewController() {
  if (isViewLoaded()) {
    // The cast answers null if the view was replaced by one of another type, and then there is
    // nothing to clear.
    if (auto* v = dynamic_cast<MoviePlayerView*>(view().get())) v->forget();
  }
}

void MoviePlayerViewController::loadView() {
  const Rect bounds = Screen::main().bounds();
  auto view = std::make_shared<MoviePlayerView>(bounds, *this);
  view->setBackgroundColor(Color::blackColor());
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // The label is 44 tall, centred vertically and inset 10 on each side. On a 375 x 667 screen it
  // sits at {10, 311.5} with a width of 355.
  auto address = std::make_shared<Label>(Rect::make(10, bounds.size.height / 2 - 22, bounds.size.width - 20, 44));
  address->setText(url_.absoluteString());
  address->setTextColor(Color::white(1));
  address->setTextAlignment(TextAlignment::Center);
  view->addSubview(address);
  auto done = std::make_shared<Button>(Rect::make(10, 20, 60, 44), ButtonType::System);
  done->setTitle(std::string(kMoviePlayerDoneTitle), kControlStateNormal);
  // Captured weakly so the button does not keep the controller alive; a tap after the controller
  // is gone does nothing.
  done->addTarget(ControlAction{"doneTapped:", [weak = weakFrom(this)] {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  // The finish is posted before the dismiss starts.
                                  self->finishPlayback(MovieFinishReason::UserExited);
                                  self->dismissViewControllerAnimated(true);
                                }},
                  kControlEventTouchUpInside);
  view->addSubview(done);
  setView(view);
}

void MoviePlayerViewController::viewDidAppear(bool) {
  // Autoplay starts only from Stopped or Paused; play also guards against Playing.
  if (autoplay_ && state_ != MoviePlaybackState::Playing) play();
}

void MoviePlayerViewController::play() {
  // A play while already Playing returns early, so playCount is not raised again.
  if (state_ == MoviePlaybackState::Playing) return;
  state_ = MoviePlaybackState::Playing;
  ++plays_;
  stateChanged();
}

void MoviePlayerViewController::pause() {
  // Only Playing can pause; from Stopped or Paused this does nothing.
  if (state_ != MoviePlaybackState::Playing) return;
  state_ = MoviePlaybackState::Paused;
  stateChanged();
}

void MoviePlayerViewController::stop() {
  // Unlike finishPlayback, stop posts nothing.
  state_ = MoviePlaybackState::Stopped;
  stateChanged();
}

void MoviePlayerViewController::finishPlayback(MovieFinishReason reason) {
  state_ = MoviePlaybackState::Stopped;
  stateChanged();
  NotificationCenter::defaultCenter().post(
      kMoviePlayerPlaybackDidFinishNotification, this,
      Value(Dict{{kMoviePlayerPlaybackDidFinishReasonUserInfoKey, Value(static_cast<int>(reason))}}));
}

void MoviePlayerViewController::stateChanged() {
  // Before the view is loaded there is nothing to lay out; the new state is read when the view is
  // made.
  if (isViewLoaded()) view()->setNeedsLayout();
}

}  // namespace platform
