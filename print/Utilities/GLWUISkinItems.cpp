/*
 * Reads colours, images and raw entries out of a skin dictionary whose first key names the theme.
 * The constructor picks the theme name. entryForKey resolves a key inside the theme's dictionary,
 * going at most one group deep. imageForKey and colorForKey build on entryForKey: they give back
 * the caller's default when nothing is found, and also log a line when an entry exists but cannot
 * be used. Each colour component goes through component, which accepts numbers, null and numeric
 * texts.
 */
#include "print/Utilities/GLWUISkinItems.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/core/log.h"
#include "platform/image/named_images.h"

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

// A component: a number, or a text that is a whole number (blanks around it
// allowed); nothing for anything else.
std::optional<double> component(const platform::Value& value) {
  // A component the colour dictionary lacks reads as null, so it counts as 0.
  if (value.isNull()) return 0.0;
  if (value.isInteger() || value.isReal()) return value.doubleValue();
  if (!value.isText()) return std::nullopt;
  const std::string& text = value.text();
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno only on failure, so errno is cleared first. ERANGE then rejects overflow,
  // end == begin rejects text with no number, and isfinite rejects "inf" and "nan" texts that
  // strtod reads.
  errno = 0;
  const double number = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(number)) return std::nullopt;
  // strtod has already skipped leading blanks. This loop allows only blanks after the number, so "
  // 12 " gives 12 and "12px" gives nothing.
  for (const char* p = end; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return std::nullopt;
  return number;
}

}  // namespace

GLWUISkinItems::GLWUISkinItems(platform::Dict skin) : uiSkins(std::move(skin)) {
  // An empty skin leaves themeName empty, so uiSkinsAreValid answers false and every entry lookup
  // answers nothing.
  if (!uiSkins.empty()) themeName = uiSkins.begin()->first;
}

bool GLWUISkinItems::uiSkinsAreValid() const { return !themeName.empty() && !uiSkins.empty(); }

const platform::Value* GLWUISkinItems::entryForKey(const std::optional<std::string>& key) const {
  if (!key) return nullptr;
  auto theme = uiSkins.find(themeName);
  if (theme == uiSkins.end() || !theme->second.isDict()) return nullptr;
  const std::string& k = *key;
  // "Colours/Title/Extra" looks up group "Colours" and then entry "Title"; the "Extra" part is
  // dropped. A key without "/" is looked up in the theme directly.
  const auto slash = k.find('/');
  if (slash == std::string::npos) return theme->second.find(k);
  const platform::Value* group = theme->second.find(std::string_view(k).substr(0, slash));
  if (!group) return nullptr;
  std::string_view rest = std::string_view(k).substr(slash + 1);
  rest = rest.substr(0, rest.find('/'));
  return group->find(rest);
}

platform::ImagePtr GLWUISkinItems::imageForKey(const std::optional<std::string>& key,
                                               const std::string& defaultName) const {
  if (const platform::Value* entry = entryForKey(key)) {
    // An entry that is not text, or is empty text, takes the warning branch. A text that names no
    // image takes the info branch. Both fall through to the default below.
    if (entry->isText() && !entry->text().empty()) {
      if (auto image = platform::imageNamed(entry->text())) return image;
      platform::logInfo(kLog, "the skin's image \"" + entry->text() + "\" of " + *key +
                                  " is no image resource; the default \"" + defaultName + "\" is used");
    } else {
      platform::logWarning(kLog, "the skin's entry " + *key + " is no image name; the default is used");
    }
  }
  // An empty default name answers nullptr without any image lookup.
  return defaultName.empty() ? nullptr : platform::imageNamed(defaultName);
}

std::optional<platform::Color> GLWUISkinItems::colorForKey(const std::optional<std::string>& key,
                                                           const std::optional<platform::Color>& defaultColor) const {
  const platform::Value* entry = entryForKey(key);
  if (!entry) return defaultColor;
  // Dereferencing key is sound here because entryForKey answers non-null only when a key was
  // given.
  if (auto color = colorFromEntry(*entry, *key)) return color;
  return defaultColor;
}

std::optional<platform::Color> GLWUISkinItems::colorFromEntry(const platform::Value& entry, std::string_view key) {
  if (!entry.isDict()) {
    platform::logWarning(kLog, "the skin's colour " + std::string(key) +
                                   " is no dictionary of Red, Green, Blue and Alpha; the default is used");
    return std::nullopt;
  }
  const char* names[] = {"Red", "Green", "Blue", "Alpha"};
  double parts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    auto value = component(entry[names[i]]);
    if (!value) {
      platform::logWarning(kLog, "the skin's colour " + std::string(key) + " has no number for " + names[i] +
                                     "; the default is used");
      return std::nullopt;
    }
    parts[i] = *value;
  }
  // Red, Green and Blue are divided by 255, but Alpha is used as it stands. Red 255, Green 51,
  // Blue 0, Alpha 0.5 gives rgba(1.0, 0.2, 0, 0.5).
  return platform::Color::rgba(parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, parts[3]);
}
