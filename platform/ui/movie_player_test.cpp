/*
 * Checks a movie player presented modally over a root controller through a UiDriver: its recorded
 * URL, its state and play count, the dumped view tree, and the finish notifications it posts. The
 * fixture records the reason of each playback-did-finish notification, or -1 when another object
 * posted it, so each test can compare the whole sequence.
 */
#include "platform/ui/movie_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class MoviePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.window().setRootViewController(root);
    ui.settle();
    // The observer is registered for the fixture's lifetime and kept in `observation`. Each post
    // appends one entry to `finished`.
    observation = NotificationCenter::defaultCenter().addObserver(
        kMoviePlayerPlaybackDidFinishNotification, nullptr, nullptr, [this](const Notification& n) {
          finished.push_back(n.object == player.get() ? n.userInfo[kMoviePlayerPlaybackDidFinishReasonUserInfoKey].intValue()
                                                      : -1);
        });
  }

  UiDriver ui;
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::shared_ptr<MoviePlayerViewController> player = std::make_shared<MoviePlayerViewController>(
      *URL::parse("http://127.0.0.1:9/mts/stream/seg.m3u8?id=T1"));
  std::vector<std::int64_t> finished;
  Observation observation;
};

TEST_F(MoviePlayerTest, PresentedItRecordsItsURLPlaysAndPostsItsNotificationWhenTheMovieEnds) {
  root->presentViewController(player, true);
  // Advancing by the modal transition duration lets the presentation complete, so the player is
  // playing before anything is checked.
  ui.advance(kModalTransitionDuration);
  EXPECT_EQ(player->contentURL().absoluteString(), "http://127.0.0.1:9/mts/stream/seg.m3u8?id=T1");
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
  // Presenting started one play. Resuming after the pause below makes the count 2.
  EXPECT_EQ(player->playCount(), 1);
  std::string dump = ui.dump();
  EXPECT_THAT(dump, HasSubstr("MoviePlayerView {{0, 0}, {375, 667}} playing"));
  EXPECT_THAT(dump, HasSubstr("Label text=\"http://127.0.0.1:9/mts/stream/seg.m3u8?id=T1\""));

  player->pause();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Paused);
  player->play();
  EXPECT_EQ(player->playCount(), 2);
  player->finishPlayback(MovieFinishReason::PlaybackEnded);
  // Finishing with PlaybackEnded posts once, and the reason arrives as 0.
  EXPECT_THAT(finished, ElementsAre(0));
  EXPECT_THAT(ui.dump(), HasSubstr("MoviePlayerView {{0, 0}, {375, 667}} stopped"));
  player->stop();
  EXPECT_THAT(finished, ElementsAre(0));  // stopping posts nothing

  // "完成": the person leaves; the player tells it and goes.
  ui.tap(ui.oneWithText(kMoviePlayerDoneTitle));
  ui.advance(kModalTransitionDuration);
  // The Done tap appends UserExited after the earlier 0, and the dismissal leaves the root
  // presenting nothing.
  EXPECT_THAT(finished, ElementsAre(0, static_cast<int>(MovieFinishReason::UserExited)));
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
