// GLWUISkinItems: the print kit's skin: a property list whose one top-level
// key names the theme ("ThemeName - DefaultSkin") and whose theme dictionary
// holds colours, image names, fonts and groups of further entries. The kit's
// controller owns the one skin of the process (`uiSkinItems`); the lookups of
// `GLWUIUtils` read it.
//
// - `themeName` is the first key of the file's dictionary (the one key of a
//   skin file). The skin is valid when it holds an entry and the theme name
//   is not empty.
// - An entry key "Group/Name" reaches the entry "Name" of the group
//   "Group"; further "/" parts are ignored. No key, no theme or no entry:
//   absent.
// - A colour entry is a dictionary of "Red", "Green", "Blue" (0 to 255) and
//   "Alpha" (0 to 1), numbers or texts holding numbers; a missing component
//   counts as 0 (so a colour without "Alpha" is transparent). An entry that
//   is no such dictionary, or a component that is no number, gives the
//   default and a log line.
// - An image entry is the name of an image resource; when it names none (or
//   is absent) the image of the default name is answered (or nothing).
//
// Threads: main thread. Ownership: plain values. Failure: none; every bad
// or missing entry falls back to the default.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/image/color.h"
#include "platform/image/image.h"

inline constexpr const char* kGLWDefaultSkinTheme = "ThemeName - DefaultSkin";

class GLWUISkinItems {
 public:
  GLWUISkinItems() = default;
  // `initUISkinProps:`: the whole file's dictionary.
  explicit GLWUISkinItems(platform::Dict skin);

  bool uiSkinsAreValid() const;
  // The entry of `key` in the theme, or nullptr.
  const platform::Value* entryForKey(const std::optional<std::string>& key) const;
  platform::ImagePtr imageForKey(const std::optional<std::string>& key, const std::string& defaultName) const;
  std::optional<platform::Color> colorForKey(const std::optional<std::string>& key,
                                             const std::optional<platform::Color>& defaultColor) const;

  // A colour entry read as above; nothing (and a log line) when malformed.
  static std::optional<platform::Color> colorFromEntry(const platform::Value& entry, std::string_view key);

  platform::Dict uiSkins;
  std::string themeName;
};
