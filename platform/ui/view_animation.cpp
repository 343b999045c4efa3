/*
 * Runs view animation blocks and keeps their journal in one process-wide State. start() makes a
 * record, registers a Running entry under the record's id, pushes it on the block stack and runs
 * the block at once. Each animatable setter then calls viewPropertyChanged, which journals the
 * change on the innermost block and adds owned layer animations. A run ends at most once through
 * end(): either its timer fires (finished) or a layer drops one of its animations and RecordOwner
 * reports it (interrupted). Everything runs on the main thread only.
 */
#include "platform/ui/view_animation.h"

#include <cmath>
#include <limits>
#include <map>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/main_loop.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/view.h"

namespace platform {

namespace {

struct Running;

// Told by a layer when it drops one of this animation's layer animations.
class RecordOwner : public LayerAnimationOwner {
 public:
  // Holds only the animation id, so a report that arrives after the run has ended finds nothing in
  // State::running and does nothing.
  explicit RecordOwner(std::uint64_t id) : id_(id) {}
  void layerAnimationRemoved() override;

 private:
  std::uint64_t id_;
};

// Live state of one animation between start() and end(): the record shared with the journal, the
// owner handed to each layer animation it adds, the pending completion, the end timer and the
// layers to clean up.
struct Running {
  std::shared_ptr<ViewAnimationRecord> record;
  std::shared_ptr<RecordOwner> owner;
  AnimationCompletion completion;
  Clock::TimerId timer = 0;
  // Weak, so a layer destroyed while the animation runs is skipped in end().
  std::vector<std::weak_ptr<Layer>> layers;
  // The first value of each layer key in this animation, per layer.
  std::map<std::pair<const Layer*, std::string>, AnimationValue> layerFrom;
};

struct State {
  std::uint64_t lastId = 0;
  std::vector<std::shared_ptr<Running>> blocks;  // the animations whose blocks run, innermost last
  // Keyed by record id, which rises with each start, so iterating gives start order.
  std::map<std::uint64_t, std::shared_ptr<Running>> running;
  std::deque<std::shared_ptr<ViewAnimationRecord>> journal;  // start order
};

State& state() {
  static State* s = new State();  // lives for the whole process
  return *s;
}

// Bits 16 and 17 pick the curve. kViewAnimationOptionCurveEaseOut is 2 << 16, so (options >> 16) &
// 3 is 2 and ease-out is chosen; 0 gives ease-in-ease-out.
const char* timingOf(ViewAnimationOptions options) {
  switch ((options >> 16) & 3u) {
    case 1: return kMediaTimingFunctionEaseIn;
    case 2: return kMediaTimingFunctionEaseOut;
    case 3: return kMediaTimingFunctionLinear;
    default: return kMediaTimingFunctionEaseInEaseOut;
  }
}

// Bits 20 to 22 pick the transition. Both 0 (none) and 5 (cross dissolve) fall to the fade
// default, so a transition view always gets some transition.
Transition transitionOf(ViewAnimationOptions options, double duration) {
  Transition t;
  t.duration = duration;
  switch ((options >> 20) & 7u) {
    case 1: t.type = "flip", t.subtype = "fromLeft"; break;
    case 2: t.type = "flip", t.subtype = "fromRight"; break;
    case 3: t.type = "pageCurl"; break;
    case 4: t.type = "pageUnCurl"; break;
    case 6: t.type = "flip", t.subtype = "fromTop"; break;
    case 7: t.type = "flip", t.subtype = "fromBottom"; break;
    default: t.type = kTransitionFade; break;
  }
  return t;
}

// Keeps every running record and the newest kViewAnimationJournalLength ended ones. With 258 ended
// records, the two oldest ended ones are erased, walking from the front of the start-ordered deque
// and stepping over running records wherever they sit.
void trimJournal() {
  auto& journal = state().journal;
  std::size_t ended = 0;
  for (const auto& r : journal) ended += r->state != ViewAnimationRecord::State::Running;
  for (auto it = journal.begin(); ended > kViewAnimationJournalLength && it != journal.end();) {
    if ((*it)->state != ViewAnimationRecord::State::Running) {
      it = journal.erase(it);
      --ended;
    } else {
      ++it;
    }
  }
}

// Ends a running animation: takes its layer animations off and answers its
// completion (to be called by the caller, at once or on a later turn).
std::shared_ptr<Running> end(std::uint64_t id, ViewAnimationRecord::State how) {
  auto& running = state().running;
  auto it = running.find(id);
  if (it == running.end()) return nullptr;
  // Taking the entry out of the map before touching layers means any re-entrant end() for the same
  // id, such as a removal report from another of its layers, returns nullptr, so the completion is
  // handed out at most once.
  std::shared_ptr<Running> run = std::move(it->second);
  running.erase(it);
  // The record stays in the journal with its final state; only ended records count against the
  // journal length.
  run->record->state = how;
  Clock::cancel(run->timer);
  for (const auto& weak : run->layers) {
    if (auto layer = weak.lock()) layer->removeAnimationsOwnedBy(run->owner.get());
  }
  trimJournal();
  return run;
}

// An interruption: the completion runs with false on a later main-loop turn, not inside the layer
// call that reported the removal.
void RecordOwner::layerAnimationRemoved() {
  auto run = end(id_, ViewAnimationRecord::State::Interrupted);
  if (!run || !run->completion) return;
  // Held through a shared_ptr so the posted lambda that captures it can be copied while the
  // completion itself is moved out and called once.
  auto completion = std::make_shared<AnimationCompletion>(std::move(run->completion));
  MainLoop::shared().post([completion] { std::move (*completion)(false); });
}

void start(ViewAnimationRecord::Kind kind, double duration, double delay, double damping, double velocity,
           ViewAnimationOptions options, const std::shared_ptr<View>& transitionView,
           const std::function<void()>& animations, AnimationCompletion completion) {
  assertOnMain();
  State& s = state();
  auto record = std::make_shared<ViewAnimationRecord>();
  // Ids start at 1 and do not repeat within the process, since reset() leaves lastId alone.
  record->id = ++s.lastId;
  record->kind = kind;
  record->duration = duration;
  record->delay = delay;
  record->options = options;
  record->springDamping = damping;
  record->springVelocity = velocity;
  record->transitionView = transitionView;
  record->startedAt = Clock::monotonic();
  const bool forever = options & kViewAnimationOptionRepeat;
  // A negative duration counts as 0, and autoreverse doubles the span. Duration 0.3 with
  // autoreverse gives 0.6, so with delay 0.1 the record ends 0.7 s after startedAt.
  const double span = std::max(duration, 0.0) * (options & kViewAnimationOptionAutoreverse ? 2 : 1);
  record->endsAt = forever ? std::numeric_limits<double>::infinity() : record->startedAt + delay + span;

  auto run = std::make_shared<Running>();
  run->record = record;
  run->owner = std::make_shared<RecordOwner>(record->id);
  run->completion = std::move(completion);
  // Registered before the block runs so that changes made inside it, and an interruption from
  // inside it, find this run.
  s.running.emplace(record->id, run);
  s.journal.push_back(record);

  // A transition layer animation is added only for a positive duration; with 0, the changes of the
  // block are journaled alone.
  if (transitionView && duration > 0) {
    transitionView->layer().addOwnedAnimation(transitionOf(options, duration), "transition", run->owner, delay);
    run->layers.push_back(transitionView->layer().weak_from_this());
  }
  s.blocks.push_back(run);
  // Pops the block stack on any exit from this scope, including an exception from the animations
  // block, so an outer block becomes innermost again.
  struct Pop {
    ~Pop() { state().blocks.pop_back(); }
  } pop;
  if (animations) animations();
  if (!s.running.count(record->id) || forever) return;  // ended inside its own block, or runs until ended
  const std::uint64_t id = record->id;
  // The completion fires with true once delay plus span has passed, unless end() already ran for
  // this id, in which case the lookup returns nullptr.
  run->timer = ui_internal::runOnMainAfter(delay + span, [id] {
    auto ended = end(id, ViewAnimationRecord::State::Finished);
    if (ended && ended->completion) std::move(ended->completion)(true);
  });
}

}  // namespace

void View::animateWithDuration(double duration, std::function<void()> animations, AnimationCompletion completion) {
  start(ViewAnimationRecord::Kind::Plain, duration, 0, 0, 0, 0, nullptr, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, ViewAnimationOptions options,
                               std::function<void()> animations, AnimationCompletion completion) {
  start(ViewAnimationRecord::Kind::Plain, duration, delay, 0, 0, options, nullptr, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, double springDamping, double springVelocity,
                               ViewAnimationOptions options, std::function<void()> animations,
                               AnimationCompletion completion) {
  start(ViewAnimationRecord::Kind::Spring, duration, delay, springDamping, springVelocity, options, nullptr, animations,
        std::move(completion));
}

void View::transitionWithView(const std::shared_ptr<View>& view, double duration, ViewAnimationOptions options,
                              std::function<void()> animations, AnimationCompletion completion) {
  start(ViewAnimationRecord::Kind::Transition, duration, 0, 0, 0, options, view, animations, std::move(completion));
}

void ui_internal::viewPropertyChanged(View& view, const char* key, AnimationValue from, AnimationValue to,
                                      std::initializer_list<LayerChange> layerChanges) {
  State& s = state();
  // Outside every block, or for a value set to what it already was, nothing is journaled.
  if (s.blocks.empty() || from == to) return;
  // Only the innermost block receives the change; an outer animation never sees changes made in a
  // nested block.
  Running* run = s.blocks.back().get();
  ViewAnimationRecord& record = *run->record;
  // An animation that ended inside its own block, for example because a layer dropped one of its
  // animations, takes no more changes.
  if (record.state != ViewAnimationRecord::State::Running) return;
  bool merged = false;
  // A second change of the same key of the same view in one animation updates the existing entry's
  // target and keeps its first from value. Alpha 1 to 0.5 then 0.5 to 0 journals one change, from
  // 1 to 0.
  for (auto& c : record.changes) {
    if (c.key == key && c.view.lock().get() == &view) {
      c.to = to;
      merged = true;
    }
  }
  if (!merged) record.changes.push_back({view.weak_from_this(), key, std::move(from), std::move(to)});
  // Transitions and animations with a non-positive duration only journal; no property animation
  // goes on the layer.
  if (record.kind == ViewAnimationRecord::Kind::Transition || record.duration <= 0) return;

  Layer& layer = view.layer();
  for (const LayerChange& change : layerChanges) {
    if (change.from == change.to) continue;
    // The first from value seen for this layer and key is kept, so a frame set twice animates from
    // its value before the block, not from the intermediate one. first is true only on that first
    // sighting, so the layer is remembered once per key.
    auto [it, first] = run->layerFrom.try_emplace({&layer, change.key}, change.from);
    BasicAnimation a;
    a.keyPath = change.key;
    a.fromValue = it->second;
    a.toValue = change.to;
    a.duration = record.duration;
    a.timingFunction = timingOf(record.options);
    a.autoreverses = record.options & kViewAnimationOptionAutoreverse;
    // HUGE_VALF makes the layer animation repeat with no count limit; it lasts until its layer
    // animation is removed.
    if (record.options & kViewAnimationOptionRepeat) a.repeatCount = HUGE_VALF;
    // Adding under change.key lets the layer replace an earlier animation for that key, which may
    // report a removal to another run's owner and end that run.
    layer.addOwnedAnimation(a, change.key, run->owner, record.delay);
    if (first) run->layers.push_back(layer.weak_from_this());
    // If adding this layer animation ended this same run, the remaining layer changes are not
    // added.
    if (record.state != ViewAnimationRecord::State::Running) return;
  }
}

bool ViewAnimation::isInAnimationBlock() { return !state().blocks.empty(); }

std::vector<std::shared_ptr<const ViewAnimationRecord>> ViewAnimation::journal() {
  assertOnMain();
  // Returns a snapshot: records added or trimmed later do not change the returned vector, though
  // the records it points to keep changing state.
  return {state().journal.begin(), state().journal.end()};
}

std::vector<std::shared_ptr<const ViewAnimationRecord>> ViewAnimation::running() {
  assertOnMain();
  std::vector<std::shared_ptr<const ViewAnimationRecord>> out;
  // Map order by id gives start order.
  for (const auto& [id, run] : state().running) out.push_back(run->record);
  return out;
}

std::vector<std::shared_ptr<const ViewAnimationRecord>> ViewAnimation::runningFor(const View* view) {
  assertOnMain();
  std::vector<std::shared_ptr<const ViewAnimationRecord>> out;
  for (const auto& [id, run] : state().running) {
    // A run matches when the view is its transition view or appears in any journaled change;
    // expired weak pointers lock to null.
    bool changes = run->record->transitionView.lock().get() == view;
    for (const auto& c : run->record->changes) changes = changes || c.view.lock().get() == view;
    if (changes) out.push_back(run->record);
  }
  return out;
}

void ViewAnimation::clearJournal() {
  assertOnMain();
  // Running records stay, so afterwards the journal holds only animations still waiting for their
  // end.
  std::erase_if(state().journal, [](const auto& r) { return r->state != ViewAnimationRecord::State::Running; });
}

void ViewAnimation::reset() {
  State& s = state();
  // Cancelling each timer keeps completions from firing for runs that no longer exist; the
  // completions are dropped uncalled.
  for (auto& [id, run] : s.running) Clock::cancel(run->timer);
  s.running.clear();
  s.journal.clear();
  s.blocks.clear();
}

const ViewAnimationRecord::Change* ViewAnimationRecord::changeOf(const View* view, const std::string& key) const {
  for (const auto& c : changes) {
    // Merging keeps one entry per view and key, so the first match is the only one.
    if (c.key == key && c.view.lock().get() == view) return &c;
  }
  return nullptr;
}

std::string ViewAnimationRecord::describe() const {
  std::string s = kind == Kind::Spring ? "spring" : kind == Kind::Transition ? "transition" : "animation";
  s += " " + formatNumber(duration) + "s";
  if (delay != 0) s += " delay " + formatNumber(delay) + "s";
  if (kind == Kind::Spring)
    s += " damping " + formatNumber(springDamping) + " velocity " + formatNumber(springVelocity);
  // Options print as their decimal value: autoreverse with repeat is 24, giving " options 24".
  if (options != 0) s += " options " + std::to_string(options);
  for (const auto& c : changes) s += "; " + c.key + " " + toString(c.from) + " -> " + toString(c.to);
  return s;
}

}  // namespace platform
