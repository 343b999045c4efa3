// AwaitedAnswers: the process-wide count of answers that work outside the
// main loop still owes it (an HTTP exchange in flight), and of those that a
// stand-in on the far side holds back on purpose (a stalled answer of the
// local service, released only by the test). A nested wait of the main loop
// in virtual time (MainLoop::runNestedUntil) moves the clock only when every
// owed answer is held back: an answer that is on its way is waited for, one
// that will not come lets time pass.
//
//   auto owed = platform::AwaitedAnswers::expect();   // when the request goes out
//   ...                                                // dropped once the answer is handed on
//
// Threads: any. Ownership: each token counts while it lives (moved, it moves
// the count with it).
// Failure: none.
#pragma once

namespace platform {

class AwaitedAnswers {
 public:
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : kind_(other.kind_) { other.kind_ = 0; }
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { reset(); }
    void reset();
    bool active() const { return kind_ != 0; }

   private:
    friend class AwaitedAnswers;
    explicit Token(int kind) : kind_(kind) {}
    int kind_ = 0;  // 1 owed, 2 held back
  };

  // An answer is owed until the token goes.
  [[nodiscard]] static Token expect();
  // The far side holds an answer back until the token goes.
  [[nodiscard]] static Token holdBack();

  static int owed();
  static int heldBack();
  // True when every owed answer is held back (nothing is on its way).
  static bool settled();
};

}  // namespace platform
