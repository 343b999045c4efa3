/*
 * Implements the recorded audio session, players and system sounds over one process-wide
 * AudioSession. Its guarded State holds the category, the overrides, the started players, the live
 * sound ids and the call logs. AudioPlayer and SystemSound are friends of the session. A player's
 * play records its path through recordStart, and each SystemSound function holds the session lock
 * for its whole call, so id allocation and logging stay together. Tests read the logs back and
 * call reset.
 */
#include "platform/outside/audio.h"

#include <algorithm>

#include "platform/core/notification_center.h"
#include "platform/foundation/file_system.h"
#include "platform/text/resources.h"

namespace platform {

namespace {
// The platform's answer to a parameter it does not know.
constexpr std::int64_t kAudioSessionBadParameter = -50;
}  // namespace

std::uint32_t fourCharCode(std::string_view code) {
  // Anything but four printable ASCII bytes (0x20 to 0x7E) gives 0. A valid code never gives 0
  // because its first byte is at least 0x20.
  if (code.size() != 4) return 0;
  std::uint32_t out = 0;
  for (char c : code) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return 0;
    // The first character ends up in the top byte: "abcd" gives 0x61626364.
    out = (out << 8) | byte;
  }
  return out;
}

AudioSession& AudioSession::sharedInstance() {
  static AudioSession session;
  return session;
}

OptionalError AudioSession::setCategory(const std::string& category) {
  static const char* const known[] = {kAudioSessionCategoryAmbient, kAudioSessionCategorySoloAmbient,
                                      kAudioSessionCategoryPlayback, kAudioSessionCategoryRecord,
                                      kAudioSessionCategoryPlayAndRecord};
  // Only exact matches are accepted, and a refused name leaves the category unchanged.
  if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return category == k; })) {
    return Error(kAudioSessionErrorDomain, kAudioSessionBadParameter, "unknown audio session category " + category);
  }
  state_.lock()->category = category;
  return std::nullopt;
}

std::string AudioSession::category() const { return state_.lock()->category; }

void AudioSession::setCategoryOverride(std::uint32_t code, std::int64_t value) {
  // Setting a code that is already present replaces its value in place, so each code appears at
  // most once.
  auto s = state_.lock();
  for (auto& [c, v] : s->overrides) {
    if (c == code) {
      v = value;
      return;
    }
  }
  s->overrides.emplace_back(code, value);
}

std::optional<std::int64_t> AudioSession::categoryOverride(std::uint32_t code) const {
  auto s = state_.lock();
  for (const auto& [c, v] : s->overrides) {
    if (c == code) return v;
  }
  return std::nullopt;
}

void AudioSession::simulateInterruption(bool began) {
  NotificationCenter::defaultCenter().post(kAudioSessionInterruptionNotification, this,
                                           Dict{{kAudioSessionInterruptionTypeKey, Value(began ? 1 : 0)}});
}

std::vector<std::string> AudioSession::startedPlayers() const { return state_.lock()->started; }

void AudioSession::recordStart(const std::string& path) { state_.lock()->started.push_back(path); }

// Restores the SoloAmbient category and the first sound id of 4096, and drops every log and live
// sound.
void AudioSession::reset() { state_.set(State{}); }

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfURL(const URL& url, OptionalError* error) {
  // A URL that is not a file URL gives an empty path, so it fails the same way as a missing file.
  const std::string path = url.isFileURL() ? url.path() : std::string();
  if (path.empty() || !fileSystem().exists(path)) {
    if (error) *error = Error(kCocoaErrorDomain, kFileReadNoSuchFileError, "no sound file at " + url.absoluteString());
    return nullptr;
  }
  return std::make_shared<AudioPlayer>(path);
}

std::shared_ptr<AudioPlayer> AudioPlayer::withResource(std::string_view name, std::string_view type,
                                                       OptionalError* error) {
  auto path = Resources::pathForResource(name, type);
  auto url = path ? URL::fileURL(*path) : std::nullopt;
  if (!url) {
    if (error) {
      *error = Error(kCocoaErrorDomain, kFileReadNoSuchFileError,
                     "no resource " + std::string(name) + "." + std::string(type));
    }
    return nullptr;
  }
  return withContentsOfURL(*url, error);
}

bool AudioPlayer::play() {
  playing_.set(true);
  // Each play records its path, even when the player is already playing, so a path can appear
  // twice.
  AudioSession::sharedInstance().recordStart(path_);
  return true;
}

void AudioPlayer::stop() { playing_.set(false); }

std::vector<std::string> AudioSession::playedSystemSounds() const { return state_.lock()->playedSounds; }

std::vector<std::string> AudioSession::systemSoundCalls() const { return state_.lock()->soundCalls; }

std::int32_t SystemSound::create(const URL& url, SystemSoundID* id) {
  const std::string path = url.isFileURL() ? url.path() : std::string();
  const auto info = path.empty() ? std::nullopt : fileSystem().info(path);
  // A directory counts as no file.
  const bool exists = info && !info->isDirectory;
  auto state = AudioSession::sharedInstance().state_.lock();
  if (!exists) {
    state->soundCalls.push_back("create failed " + url.absoluteString());
    return kSystemSoundFileNotFound;
  }
  // The id counter only grows, so a disposed id is not handed out again until reset.
  const SystemSoundID made = state->nextSoundId++;
  state->sounds.emplace_back(made, path);
  state->soundCalls.push_back("create " + path);
  if (id) *id = made;
  return kSystemSoundNoError;
}

bool SystemSound::play(SystemSoundID id) {
  auto state = AudioSession::sharedInstance().state_.lock();
  // The play is logged before the lookup, so unknown ids appear in the log too.
  state->soundCalls.push_back("play " + std::to_string(id));
  for (const auto& [known, path] : state->sounds) {
    if (known != id) continue;
    state->playedSounds.push_back(path);
    return true;
  }
  return false;
}

std::int32_t SystemSound::dispose(SystemSoundID id) {
  auto state = AudioSession::sharedInstance().state_.lock();
  state->soundCalls.push_back("dispose " + std::to_string(id));
  auto it = std::find_if(state->sounds.begin(), state->sounds.end(), [&](const auto& s) { return s.first == id; });
  // An unknown or already disposed id returns the error, and the attempt stays logged above.
  if (it == state->sounds.end()) return kSystemSoundUnspecifiedError;
  state->sounds.erase(it);
  return kSystemSoundNoError;
}

}  // namespace platform
