// The executor's manual pages, clicks and item selections (declared in
// QKExec.h).
#include <mutex>

#include "platform/core/named_lock.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKEasyTraceParamCache.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKTraceStack.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

using platform::Dict;

namespace {

constexpr std::int32_t kPageState = 1;  // the current page has left
constexpr const char* kBackgroundPage = "Page_Background";

// A recursive mutex looked up by name. Every access to pageEventCache_ below takes it, so enters,
// leaves, renames and property updates on different threads see one consistent map.
std::recursive_mutex& pageCacheLock() { return platform::namedLock("PAGE_EVENT_CACHE_OPT_LOCK"); }

bool isEmpty(const QKOptionalText& text) { return !text || text->empty(); }

}  // namespace

// Only the exact prefixes "Page_" and "page_" are kept as they are. "Files" becomes "Page_Files",
// "" becomes "Page_", and no name at all gives "-".
std::string QKExec::fullPageName(const QKOptionalText& name) {
  if (!name) return "-";
  if (name->starts_with("Page_") || name->starts_with("page_")) return *name;
  return "Page_" + *name;
}

std::string QKExec::simplePageName(const QKOptionalText& name) {
  if (!name) return "-";
  if (name->starts_with("Page_") || name->starts_with("page_")) return name->substr(5);
  return *name;
}

std::string QKExec::fullCurrentPageName() const {
  auto s = session();
  return fullPageName(s ? s->mCurrentPageName() : std::nullopt);
}

// A bound name replaces the given one only when it is non-empty text. Simple mode then cuts a
// trailing "Controller", and the prefix comes last, so with "C" bound to "DetailViewController",
// simple mode gives "Page_DetailView".
std::string QKExec::normalisedPageName(const QKOptionalText& name) const {
  QKOptionalText normalised = name;
  if (name) {
    const QKOptionalArgs bound = mPageNameDict();
    const auto to = bound ? bound->find(*name) : Dict::const_iterator{};
    if (bound && to != bound->end() && to->second.isText() && !to->second.text().empty())
      normalised = to->second.text();
  }
  if (normalised && mIsUseSimplePageName()) normalised = easyTracePageName(*normalised);
  return fullPageName(normalised);
}

// Returns a copy taken under the lock, so the caller holds nothing inside the shared map.
std::optional<QKPageEventDelayItem> QKExec::pageItem(const std::string& fullName) const {
  std::lock_guard hold(pageCacheLock());
  const auto found = pageEventCache_.find(fullName);
  return found == pageEventCache_.end() ? std::nullopt : std::optional(found->second);
}

void QKExec::pageEnter(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp) {
  // An empty name is only logged; the enter still goes on, under "Page_".
  if (isEmpty(page)) QKLogger::e(1, "PageEnter", "The pageName can not be empty.");
  auto s = session();
  if (!s) return;
  const std::string full = normalisedPageName(page.value_or(""));
  const QKOptionalText previous = s->mCurrentPageName();
  // A state other than kPageState means the page is still open, so entering it again changes
  // nothing.
  if (previous == full && s->mPageState() != kPageState) {
    QKLogger::i(1, "PageEnter", "Page has entered.(%@)", full);
    return;
  }
  // The open page is closed at the new page's enter time, so its stay ends where this page's
  // begins.
  if (s->mPageState() != kPageState && previous) pageLeave(previous, std::nullopt, timestamp);
  {
    auto vars = variables();
    std::lock_guard hold(pageCacheLock());
    // operator[] reuses an entry made earlier by updatePageName or updatePageProperties, and only
    // the four fields below are overwritten, so a custom name and properties set before the enter
    // survive it.
    QKPageEventDelayItem& item = pageEventCache_[full];
    item.mTimestamp = timestamp;
    item.mPrePage = vars && vars->mIsRunningBackground() ? QKOptionalText(kBackgroundPage) : previous;
    item.mPreControlName = s->mCurrentControlName();
    item.mArgs = args;
  }
  s->currentPageName(full);
  s->pageEnter(timestamp);
  s->setMPageState(0);
}

void QKExec::pageLeave(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp) {
  // The page's property cache is cleared even when the leave is refused below.
  QKEasyTraceParamCache::sharedInstance().clearPagePDictCache(page);
  auto s = session();
  if (!s) return;
  if (s->mPageState() == kPageState) {
    QKLogger::i(1, "PageLeave", "Page had already left.(%@)", page.value_or(""));
    return;
  }
  if (isEmpty(page)) QKLogger::e(1, "pageLeave", "The pageName can not be empty.");
  const std::string full = normalisedPageName(page.value_or(""));
  QKOptionalText custom;
  {
    std::lock_guard hold(pageCacheLock());
    const auto found = pageEventCache_.find(full);
    if (found != pageEventCache_.end() && !isEmpty(found->second.mCPageName)) custom = found->second.mCPageName;
  }
  const QKOptionalText current = s->mCurrentPageName();
  if (current != full) {
    QKLogger::i(1, "PageLeave", "Page name is inconsistent(P:%@,C:%@)", full, current.value_or(""));
    return;
  }
  s->pageLeave(timestamp);
  // The stay is read from the session after its pageLeave and goes out as arg3.
  const std::int64_t stay = s->mPreForegroundResident();

  std::optional<QKPageEventDelayItem> item;
  {
    std::lock_guard hold(pageCacheLock());
    if (auto found = pageEventCache_.find(full); found != pageEventCache_.end()) {
      item = std::move(found->second);
      // The entry is removed, so a custom name and properties last for one visit only.
      pageEventCache_.erase(found);
    }
  }
  if (!item) return;
  // Later dictionaries win: leave arguments over enter arguments, and properties over both.
  QKOptionalArgs eventArgs = QKDictionaryUtils::mergeDictionary(
      QKDictionaryUtils::mergeDictionary(item->mArgs.value_or(Dict{}), args.value_or(Dict{})),
      item->mProperties.value_or(Dict{}));
  if (auto state = QKAppUtils::getAppState()) (*eventArgs)["_as"] = *state;
  // The event carries the previous page and control recorded at the enter, and the enter time as
  // its timestamp.
  commitEvent(custom ? custom : QKOptionalText(full), 2005, item->mPrePage, item->mPreControlName,
              std::to_string(stay), eventArgs, item->mTimestamp);
  s->setMPageState(kPageState);
}

void QKExec::manualControlEvent(const char* tag, std::int32_t eventId, const QKOptionalText& control,
                                const QKOptionalText& arg3, const QKOptionalArgs& args, const QKOptionalText& page,
                                std::int64_t timestamp) {
  auto s = session();
  if (!s) return;
  // Once the page has left, an event without an explicit page is dropped.
  if (s->mPageState() == kPageState && isEmpty(page)) return;
  QKOptionalText name = isEmpty(page) ? s->mCurrentPageName() : QKOptionalText(normalisedPageName(page));
  if (eventId == 2105 && name) {
    std::lock_guard hold(pageCacheLock());
    const auto found = pageEventCache_.find(*name);
    // Only clicks take the custom name; selections keep the normalised one.
    if (found != pageEventCache_.end() && !isEmpty(found->second.mCPageName)) name = found->second.mCPageName;
  }
  if (!name) {
    QKLogger::e(1, tag, "The pageName can not be empty.Please call pageEnter method first.");
    return;
  }
  const std::string path = *name + "_" + control.value_or("");
  // Only clicks are pushed to the trace stack, as "C:" plus the control path.
  if (eventId == 2105) QKTraceStack::defaultInstance().addTrace("C:" + path);
  commitEvent(name, eventId, path, s->mCurrentControlName(), arg3, args, timestamp);
  // The path becomes the current control, so the next event's arg2 names it, as "Page_Y_ok" does
  // before a selection.
  s->currentControlName(path);
}

void QKExec::ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args, const QKOptionalText& page,
                         std::int64_t timestamp) {
  manualControlEvent("CtrlClicked", 2105, control, std::nullopt, args, page, timestamp);
}

void QKExec::itemSelected(const QKOptionalText& control, const QKOptionalText& index, const QKOptionalArgs& args,
                          const QKOptionalText& page, std::int64_t timestamp) {
  manualControlEvent("ItemSelected", 2102, control, index, args, page, timestamp);
}

void QKExec::updatePageName(const platform::Value& page, const QKOptionalText& newPageName) {
  const std::string full = normalisedPageName(QKStringUtils::stringValue(page));
  std::lock_guard hold(pageCacheLock());
  // Creates the entry when missing, so a custom name can be set before the page is entered.
  pageEventCache_[full].mCPageName = newPageName;
}

void QKExec::updatePageProperties(const platform::Value& page, const QKOptionalArgs& properties) {
  if (!properties) return;
  // The name is cut whether or not simple mode is on, so "SettingsViewController" lands on the
  // same entry as "SettingsView".
  const std::string name = easyTracePageName(QKStringUtils::stringValue(page));
  if (properties->contains("_easy_trace_flag")) {
    updateEasyTracePageProperties(name, *properties);
    return;
  }
  QKEasyTraceParamCache::sharedInstance().updatePagePDictCache(name, *properties);
  const std::string full = normalisedPageName(name);
  std::lock_guard hold(pageCacheLock());
  QKPageEventDelayItem& item = pageEventCache_[full];
  // New properties merge over earlier ones, so a later "d" replaces the first.
  item.mProperties =
      item.mProperties ? QKDictionaryUtils::mergeDictionary(item.mProperties, properties) : properties;
}
