// The print kit's account calls on the REST endpoint (GLWPublisherTask):
// GLWResetPasswordTask asks for a temporary password (PUT
// "/services/rest/v2/resetPassword", {"email", "typeName":
// "resetPasswordRequest"}, an absent e-mail left out); GLWGuestAccountTask
// makes the express guest account known by an e-mail address (PUT
// ".../guestAccount"; the whole reply becomes the authentication's login
// settings); GLWGetUserAccountTask and GLWUpdateUserAccountTask read and
// write the account record (GET and PUT ".../account").
//
// A reset succeeds with a GLWResetPassword when the reply's "status" is
// "ok", else fails with 21; the account tasks answer a GLWUserAccount read
// from the "accountType" record. A guest task without an identity fails once
// with 20 and sends nothing; an update without an account fails at start
// with kGLWErrorNoRequest.
//
// Threads, ownership and failure: those of GLWTask.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "print/Networking/GLWTask.h"

// The reply of a reset request.
struct GLWResetPassword {
  // A record when `json` is the text "ok"; else nothing with error 21.
  static std::optional<GLWResetPassword> resetPasswordFromJson(const platform::Value& json,
                                                               platform::OptionalError* error);
};

// The account record.
struct GLWUserAccount {
  std::optional<platform::Dict> accountData;
  std::optional<std::string> country, created, customerSegment, firstName, homeContext;
  std::optional<platform::List> identities;
  std::optional<std::string> language, lastLogin, lastName, oid, phone, salutation, typeName;

  // A record when `json` is an "accountType" object; else nothing with error 21.
  static std::optional<GLWUserAccount> createUserAccountFromJSON(const platform::Value& json,
                                                                 platform::OptionalError* error);
  // The keys of the present fields.
  static std::optional<platform::Dict> toDictionary(const std::optional<GLWUserAccount>& account);
};

class GLWResetPasswordTask : public GLWPublisherTask {
 public:
  GLWResetPasswordTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> email,
                       std::shared_ptr<GLWTaskDelegate> delegate);
  const std::optional<std::string>& email() const { return email_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::optional<std::string> email_;
};

class GLWGuestAccountTask : public GLWPublisherTask {
 public:
  GLWGuestAccountTask(std::shared_ptr<GLWAuthentication> auth, std::optional<std::string> identity,
                      std::shared_ptr<GLWTaskDelegate> delegate);
  std::optional<std::string> identity, firstName, lastName, password, termsAndConditions, subscription;

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  void finished(const platform::Bytes& data, const platform::OptionalError& error) override;
};

class GLWGetUserAccountTask : public GLWPublisherTask {
 public:
  GLWGetUserAccountTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};

class GLWUpdateUserAccountTask : public GLWPublisherTask {
 public:
  GLWUpdateUserAccountTask(std::shared_ptr<GLWAuthentication> auth, std::optional<GLWUserAccount> account,
                           std::shared_ptr<GLWTaskDelegate> delegate);
  const std::optional<GLWUserAccount>& account() const { return account_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::optional<GLWUserAccount> account_;
};
