// Resources: the application bundle's resource folders and localized strings.
//
// The bundle's resources live in the repository under `resources/<folder>/`,
// one folder per subsystem. A subsystem makes its folder part of the bundle
// with one explicit call at start-up:
//
//   platform::Resources::registerFolder("service");
//
// Folders are searched in the order they were registered. Localized resources
// sit in "<language>.lproj" folders inside them ("zh-Hans.lproj/
// Localizable.strings"). The localization of a table is chosen from the
// device's preferred languages (platform/text/locale.h), each followed by its
// shorter forms, and last English: for "zh-Hans-CN" the folders "zh-Hans-CN",
// "zh-Hans", "zh", then "en" are tried, and the first that holds the table in
// any registered folder is read. `localizedString` answers the translation of
// a key there, or, when there is none, the given value, or the key itself.
//
// Tables are read once and kept (see strings_table.h for their format); a
// table that does not parse counts as absent and its fault is logged.
//
// Threads: any (guarded). Ownership: the registry and the kept tables live for
// the whole process; answers are copies.
// Failure: missing folders, files, tables and keys are not errors: lookups
// answer nothing or fall back as described. Never throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/strings_table.h"

namespace platform {

class Resources {
 public:
  // The folder that holds the subsystems' folders (default: the repository's
  // "resources"); tests point it elsewhere.
  static void setRoot(std::string path);
  static std::string root();
  // Adds <root>/<folder>; registering a folder again changes nothing.
  static void registerFolder(std::string_view folder);
  // Forgets every registered folder (tests).
  static void unregisterAll();
  // The registered folders as paths, in registration order.
  static std::vector<std::string> folders();

  // The first "<folder>/<name>.<type>" that exists, or, with a localization,
  // "<folder>/<localization>.lproj/<name>.<type>" (no fallback).
  static std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                                    std::string_view localization = {});
  // The localizations tried, in order, for the preferred languages.
  static std::vector<std::string> localizationFallbacks(const std::vector<std::string>& languages);
  // The table at `path`, read once and kept; nothing when it cannot be read.
  static std::shared_ptr<const StringsTable> stringsTableAtPath(const std::string& path);
};

// The translation of `key` in `table` for the device's languages; `value` when
// there is none and `value` is not empty; else `key`.
std::string localizedString(std::string_view key, std::string_view value = {},
                            std::string_view table = "Localizable");

}  // namespace platform
