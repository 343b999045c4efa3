/*
 * Collects the fields of one tracker record in mLogFileds and turns them into the dictionary that
 * is sent. Setters write the main fields under internal keys, and properties go in under their own
 * keys. build copies that dictionary and refuses it through QKIUtils's property check. It then
 * drops the empty key, renames the internal keys, requires EVENTID, adds RESERVES and passes the
 * result to the concrete builder's virtual finish. Constructors preset fields, so a builder can
 * pass the EVENTID check without any setter call; finish adds the last requirement or the URL
 * encoding.
 */
#include "tracking/MiniTracker/QKHitBuilder.h"

#include <algorithm>
#include <utility>

#include "platform/text/format.h"
#include "tracking/MiniTracker/QKIGlobalVar.h"
#include "tracking/MiniTracker/QKIUtils.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;

namespace {

// Setters store the main fields under these keys rather than under the final names, and build
// renames each one.
constexpr const char* kPageKey = "_qk_page_field";
constexpr const char* kEventIdKey = "_qk_eventid_field";
constexpr const char* kArg1Key = "_qk_arg1_field";
constexpr const char* kArg2Key = "_qk_arg2_field";
constexpr const char* kArg3Key = "_qk_arg3_field";

// Pairs of internal key and record field, walked in order by build; a key that was never set is
// skipped.
constexpr std::pair<const char*, const char*> kInternalFields[] = {
    {kPageKey, "PAGE"}, {kEventIdKey, "EVENTID"}, {kArg1Key, "ARG1"}, {kArg2Key, "ARG2"}, {kArg3Key, "ARG3"}};

}  // namespace

void QKHitBuilder::setProperty(const std::string& key, const platform::Value& value) {
  // A refused call leaves any earlier value for the key in place.
  if (key.empty() || value.isNull()) {
    QKMCLogger::e(1, "setProperty", "pkey is nil or pkey is empty or pvalue is nil,please check it!");
    return;
  }
  // A repeated key replaces the earlier value.
  mLogFileds[key] = value;
}

void QKHitBuilder::setProperties(const Dict& properties) {
  // No checks here: an empty key is kept until build erases it, and a main field name used as a
  // key is caught by the check in build.
  for (const auto& [key, value] : properties) mLogFileds[key] = value;
}

void QKHitBuilder::setDuration(std::int64_t milliseconds) {
  // Negative durations are clamped first, so -5 gives "0" and 1500 gives "1500"; the cast makes
  // the argument match %lld.
  setField(kArg3Key, platform::stringWithFormat("%lld", static_cast<long long>(std::max<std::int64_t>(milliseconds, 0))));
}

std::optional<Dict> QKHitBuilder::build() const {
  // The check runs on the stored keys before any renaming, so a property named ARG2 refuses the
  // whole record even though the builder's own ARG2 sits under an internal key.
  if (!QKIUtils::checkIlleagleProperty(mLogFileds)) return std::nullopt;
  Dict record = mLogFileds;
  // The empty key can only come in through setProperties; it never reaches the record.
  record.erase("");
  for (const auto& [internal, field] : kInternalFields) {
    auto it = record.find(internal);
    if (it == record.end()) continue;
    // The value is moved out before erase invalidates the iterator.
    platform::Value value = std::move(it->second);
    record.erase(it);
    record[field] = std::move(value);
  }
  // An EVENTID preset by a constructor passes here, so for the event builder a missing label is
  // only found in finish.
  if (QKMCLogFieldsSchema::fieldText(record, "EVENTID").empty()) {
    QKMCLogger::e(1, "build:", "There is no eventid,please check it!");
    return std::nullopt;
  }
  // Added before finish, so the event builder's URL encoding covers RESERVES too.
  if (const auto reserves = QKMCUtils::getDictDescribe(QKIGlobalVar::getInstance().mGlobalReserves.get())) {
    record["RESERVES"] = *reserves;
  }
  // A nullopt from finish makes build answer nothing.
  return finish(std::move(record));
}

QKCustomHitBuilder::QKCustomHitBuilder() {
  // With these presets only the label is missing before build can succeed.
  setField(kPageKey, "QK");
  setField(kEventIdKey, "19999");
  setField(kArg3Key, "0");
}

void QKCustomHitBuilder::setEventLabel(const std::string& label) {
  if (label.empty()) {
    QKMCLogger::e(1, "setEventLabel", "peventid can not be nil or empty!");
    return;
  }
  setField(kArg1Key, label);
}

void QKCustomHitBuilder::setEventPage(const std::string& page) {
  if (!page.empty()) setField(kPageKey, page);
}

// The label is read before encoding so it can be written back as given: "a b" stays "a b" while
// the other text values are encoded.
std::optional<Dict> QKCustomHitBuilder::finish(Dict record) const {
  const std::string label = QKMCLogFieldsSchema::fieldText(record, "ARG1");
  if (label.empty()) {
    QKMCLogger::e(1, "build", "eventlabel is nil,please call the method setEventLabel");
    return std::nullopt;
  }
  Dict encoded = QKMCUtils::convertUrlEncodeFormat(record);
  encoded["ARG1"] = label;
  return encoded;
}

QKPageHitBuilder::QKPageHitBuilder() {
  // No PAGE preset: finish refuses until setPageName stores a non-empty name.
  setField(kEventIdKey, "2001");
  setField(kArg3Key, "0");
}

void QKPageHitBuilder::setPageName(const std::string& pageName) {
  if (pageName.empty()) {
    QKMCLogger::e(1, "QKPageHitBuilder:setPageName", "pagename is not nil and not empty,please check it!");
    return;
  }
  setField(kPageKey, pageName);
}

void QKPageHitBuilder::setReferPage(const std::string& referPage) {
  // An empty referrer leaves ARG1 absent rather than empty.
  if (!referPage.empty()) setField(kArg1Key, referPage);
}

std::optional<Dict> QKPageHitBuilder::finish(Dict record) const {
  if (QKMCLogFieldsSchema::fieldText(record, "PAGE").empty()) {
    QKMCLogger::e(1, "build", "there is no page name for pagehitbuilder,please call the method setPageName!");
    return std::nullopt;
  }
  return record;
}

// These setters ignore empty text, so the field stays absent; without setEventId, build fails its
// EVENTID check.
void QKOirginalCustomHitBuilder::setPageName(const std::string& pageName) {
  if (!pageName.empty()) setField(kPageKey, pageName);
}

void QKOirginalCustomHitBuilder::setEventId(const std::string& eventId) {
  if (!eventId.empty()) setField(kEventIdKey, eventId);
}

void QKOirginalCustomHitBuilder::setArg1(const std::string& arg) {
  if (!arg.empty()) setField(kArg1Key, arg);
}

void QKOirginalCustomHitBuilder::setArg2(const std::string& arg) {
  if (!arg.empty()) setField(kArg2Key, arg);
}

void QKOirginalCustomHitBuilder::setArg3(const std::string& arg) {
  if (!arg.empty()) setField(kArg3Key, arg);
}
