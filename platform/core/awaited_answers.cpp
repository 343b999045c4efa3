/*
 * Keeps the two process-wide counters behind AwaitedAnswers. A token from expect or holdBack holds
 * one unit of its counter and gives it back when reset or destroyed.
 */
#include "platform/core/awaited_answers.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> gOwed{0};
std::atomic<int> gHeldBack{0};

std::atomic<int>& counter(int kind) { return kind == 1 ? gOwed : gHeldBack; }

}  // namespace

// Gives back this token's own unit first, then takes the other's, so only one of the two ever
// decrements.
AwaitedAnswers::Token& AwaitedAnswers::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    reset();
    kind_ = other.kind_;
    other.kind_ = 0;
  }
  return *this;
}

void AwaitedAnswers::Token::reset() {
  if (kind_ != 0) counter(kind_).fetch_sub(1);
  kind_ = 0;
}

AwaitedAnswers::Token AwaitedAnswers::expect() {
  gOwed.fetch_add(1);
  return Token(1);
}

AwaitedAnswers::Token AwaitedAnswers::holdBack() {
  gHeldBack.fetch_add(1);
  return Token(2);
}

int AwaitedAnswers::owed() { return gOwed.load(); }
int AwaitedAnswers::heldBack() { return gHeldBack.load(); }
// Owed 2 and held 2 gives true; owed 3 and held 2 gives false.
bool AwaitedAnswers::settled() { return gOwed.load() <= gHeldBack.load(); }

}  // namespace platform
