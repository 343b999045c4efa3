/*
 * Answers schema lookups by scanning the fixed field table, and reads record values as text.
 */
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"

#include <algorithm>

bool QKMCLogFieldsSchema::isField(std::string_view key) {
  // A linear, case-sensitive scan of the 34 names.
  return std::find(kFields.begin(), kFields.end(), key) != kFields.end();
}

std::string QKMCLogFieldsSchema::fieldText(const platform::Value& value) {
  if (value.isText()) return value.text();
  if (value.isInteger() || value.isReal()) return value.stringValue();
  return {};
}

std::string QKMCLogFieldsSchema::fieldText(const platform::Dict& record, std::string_view key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : fieldText(it->second);
}
