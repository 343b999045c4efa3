#include "tracking/Common/QKTrackerSettings.h"

#include "service/Core/Env/QMEnvConfig.h"

std::optional<std::string> QKTrackerSetting(std::string_view name) {
  const auto table = QMEnvConfig::globleEnvJSON();
  const platform::Value* value = (*table)["trackers"].find(name);
  if (!value || !value->isText() || value->text().empty()) return std::nullopt;
  return value->text();
}
