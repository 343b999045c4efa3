// QKIUtils: the public layer's test of properties that would overwrite a
// record's main fields. `checkIlleagleProperty(dict)` is true when the
// dictionary holds none of PAGE, EVENTID, ARG1, ARG2, ARG3, ARGS as a key;
// otherwise it writes the error line (tag "checkIlleaglePropertyKey") of the
// first of them found in that order and is false:
//   "IlleaglePropertyKey(PAGE) is setted when you call the method setProperty
//   or setProperties or setGlobalProperty or setGlobalProperties ,please use
//   another key to replace it!" for PAGE (a blank before the comma), and the
//   same text with the field's name and no blank for the others.
//
// Threads: any. Failure: none.
#pragma once

#include "platform/core/value.h"

class QKIUtils {
 public:
  static bool checkIlleagleProperty(const platform::Dict& dict);
};
