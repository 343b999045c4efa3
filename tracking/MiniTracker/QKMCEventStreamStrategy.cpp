/*
 * Decides which upload streams a log record goes to, from the server's stream configuration.
 * Parsing flows from `initWithJson` through `initWithContent` and `initWithConf` to `parseInit`.
 * `parseInit` builds one `QKMCSingleStreamConf` per stream name and sorts it into the normal or
 * the special map. `generateRuleConf` turns each rule into pattern lists and an optional
 * `QKMCEventsSampleConf`. Matching goes the other way: `matchWhichStream` asks each stream, each
 * stream asks its rules in order, and each rule checks the fields and then samples the event id.
 * Results travel as the codes 0 (match), 1 (no match), 2 (sampled in) and 3 (sampled out). A
 * finished strategy is handed out as a const shared pointer and is not changed afterwards.
 */
#include "tracking/MiniTracker/QKMCEventStreamStrategy.h"

#include <algorithm>

#include "platform/core/random.h"
#include "platform/foundation/json.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr int kMatch = 0;
constexpr int kNoMatch = 1;
constexpr int kSampledIn = 2;
constexpr int kSampledOut = 3;

// A value that is not a list gives no list, so the field is not checked at all. A list whose
// entries are all non-texts gives an empty list, which also passes every value.
QKMCSingleStreamRuleConf::Patterns patterns(const Value& list) {
  if (!list.isList()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& entry : list.list()) {
    if (entry.isText()) out.push_back(entry.text());
  }
  return out;
}

// "%Detail%" matches "ItemDetailView" by containment. "%%" has an empty inner part, which `find`
// locates in any value. A lone "%" is too short for the containment form and must be equal.
bool fits(std::string_view value, std::string_view pattern) {
  if (pattern.size() >= 2 && pattern.front() == '%' && pattern.back() == '%') {
    return value.find(pattern.substr(1, pattern.size() - 2)) != std::string_view::npos;
  }
  return value == pattern;
}

}  // namespace

void QKMCEventsSampleConf::addEventId(const std::string& eventId, std::int64_t rate) {
  if (eventId.empty()) return;
  // Rates outside 0-100 are clamped, so 250 is stored as 100 and -5 as 0; a repeated id keeps the
  // last rate.
  rates_[eventId] = static_cast<int>(std::clamp<std::int64_t>(rate, 0, 100));
}

int QKMCEventsSampleConf::isSampleSuccess(int rate) {
  if (rate <= 0) return kSampledOut;
  if (rate >= 100) return kSampledIn;
  // Example with rate 30: a draw of 4229 gives 29, which is below 30, so it is sampled in; 130
  // gives 30 and 4294967295 gives 95, both sampled out.
  return static_cast<int>(platform::Random::uint32() % 100) < rate ? kSampledIn : kSampledOut;
}

int QKMCEventsSampleConf::isEventIdOK(std::string_view eventId) const {
  if (eventId.empty()) return kNoMatch;
  const std::int64_t n = Value(eventId).intValue();
  // Example: "2199" tries "2199", then "2100", then "2000", then "-1". The first key that has a
  // rate decides, even when that rate samples the record out.
  std::vector<std::string> keys = {std::string(eventId), std::to_string(n / 100 * 100),
                                   std::to_string(n / 1000 * 1000)};
  // "-3" is tried before "-2", so for 20001 a "-3" rate of 0 wins over a "-2" rate of 100.
  if (n >= 20001) keys.push_back("-3");
  if (n >= 10001) keys.push_back("-2");
  keys.push_back("-1");
  for (const std::string& key : keys) {
    if (auto it = rates_.find(key); it != rates_.end()) return isSampleSuccess(it->second);
  }
  return kNoMatch;
}

int QKMCSingleStreamRuleConf::isEqualOrLike(std::string_view value, const Patterns& list) {
  if (!list || list->empty()) return kMatch;
  // A missing or empty field fails any non-empty list, even "%%".
  if (value.empty()) return kNoMatch;
  for (const std::string& pattern : *list) {
    if (fits(value, pattern)) return kMatch;
  }
  return kNoMatch;
}

int QKMCSingleStreamRuleConf::isMatchThisRule(const Dict& record) const {
  const struct {
    const char* field;
    const Patterns& list;
    const char* conf;
  } checks[] = {{"PAGE", mPagesConf, "PageConf(page=%@)"},
                {"ARG1", mArg1Conf, "Arg1Conf(arg1=%@)"},
                {"ARG2", mArg2Conf, "Arg2Conf(arg2=%@)"},
                {"ARG3", mArg3Conf, "Arg3Conf(arg3=%@)"},
                {"ARGS", mArgsConf, "ArgsConf(args=%@)"}};
  for (const auto& check : checks) {
    const std::string value = QKMCLogFieldsSchema::fieldText(record, check.field);
    // All five field checks must pass; a field absent from the record reads as empty text here.
    if (isEqualOrLike(value, check.list) != kMatch) {
      QKMCLogger::d(2, "QKMCSingleStreamRuleConf:isMatchThisRule", "this log do not match %@ because of %@ (%@)",
                    mStreamName, std::string(check.conf), value);
      return kNoMatch;
    }
  }
  if (!mEventsConf) return kMatch;
  const int sampled = mEventsConf->isEventIdOK(QKMCLogFieldsSchema::fieldText(record, "EVENTID"));
  // Sampled in becomes a plain match. No rate for the event id stays 1 (no match), and sampled out
  // stays 3.
  return sampled == kSampledIn ? kMatch : sampled;
}

int QKMCSingleStreamConf::isMatchThisStream(const Dict& record) const {
  // A stream without rules is only logged; the loop below then gives no match, so such a stream
  // never matches.
  if (mRules.empty()) {
    QKMCLogger::d(2, "QKMCSingleStreamConf:isMatchThisStream", "There is no rules in stream(%@) conf", mStreamName);
  }
  for (const QKMCSingleStreamRuleConf& rule : mRules) {
    const int result = rule.isMatchThisRule(record);
    // The first rule that answers with a match or with sampled out decides the stream; only a
    // no-match moves on to the next rule.
    if (result != kNoMatch) return result;
  }
  return kNoMatch;
}

std::shared_ptr<const QKMCEventStreamStrategy> QKMCEventStreamStrategy::initWithConf(const Value& streams, bool cec) {
  auto strategy = std::make_shared<QKMCEventStreamStrategy>();
  strategy->parseInit(streams, cec);
  return strategy;
}

std::shared_ptr<const QKMCEventStreamStrategy> QKMCEventStreamStrategy::initWithContent(const Value& content) {
  const Value& cec = content["cec"];
  // Only a number equal to 1 sets the flag; the text "1", true, 2 and null all clear it.
  return initWithConf(content["stms"], (cec.isInteger() || cec.isReal()) && cec.doubleValue() == 1);
}

std::shared_ptr<const QKMCEventStreamStrategy> QKMCEventStreamStrategy::initWithJson(std::string_view json) {
  const std::optional<Value> answer = platform::JSONSerialization::JSONObjectWithString(json);
  // Text that is not a JSON object, a missing "B01N17" or a content that is not an object all give
  // no strategy rather than an empty one.
  if (!answer || !answer->isDict()) return nullptr;
  const Value& content = (*answer)["B01N17"]["content"];
  if (!content.isDict()) return nullptr;
  return initWithContent(content);
}

bool QKMCEventStreamStrategy::isSpecStreamName(std::string_view name) {
  return name == "drop" || name == "delay" || name == "ki_stm_d" || name == "stm_d";
}

QKMCSingleStreamRuleConf QKMCEventStreamStrategy::generateRuleConf(const Value& rule) {
  QKMCSingleStreamRuleConf conf;
  if (const Value& table = rule["ers"]; table.isList()) {
    QKMCEventsSampleConf rates;
    for (const Value& entry : table.list()) {
      const Value& id = entry["e"];
      if (!id.isInteger() && !id.isReal()) continue;
      const Value& rate = entry["cp"];
      // The id is written back as integer text, so the JSON number 2101 becomes the key "2101". A
      // missing or non-numeric "cp" counts as 100.
      rates.addEventId(std::to_string(id.intValue()), rate.isInteger() || rate.isReal() ? rate.intValue() : 100);
    }
    conf.mEventsConf = std::move(rates);
  }
  conf.mPagesConf = patterns(rule["p"]);
  conf.mArg1Conf = patterns(rule["a1"]);
  conf.mArg2Conf = patterns(rule["a2"]);
  conf.mArg3Conf = patterns(rule["a3"]);
  conf.mArgsConf = patterns(rule["as"]);
  return conf;
}

void QKMCEventStreamStrategy::parseInit(const Value& streams, bool cec) {
  cec_ = cec;
  // A `streams` value that is no list gives no streams, and both maps stay unset.
  for (const Value& stream : streams.list()) {
    const Value& name = stream["stm"];
    if (!stream.isDict() || !name.isText()) continue;
    QKMCSingleStreamConf conf;
    conf.mStreamName = name.text();
    for (const Value& rule : stream["rs"].list()) {
      if (!rule.isDict()) continue;
      QKMCSingleStreamRuleConf ruleConf = generateRuleConf(rule);
      ruleConf.mStreamName = conf.mStreamName;
      conf.addSingleStreamRuleConf(std::move(ruleConf));
    }
    auto& target = isSpecStreamName(conf.mStreamName) ? special_ : normal_;
    // The maps are created only when a stream lands in them, so an empty configuration leaves both
    // unset. A later stream with the same name replaces the earlier one.
    if (!target) target.emplace();
    (*target)[conf.mStreamName] = std::move(conf);
  }
}

int QKMCEventStreamStrategy::matchSpecial(std::string_view name, const Dict& record) const {
  if (!special_) return kNoMatch;
  auto it = special_->find(std::string(name));
  return it == special_->end() ? kNoMatch : it->second.isMatchThisStream(record);
}

std::optional<std::vector<std::string>> QKMCEventStreamStrategy::matchWhichStream(const Dict& record) const {
  if (special_) {
    // A matching "drop" is checked before "delay", and either one alone is the whole answer
    // without looking at the normal streams.
    if (matchSpecial("drop", record) == kMatch) return std::vector<std::string>{"drop"};
    if (matchSpecial("delay", record) == kMatch) return std::vector<std::string>{"delay"};
  }
  std::vector<std::string> names;
  bool sampledOut = false;
  if (normal_) {
    // Normal streams are visited in map (name) order, which fixes the order of the returned names.
    for (const auto& [name, stream] : *normal_) {
      const int result = stream.isMatchThisStream(record);
      if (result == kMatch) names.push_back(name);
      if (result == kSampledOut) sampledOut = true;
    }
  }
  const int extra = matchSpecial("ki_stm_d", record);
  // A matching "ki_stm_d" appends "stm_d" and returns at once, even when no normal stream matched.
  if (extra == kMatch) {
    names.push_back("stm_d");
    return names;
  }
  if (extra == kSampledOut) sampledOut = true;
  if (!names.empty()) return names;
  // No match, but some stream sampled the record out, so the record is dropped rather than sent to
  // the fallback.
  if (sampledOut) return std::vector<std::string>{"drop"};
  const bool hasFallback = special_ && special_->contains("stm_d");
  // With no "stm_d" stream the fallback is unconditional; with one, it must match (a sampled-out
  // result counts as not matching) or the record gets no stream.
  if (!hasFallback || matchSpecial("stm_d", record) == kMatch) return std::vector<std::string>{"stm_d"};
  QKMCLogger::d(2, "QKMCEventStreamStrategy:matchWhichStream", "There is no matched stream,return nil!");
  return std::nullopt;
}
