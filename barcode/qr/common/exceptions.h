// Exceptions of the QR core. They guard arguments of the library's
// operations (a version number outside 1 to 40, a region outside a matrix);
// the decoding road itself never throws: failures there are null results and
// status codes. Thrown by value, caught by reference.
//
// - `Exception` (a std::exception) carries a message, returned by `what`.
// - `ReaderException` and `IllegalArgumentException` derive from it;
//   `FormatException` derives from `ReaderException` and has no message.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace qrlib {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class ReaderException : public Exception {
 public:
  using Exception::Exception;
};

class IllegalArgumentException : public Exception {
 public:
  using Exception::Exception;
};

class FormatException : public ReaderException {
 public:
  FormatException() = default;
};

}  // namespace qrlib
