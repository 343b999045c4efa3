// Exception: the platform's raised programming errors (an exception with a
// name and a reason), such as a layout constraint format it cannot parse.
//
// The names are the platform's ("NSInvalidArgumentException",
// "NSInternalInconsistencyException"); `what()` is "<name>: <reason>".
// These are raised for mistakes in the calling code, never for bad input from
// a server, a file or a user.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";

class Exception : public std::runtime_error {
 public:
  Exception(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace platform
