// QKDictionaryUtils: the dictionary helpers of the usage tracker's session,
// executor and protocol.
//
// `convertUrlEncodeFormat`: every entry whose value is a text under its
// percent-escaped key with its escaped value (tracking/Tracker/QKUtils.h);
// other entries as they are; none for none.
//
// `mergeDictionary(old, new)`: with both, a copy of the old one into which
// every entry of the new one is set whose key is not empty and whose value
// is not null (the new value wins); with one of them missing, the other one
// as it is.
//
// Threads: any. Failure: none.
#pragma once

#include <optional>

#include "platform/core/value.h"

class QKDictionaryUtils {
 public:
  static std::optional<platform::Dict> convertUrlEncodeFormat(const std::optional<platform::Dict>& dict);
  static std::optional<platform::Dict> mergeDictionary(const std::optional<platform::Dict>& oldDict,
                                                       const std::optional<platform::Dict>& newDict);
};
