// The builders of mini-tracker records (a record is a dictionary keyed by the
// field names of QKMCLogFieldsSchema.h, QKAnalytics.h sends it).
//
// `QKHitBuilder` keeps the record being built (`mLogFileds`); the five main
// fields are held under internal keys ("_qk_page_field", "_qk_eventid_field",
// "_qk_arg1_field", "_qk_arg2_field", "_qk_arg3_field") that `build` turns
// into PAGE, EVENTID, ARG1, ARG2 and ARG3. Its setters: `setProperty(key,
// value)` (refused without a key or a value: tag "setProperty", "pkey is nil
// or pkey is empty or pvalue is nil,please check it!") and `setProperties`
// (every entry of the dictionary).
//
// `build` answers the record, or nothing:
//   1. properties that name a main field directly make it answer nothing
//      (QKIUtils.h has written its line);
//   2. the entry with the empty key is dropped and the internal keys move to
//      their fields;
//   3. without EVENTID: tag "build:", "There is no eventid,please check it!";
//   4. the public layer's global reserves (QKIGlobalVar.h), as "k=v" pairs
//      joined by ",", become RESERVES when there are some;
//   5. the builder's own step (below).
//
// `QKCustomHitBuilder`: PAGE "QK", EVENTID "19999", ARG3 "0" preset;
//   `setEventLabel` → ARG1 (an empty one refused: tag "setEventLabel",
//   "peventid can not be nil or empty!"), `setEventPage` → PAGE (when not
//   empty), `setDurationOnEvent(ms)` → ARG3 in decimal, a negative one as 0.
//   Its build needs ARG1 (else tag "build", "eventlabel is nil,please call
//   the method setEventLabel"); every text value is then URL-encoded under
//   its URL-encoded key (QKMCUtils::convertUrlEncodeFormat), and ARG1 set
//   back to the label as it was given.
// `QKPageHitBuilder`: EVENTID "2001", ARG3 "0" preset; `setPageName` → PAGE
//   (an empty one refused: tag "QKPageHitBuilder:setPageName", "pagename is
//   not nil and not empty,please check it!"), `setReferPage` → ARG1 (when
//   not empty), `setDurationOnPage(ms)` → ARG3 as for events. Its build
//   needs PAGE (else tag "build", "there is no page name for
//   pagehitbuilder,please call the method setPageName!").
// `QKOirginalCustomHitBuilder`: nothing preset; `setPageName`, `setEventId`,
//   `setArg1`, `setArg2`, `setArg3` (each when not empty: an empty field
//   counts as absent) and `setArgs` (every entry, as extra keys).
//
// Threads: a builder is used by one thread at a time.
// Ownership: the caller owns the builder; `build` answers a copy.
// Failure: refusals are the logger's error lines (output kind 1); a refused
// setter changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/value.h"

class QKHitBuilder {
 public:
  virtual ~QKHitBuilder() = default;

  void setProperty(const std::string& key, const platform::Value& value);
  void setProperties(const platform::Dict& properties);
  std::optional<platform::Dict> build() const;

 protected:
  void setField(const char* internalKey, const std::string& value) { mLogFileds[internalKey] = value; }
  // The builder's own last step; nothing refuses the record.
  virtual std::optional<platform::Dict> finish(platform::Dict record) const { return record; }
  // ARG3 of a duration in milliseconds, a negative one as 0.
  void setDuration(std::int64_t milliseconds);

  platform::Dict mLogFileds;
};

class QKCustomHitBuilder : public QKHitBuilder {
 public:
  QKCustomHitBuilder();
  void setEventLabel(const std::string& label);
  void setEventPage(const std::string& page);
  void setDurationOnEvent(std::int64_t milliseconds) { setDuration(milliseconds); }

 protected:
  std::optional<platform::Dict> finish(platform::Dict record) const override;
};

class QKPageHitBuilder : public QKHitBuilder {
 public:
  QKPageHitBuilder();
  void setPageName(const std::string& pageName);
  void setReferPage(const std::string& referPage);
  void setDurationOnPage(std::int64_t milliseconds) { setDuration(milliseconds); }

 protected:
  std::optional<platform::Dict> finish(platform::Dict record) const override;
};

class QKOirginalCustomHitBuilder : public QKHitBuilder {
 public:
  void setPageName(const std::string& pageName);
  void setEventId(const std::string& eventId);
  void setArg1(const std::string& arg);
  void setArg2(const std::string& arg);
  void setArg3(const std::string& arg);
  void setArgs(const platform::Dict& args) { setProperties(args); }
};
