// The exceptions of the DataMatrix core: its only error channel. Thrown by
// value, caught by reference; the DataMatrix front end catches the whole
// family, so none leaves the library.
//
//   ZException (a std::exception; `what` is the message, or "" without one)
//   ├─ ZReaderException
//   │   ├─ ZNotFoundException      with or without a message
//   │   ├─ ZFormatException
//   │   ├─ ZChecksumException      never with a message
//   │   └─ ZIllegalStateException
//   ├─ ZIllegalArgumentException
//   └─ ZReedSolomonException
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace dmlib::core {

class ZException : public std::exception {
 public:
  ZException() = default;
  explicit ZException(const char* message) : message_(message ? message : "") {}
  explicit ZException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class ZReaderException : public ZException {
 public:
  using ZException::ZException;
};

class ZNotFoundException : public ZReaderException {
 public:
  using ZReaderException::ZReaderException;
};

class ZFormatException : public ZReaderException {
 public:
  using ZReaderException::ZReaderException;
};

class ZChecksumException : public ZReaderException {
 public:
  ZChecksumException() = default;
};

class ZIllegalStateException : public ZReaderException {
 public:
  using ZReaderException::ZReaderException;
};

class ZIllegalArgumentException : public ZException {
 public:
  using ZException::ZException;
};

class ZReedSolomonException : public ZException {
 public:
  using ZException::ZException;
};

}  // namespace dmlib::core
