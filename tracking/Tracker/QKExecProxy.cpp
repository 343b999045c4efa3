#include "tracking/Tracker/QKExecProxy.h"

#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

platform::Value optionalValue(const QKOptionalText& text) { return text ? platform::Value(*text) : platform::Value(); }

QKOptionalText optionalText(const platform::Value& v) {
  return v.isText() ? QKOptionalText(v.text()) : std::nullopt;
}

}  // namespace

void QKExecProxy::commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                              const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args) {
  QKMethodItem item;
  item.mMethodId = 0;
  item.mEventId = eventId;
  item.mO1 = optionalValue(page);
  item.mO2 = optionalValue(arg1);
  item.mO3 = optionalValue(arg2);
  item.mO4 = optionalValue(arg3);
  if (args) item.mO5 = *args;
  item.mTimestamp = QKUtils::millseconds();
  add(std::move(item));
}

void QKExecProxy::add(QKMethodItem item) {
  std::vector<QKMethodItem> ready;
  {
    auto queue = queue_.lock();
    if (!queue->dispatchSwitch) {
      if (queue->items.size() < kBufferLimit) queue->items.push_back(std::move(item));
      return;
    }
    ready.swap(queue->items);
  }
  ready.push_back(std::move(item));
  for (const QKMethodItem& each : ready) dispatch(each);
}

void QKExecProxy::turnOnExecDispatch() {
  std::vector<QKMethodItem> ready;
  {
    auto queue = queue_.lock();
    if (queue->dispatchSwitch) return;
    queue->dispatchSwitch = true;
    ready.swap(queue->items);
  }
  for (const QKMethodItem& each : ready) dispatch(each);
}

void QKExecProxy::dispatch(const QKMethodItem& item) {
  auto exec = mExec();
  if (!exec || item.mMethodId != 0) return;
  QKOptionalArgs args;
  if (item.mO5.isDict()) args = item.mO5.dict();
  exec->commitEvent(optionalText(item.mO1), item.mEventId, optionalText(item.mO2), optionalText(item.mO3),
                    optionalText(item.mO4), args, item.mTimestamp);
}

void QKExecProxy::onPreStart() {
  auto runtime = mRuntime();
  if (!runtime) return;
  auto exec = runtime->makeExec();
  exec->setMRuntime(runtime);
  exec->preStart();
  *exec_.lock() = std::move(exec);
}

void QKExecProxy::onStart() {
  if (auto exec = mExec()) exec->start();
}

void QKExecProxy::onPreStop() {
  if (auto exec = mExec()) exec->preStop();
}

void QKExecProxy::onStop() {
  if (auto exec = mExec()) exec->stop();
}
