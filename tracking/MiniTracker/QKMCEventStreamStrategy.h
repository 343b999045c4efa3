// QKMCEventStreamStrategy: the mini tracker's stream strategy, which the
// server sends as the online configuration "B01N17": into which upload
// streams a log record goes, whether it is dropped or held back, with
// sampling per event id.
//
// Content of the configuration (a JSON object): "cec" (the number 1 sets
// `mCEC`, anything else clears it) and "stms", a list of streams
// {"stm": name, "rs": [rule, ...]}. A rule holds, each optional: "ers", a
// sampling table [{"e": event id or group -1/-2/-3, "cp": rate in percent},
// ...] (a missing or non-number "cp" means 100, rates are clamped to 0-100);
// "p", "a1", "a2", "a3", "as": pattern lists for the fields PAGE, ARG1, ARG2,
// ARG3 and ARGS. A pattern equals the field, or, written "%inner%", its inner
// part occurs in the field ("%%" matches every value; a lone "%" is a plain
// text that must equal the field). Malformed parts are skipped: streams and
// rules that are not objects, streams without a text "stm", entries of "ers"
// whose "e" is no number, pattern lists that are no lists and their entries
// that are no texts. A later stream of one name replaces an earlier one.
//
// Special stream names: "drop" (discard), "delay" (hold back), "stm_d" (the
// fallback stream) and "ki_stm_d" (also the fallback stream). Matching
// (`matchWhichStream`): a matching "drop", else a matching "delay", is the
// whole answer; otherwise the matching normal streams (in name order), plus
// "stm_d" when "ki_stm_d" matches; with none: ["drop"] when a stream sampled
// the record out, else ["stm_d"] unless a "stm_d" stream exists and does not
// match (then nothing: the record has no stream).
//
// Results of rules and streams: 0 matches, 1 does not match, 3 matches but
// sampled out. Event sampling (`isEventIdOK`) looks for a rate under the id,
// the id cut to hundreds, to thousands, "-3" (ids from 20001), "-2" (ids
// from 10001) and "-1", in that order: no rate gives 1; rate 0 gives 3, 100
// gives 2, other rates draw a number of the platform's random source and give
// 2 when it modulo 100 is below the rate, else 3 (each record draws anew).
//
// Threads: a strategy is immutable once made and is read from any thread;
// the globals swap it whole (QKMCGlobalVariables::mEventStreamStrategy).
// Ownership: shared.
// Failure: malformed parts are skipped as above; text that is no JSON
// object, or lacks the configuration, gives no strategy (`initWithJson`).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

class QKMCEventsSampleConf {
 public:
  // The rate clamped to 0-100; an empty id is ignored.
  void addEventId(const std::string& eventId, std::int64_t rate);
  int isEventIdOK(std::string_view eventId) const;
  static int isSampleSuccess(int rate);

  const std::map<std::string, int>& mEventsSampleConfDict() const { return rates_; }

 private:
  std::map<std::string, int> rates_;
};

class QKMCSingleStreamRuleConf {
 public:
  using Patterns = std::optional<std::vector<std::string>>;

  int isMatchThisRule(const platform::Dict& record) const;
  // 0 when the value passes the pattern list, 1 when it fails it.
  static int isEqualOrLike(std::string_view value, const Patterns& patterns);

  std::string mStreamName;
  std::optional<QKMCEventsSampleConf> mEventsConf;
  Patterns mPagesConf, mArg1Conf, mArg2Conf, mArg3Conf, mArgsConf;
};

class QKMCSingleStreamConf {
 public:
  void addSingleStreamRuleConf(QKMCSingleStreamRuleConf rule) { mRules.push_back(std::move(rule)); }
  int isMatchThisStream(const platform::Dict& record) const;

  std::string mStreamName;
  std::vector<QKMCSingleStreamRuleConf> mRules;
};

class QKMCEventStreamStrategy {
 public:
  // From the "stms" list and the "cec" flag of the content.
  static std::shared_ptr<const QKMCEventStreamStrategy> initWithConf(const platform::Value& streams, bool cec);
  // From the content object ("stms" and "cec").
  static std::shared_ptr<const QKMCEventStreamStrategy> initWithContent(const platform::Value& content);
  // From the JSON text of a whole configuration answer: {"B01N17": {"content": ...}}.
  static std::shared_ptr<const QKMCEventStreamStrategy> initWithJson(std::string_view json);

  static bool isSpecStreamName(std::string_view name);
  static QKMCSingleStreamRuleConf generateRuleConf(const platform::Value& rule);

  // The record's streams; nothing when it has none.
  std::optional<std::vector<std::string>> matchWhichStream(const platform::Dict& record) const;

  bool mCEC() const { return cec_; }
  const std::optional<std::map<std::string, QKMCSingleStreamConf>>& mNormalStreamConfDict() const { return normal_; }
  const std::optional<std::map<std::string, QKMCSingleStreamConf>>& mSpecStreamConfDict() const { return special_; }

 private:
  void parseInit(const platform::Value& streams, bool cec);
  // The result of the special stream `name` (1 when there is none).
  int matchSpecial(std::string_view name, const platform::Dict& record) const;

  bool cec_ = false;
  std::optional<std::map<std::string, QKMCSingleStreamConf>> normal_, special_;
};
