// MoviePlayerViewController: the platform's full-screen movie player, as a
// screen that records what it was asked to play. Nothing is fetched or
// decoded: a URL, file or stream, is only kept.
//
// Made with the movie's URL; presented and dismissed as any screen
// (`presentViewController`). Its view (black) shows the URL and a "完成"
// (done) button; the dump shows the URL and the playback state.
//   - `play()`: the state becomes Playing (each start is counted,
//     `playCount`). With `shouldAutoplay` (on by default) the player starts
//     itself when its view has appeared.
//   - `pause()`: Paused. `stop()`: Stopped; no notification.
//   - `finishPlayback(reason)`: the movie ends as the platform would end it
//     (its end reached, an error, the person leaving): the state becomes
//     Stopped and kMoviePlayerPlaybackDidFinishNotification is posted on
//     the default center with the controller as object and the reason
//     (an integer of MovieFinishReason) under
//     kMoviePlayerPlaybackDidFinishReasonUserInfoKey. Tests call it for the
//     end of a movie; the "完成" button calls it with UserExited and then
//     dismisses the player (animated).
//
// Threads: main thread only. Ownership: made with std::make_shared.
// Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/text/url.h"
#include "platform/ui/view_controller.h"

namespace platform {

inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
inline constexpr const char* kMoviePlayerDoneTitle = "完成";

enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
enum class MoviePlaybackState { Stopped = 0, Playing = 1, Paused = 2 };

class MoviePlayerViewController : public ViewController {
 public:
  explicit MoviePlayerViewController(URL contentURL);
  ~MoviePlayerViewController() override;

  const URL& contentURL() const { return url_; }
  MoviePlaybackState playbackState() const { return state_; }
  int playCount() const { return plays_; }
  bool shouldAutoplay() const { return autoplay_; }
  void setShouldAutoplay(bool autoplay) { autoplay_ = autoplay; }

  void play();
  void pause();
  void stop();
  void finishPlayback(MovieFinishReason reason);

  void loadView() override;
  void viewDidAppear(bool animated) override;

 private:
  void stateChanged();

  URL url_;
  MoviePlaybackState state_ = MoviePlaybackState::Stopped;
  int plays_ = 0;
  bool autoplay_ = true;
};

// "stopped", "playing", "paused".
std::string describeMoviePlaybackState(MoviePlaybackState state);

}  // namespace platform
