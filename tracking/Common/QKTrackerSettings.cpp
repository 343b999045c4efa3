/*
 * Looks up one text in the environment table's "trackers" dictionary; the required form also logs
 * an error that names the setting when the lookup finds nothing.
 */
#include "tracking/Common/QKTrackerSettings.h"

#include "platform/core/log.h"
#include "service/Core/Env/QMEnvConfig.h"

std::optional<std::string> QKTrackerSetting(std::string_view name) {
  const auto table = QMEnvConfig::globleEnvJSON();
  const platform::Value* value = (*table)["trackers"].find(name);
  // A value that is not text, or is an empty text, is treated like an absent name and gives
  // nullopt.
  if (!value || !value->isText() || value->text().empty()) return std::nullopt;
  return value->text();
}

std::optional<std::string> QKRequiredTrackerSetting(std::string_view name, std::string_view withoutIt) {
  std::optional<std::string> value = QKTrackerSetting(name);
  if (!value) {
    platform::logError(platform::LogCategory{"trackers"}, "the deployment setting \"" + std::string(name) +
                                                              "\" is missing: " + std::string(withoutIt));
  }
  return value;
}
