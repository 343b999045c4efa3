/*
 * Turns one tracker event into a readable log line, and checks or rewrites event fields so the
 * record separators cannot appear in them. `translate` picks a fixed prefix by event id, fills in
 * the fields that id uses, appends the args description when there is one and closes the brace.
 * The trace checks build on `isFieldFormatOK`, and `correctField` offers rewriting as the
 * alternative to refusing a field.
 */
#include "tracking/Tracker/QKLogTranslater.h"

#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "tracking/Tracker/QKUtils.h"

std::string QKLogTranslater::translate(std::string_view page, std::int32_t eventId, std::string_view arg1,
                                       std::string_view arg2, std::string_view arg3, const platform::Dict& args) {
  using platform::stringWithFormat;
  std::string text;
  switch (eventId) {
    // These ids return at once, so they never carry the args or the closing brace.
    case 1002:
      return "(FIRST_START)";
    case 1003:
      return "(START)";
    case 1009:
      return "(FROM_BACKGROUND)";
    case 6003:
      return "";
    case 1005:
      text = stringWithFormat("(LOCATION){Page:%@,longitude:%@,latitude:%@", page, arg1, arg2);
      break;
    case 1006:
      text = stringWithFormat("(USER_REGISTER){UserNick:%@", arg1);
      break;
    case 1007:
      text = stringWithFormat("(LOGIN_IN){UserNick:%@", arg1);
      break;
    case 1008:
      text = stringWithFormat("(LOGIN_OUT){UserNick:%@", arg1);
      break;
    case 1010:
      text = stringWithFormat("(TO_BACKGROUND){Resident:%@", arg1);
      break;
    case 2001:
      text = stringWithFormat("(PAGE){Page:%@,From:%@,By:%@,Duration:%@", page, arg1, arg2, arg3);
      break;
    case 2101:
      text = stringWithFormat("(CTRL_CLICKED){Page:%@,ControlName:%@", page, arg1);
      break;
    case 2102:
      // Index comes from arg3, and arg2 is skipped.
      text = stringWithFormat("(CTRL_ITEM_SELECTED){Page:%@,ControlName:%@,Index:%@", page, arg1, arg3);
      break;
    case 4002:
      text = stringWithFormat("(PUSH_ARRIVE){PushName:%@", arg1);
      break;
    case 4003:
      text = stringWithFormat("(PUSH_DISPLAY){PushName:%@", arg1);
      break;
    case 4004:
      text = stringWithFormat("(PUSH_VIEW){PushName:%@", arg1);
      break;
    case 4005:
      text = stringWithFormat("(SEARCH_KEYWORD){Category:%@,Keyword:%@", arg1, arg2);
      break;
    case 5001:
      text = stringWithFormat("(SHARE){Category:%@,Content:%@", arg1, arg2);
      break;
    case 8001:
      text = stringWithFormat("(TRADE){OrderID:%@", arg1);
      break;
    case 19999:
      // Duration comes from arg3 and is labelled in milliseconds.
      text = stringWithFormat("(CUSTOM){EventID:%@,Duration:%@(ms)", arg1, arg3);
      break;
    default:
      // Unknown ids print all four fields, with the id itself in the prefix.
      text = stringWithFormat("(NOMATCH:%d){Page:%@,arg1:%@,arg2:%@,arg3:%@", eventId, page, arg1, arg2, arg3);
      break;
  }
  // The description is appended only when getDictDescribe gives one; for example, id 8001 with
  // arg1 "A1" and no description gives "(TRADE){OrderID:A1}".
  if (const std::optional<std::string> described = QKStringUtils::getDictDescribe(args)) {
    text += ",args|" + *described;
  }
  return text + "}";
}

bool QKTraceUtils::isFieldFormatOK(std::optional<std::string_view> field) {
  return !field || (field->find('\n') == std::string_view::npos && field->find("||") == std::string_view::npos);
}

bool QKTraceUtils::isArgsFieldFormatOK(std::optional<std::string_view> field) {
  if (!field) return true;
  if (!isFieldFormatOK(field)) return false;
  // The reserved names match as substrings anywhere in the description, so a key such as "depth"
  // also fails.
  for (std::string_view reserved : {"dep", "idx", "_cp"}) {
    if (field->find(reserved) != std::string_view::npos) return false;
  }
  return true;
}

bool QKTraceUtils::isTraceOK(std::optional<std::string_view> page, std::optional<std::string_view> arg1,
                             std::optional<std::string_view> arg2, std::optional<std::string_view> arg3,
                             const platform::Dict& args) {
  // The args description is built once and checked with the stricter rule; an absent description
  // passes.
  const std::optional<std::string> described = QKStringUtils::getDictDescribe(args);
  return isFieldFormatOK(page) && isFieldFormatOK(arg1) && isFieldFormatOK(arg2) && isFieldFormatOK(arg3) &&
         isArgsFieldFormatOK(described ? std::optional<std::string_view>(*described) : std::nullopt);
}

std::string QKTraceUtils::correctField(std::optional<std::string_view> field) {
  if (!field) return "";
  // For example, "a||b\nc" becomes "a$DoubleVLines$b$Newline$c".
  return platform::replacingOccurrences(platform::replacingOccurrences(*field, "\n", "$Newline$"), "||",
                                        "$DoubleVLines$");
}
