// Audio, recorded: the shared audio session and players of sound files.
// Nothing sounds; what the application sets and starts is kept for tests.
//
// AudioSession (`sharedInstance()`):
//   - `setCategory(name)`: one of the platform's categories (the
//     kAudioSessionCategory... texts); another name is refused with an error
//     in kAudioSessionErrorDomain and changes nothing. The category starts
//     as kAudioSessionCategorySoloAmbient.
//   - `setCategoryOverride(code, value)`: a category override by its
//     four-character code (`fourCharCode("cspk")`, `fourCharCode("cmix")`),
//     kept per code; `categoryOverride(code)` answers it, nothing when unset.
//   - `simulateInterruption(began)`: the system interrupting the session (a
//     call comes in) or ending the interruption: posts
//     kAudioSessionInterruptionNotification on the default center with the
//     session as object and {kAudioSessionInterruptionTypeKey: 1 began,
//     0 ended} as user info.
//
// AudioPlayer: made on a file (`withContentsOfURL`) or a bundle resource
// (`withResource(name, type)`, platform/text/resources.h); a file that does
// not exist gives no player and an error (kCocoaErrorDomain 260). `play`
// starts it (`isPlaying`) and records the start with the session
// (`startedPlayers`: the file of each start, in order); `stop` ends it. A
// player plays until stopped: the file is not read, so it has no length.
//
// SystemSound: the short sounds of the system's sound services, by id.
// `create(url, &id)` registers a sound file and gives it a new id (ids start
// at 4096 and are not reused until the session's `reset`); a URL that is not a file URL
// or names no file answers kSystemSoundFileNotFound, gives no id and makes no
// sound. `play(id)` records the id's file with the session
// (`playedSystemSounds`, in order) and answers true; an unknown or disposed
// id plays nothing and answers false. `dispose(id)` forgets the id
// (kSystemSoundUnspecifiedError for an id it does not know). Every call is
// recorded (`systemSoundCalls`: "create <path>", "create failed <url>",
// "play <id>", "dispose <id>" ...). `reset` on the session forgets them all.
//
// Threads: any thread (one lock); the notification is posted on the calling
// thread. Ownership: the session lives for the process; players are shared
// by whoever holds them. Failure: errors as above, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/text/url.h"

namespace platform {

inline constexpr const char* kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* kAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* kAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* kAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* kAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr const char* kAudioSessionErrorDomain = "NSOSStatusErrorDomain";

// The big-endian number of a four-character code ("cspk"); 0 unless it has four ASCII characters.
std::uint32_t fourCharCode(std::string_view code);

class AudioSession {
 public:
  static AudioSession& sharedInstance();
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  OptionalError setCategory(const std::string& category);
  std::string category() const;
  void setCategoryOverride(std::uint32_t code, std::int64_t value);
  std::optional<std::int64_t> categoryOverride(std::uint32_t code) const;

  void simulateInterruption(bool began);

  std::vector<std::string> startedPlayers() const;
  // The files of the system sounds played, in order.
  std::vector<std::string> playedSystemSounds() const;
  // Every system-sound call, in order.
  std::vector<std::string> systemSoundCalls() const;

  // The first state, with no players started (tests).
  void reset();

 private:
  friend class AudioPlayer;
  friend class SystemSound;
  AudioSession() = default;
  void recordStart(const std::string& path);

  struct State {
    std::string category = kAudioSessionCategorySoloAmbient;
    std::vector<std::pair<std::uint32_t, std::int64_t>> overrides;
    std::vector<std::string> started;
    std::uint32_t nextSoundId = 4096;
    std::vector<std::pair<std::uint32_t, std::string>> sounds;  // the ids alive and their files
    std::vector<std::string> playedSounds;
    std::vector<std::string> soundCalls;
  };
  Guarded<State> state_;
};

class AudioPlayer {
 public:
  static std::shared_ptr<AudioPlayer> withContentsOfURL(const URL& url, OptionalError* error = nullptr);
  static std::shared_ptr<AudioPlayer> withResource(std::string_view name, std::string_view type,
                                                   OptionalError* error = nullptr);

  const std::string& path() const { return path_; }
  bool play();
  void stop();
  bool isPlaying() const { return playing_.get(); }

  explicit AudioPlayer(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
  Guarded<bool> playing_{false};
};

// The statuses of the system sound calls.
inline constexpr std::int32_t kSystemSoundNoError = 0;
inline constexpr std::int32_t kSystemSoundFileNotFound = -43;
inline constexpr std::int32_t kSystemSoundUnspecifiedError = -1500;

using SystemSoundID = std::uint32_t;

class SystemSound {
 public:
  static std::int32_t create(const URL& url, SystemSoundID* id);
  static bool play(SystemSoundID id);
  static std::int32_t dispose(SystemSoundID id);
};

}  // namespace platform
