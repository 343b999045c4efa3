// GLWAuthUtils: class operations on the print kit's login settings: the login
// state, the key conversions of a login reply, and the text forms of the URL
// and date values kept in them.
//
// Login settings are a Dict. URL values are held as objects of
// platform::URL (`urlObject`, `urlIn`); "expiration_time" as a Date. In the
// keychain cache and the JSON forms URLs are their absolute text and dates
// the text of the pattern kGLWDatePattern (the device's locale and zone).
//
// Threads: main thread (the login state reads the kit's controller); the
// pure conversions from any thread. Failure: none; values that do not
// convert stay as they are.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/text/url.h"

inline constexpr const char* kGLWDatePattern = "yyyy-MM-dd HH:mm:ss ZZZ";

class GLWAuthUtils {
 public:
  // 1: the user's settings hold a non-empty "userId"; else 2 when the guest
  // authentication has settings; else 0.
  static int currentLoggedInState();

  static platform::Dict modifyOpenSocialEndPoint(const platform::Dict& settings, bool httpMode);
  // A URL whose scheme is "https" becomes "http" (the scheme only).
  static void setToHttp(platform::Dict& settings, const std::string& key);
  static platform::Dict convertLoginSettingsForReg(const platform::Dict& settings);

  static void setAllUrlObjects(platform::Dict& settings);
  static void setUrlObject(platform::Dict& settings, const std::string& key);
  static void setDateObject(platform::Dict& settings, const std::string& key);
  static void serializeUrlObject(platform::Dict& settings, const std::string& key);
  // Every value serialised: the settings as the cache and the JSON form keep them.
  static platform::Dict serializedCopy(const platform::Dict& settings);

  static platform::Value urlObject(const platform::URL& url);
  static std::optional<platform::URL> urlIn(const platform::Value& value);
  static std::string dateText(platform::Date date);
  static std::optional<platform::Date> dateFromText(const std::string& text);
};
