/*
 * Keeps one process-wide list of listener addresses: notifyMe adds an address only if it is
 * absent, dontNotifyMe removes it, and isListening tests for it.
 */
#include "print/screens/GLWApp.h"

#include <algorithm>

namespace {
std::vector<const void*>& listeners() {
  // Heap-allocated and never freed, so the list outlives static destruction.
  static auto* list = new std::vector<const void*>();
  return *list;
}
}  // namespace

void GLWApp::notifyMe(const void* listener) {
  if (!isListening(listener)) listeners().push_back(listener);
}

void GLWApp::dontNotifyMe(const void* listener) {
  auto& list = listeners();
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

bool GLWApp::isListening(const void* listener) {
  const auto& list = listeners();
  return std::find(list.begin(), list.end(), listener) != list.end();
}
