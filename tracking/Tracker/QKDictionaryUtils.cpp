/*
 * Helpers for optional dictionaries: one passes none through around the mini tracker's URL
 * encoding, the other merges a new dictionary over an old one.
 */
#include "tracking/Tracker/QKDictionaryUtils.h"

#include "tracking/MiniTracker/QKMCUtils.h"

std::optional<platform::Dict> QKDictionaryUtils::convertUrlEncodeFormat(const std::optional<platform::Dict>& dict) {
  if (!dict) return std::nullopt;
  return QKMCUtils::convertUrlEncodeFormat(*dict);
}

std::optional<platform::Dict> QKDictionaryUtils::mergeDictionary(const std::optional<platform::Dict>& oldDict,
                                                                 const std::optional<platform::Dict>& newDict) {
  // Both missing gives none.
  if (!oldDict || !newDict) return oldDict ? oldDict : newDict;
  platform::Dict merged = *oldDict;
  for (const auto& [key, value] : *newDict)
    if (!key.empty() && !value.isNull()) merged[key] = value;
  return merged;
}
