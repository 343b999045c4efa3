/*
 * Rejects properties that would overwrite a record's main fields; only the first reserved key
 * found, in the list's order, is logged, and that ends the check.
 */
#include "tracking/MiniTracker/QKIUtils.h"

#include "tracking/MiniTracker/QKMCLogger.h"

bool QKIUtils::checkIlleagleProperty(const platform::Dict& dict) {
  for (const char* field : {"PAGE", "EVENTID", "ARG1", "ARG2", "ARG3", "ARGS"}) {
    if (!dict.contains(field)) continue;
    const std::string name(field);
    // The two %@ slots take the key and, only for PAGE, a single blank placed before the comma.
    QKMCLogger::e(1, "checkIlleaglePropertyKey",
                  "IlleaglePropertyKey(%@) is setted when you call the method setProperty or setProperties or "
                  "setGlobalProperty or setGlobalProperties%@,please use another key to replace it!",
                  name, std::string(name == "PAGE" ? " " : ""));
    return false;
  }
  return true;
}
