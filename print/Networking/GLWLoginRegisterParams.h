// GLWLoginRegisterParams: what a person gives to sign in to or register
// with the photo-printing service. The text form (`description`) masks the
// password and its confirmation, so the record may be logged.
//
// Threads: a plain value. Failure: none.
#pragma once

#include <optional>
#include <string>

inline constexpr const char* kGLWMaskedPassword = "********";

struct GLWLoginRegisterParams {
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<std::string> confirmPassword;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  bool subscribed = false;
  bool acceptedTerms = false;
  std::optional<std::string> typeCode;
  std::optional<std::string> campaignName;
  std::optional<std::string> registrationContext;

  static GLWLoginRegisterParams initWithEmail(std::optional<std::string> email, std::optional<std::string> password) {
    GLWLoginRegisterParams p;
    p.email = std::move(email);
    p.password = std::move(password);
    return p;
  }
  // "GLWLoginRegisterParams{email=...,password=********,...}"; absent texts as
  // "(null)", flags as "YES"/"NO".
  std::string description() const;
};
