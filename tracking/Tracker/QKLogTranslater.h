// QKLogTranslater: the readable one-line form of a tracker event for the log;
// QKTraceUtils: the field checks that keep the record separators ("\n" and
// "||") out of event fields.
//
// `translate(page, eventId, arg1, arg2, arg3, args)`: texts that are empty
// stand for missing ones. The event id picks a layout:
//   1002 "(FIRST_START)", 1003 "(START)", 1009 "(FROM_BACKGROUND)", 6003 "";
//   the others a text with "{" and their fields, then ",args|" and the args'
//   description (QKStringUtils::getDictDescribe) when there is one, then "}":
//   1005 "(LOCATION){Page:<page>,longitude:<arg1>,latitude:<arg2>",
//   1006 / 1007 / 1008 "(USER_REGISTER)" / "(LOGIN_IN)" / "(LOGIN_OUT)" with
//   "{UserNick:<arg1>", 1010 "(TO_BACKGROUND){Resident:<arg1>",
//   2001 "(PAGE){Page:<page>,From:<arg1>,By:<arg2>,Duration:<arg3>",
//   2101 "(CTRL_CLICKED){Page:<page>,ControlName:<arg1>",
//   2102 "(CTRL_ITEM_SELECTED){Page:<page>,ControlName:<arg1>,Index:<arg3>",
//   4002 / 4003 / 4004 "(PUSH_ARRIVE)" / "(PUSH_DISPLAY)" / "(PUSH_VIEW)" with
//   "{PushName:<arg1>", 4005 "(SEARCH_KEYWORD){Category:<arg1>,Keyword:<arg2>",
//   5001 "(SHARE){Category:<arg1>,Content:<arg2>", 8001 "(TRADE){OrderID:<arg1>",
//   19999 "(CUSTOM){EventID:<arg1>,Duration:<arg3>(ms)", any other
//   "(NOMATCH:<id>){Page:<page>,arg1:<arg1>,arg2:<arg2>,arg3:<arg3>".
//
// Threads: any; no state. Failure: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

class QKLogTranslater {
 public:
  static std::string translate(std::string_view page, std::int32_t eventId, std::string_view arg1,
                               std::string_view arg2, std::string_view arg3, const platform::Dict& args);
};

class QKTraceUtils {
 public:
  // True for nothing and for a text holding neither "\n" nor "||".
  static bool isFieldFormatOK(std::optional<std::string_view> field);
  // As `isFieldFormatOK`, and false also when "dep", "idx" or "_cp" appears.
  static bool isArgsFieldFormatOK(std::optional<std::string_view> field);
  // The page and the three args pass `isFieldFormatOK`, the args'
  // description `isArgsFieldFormatOK`.
  static bool isTraceOK(std::optional<std::string_view> page, std::optional<std::string_view> arg1,
                        std::optional<std::string_view> arg2, std::optional<std::string_view> arg3,
                        const platform::Dict& args);
  // Every "\n" written "$Newline$" and every "||" "$DoubleVLines$"; "" for
  // nothing.
  static std::string correctField(std::optional<std::string_view> field);
};
