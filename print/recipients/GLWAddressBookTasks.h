// The address-book calls of the print service, as tasks of the kit's task
// layer (GLWPublisherTask: start, one report to the delegate on the main
// thread):
// - GLWReadAddressBookTask: GET "/services/rest/v2/addressBook/<id>".
// - GLWSaveAddressBookTask: POST "/services/rest/v2/addressBook" for a
//   contact without id; PUT ".../addressBook/<id without its dashes>" for a
//   saved one; the body is the contact's JSON form (its "contactId" keeps the
//   dashes). The reply is read back as the saved contact.
// - GLWDeleteAddressBookTask: DELETE ".../addressBook/<id>"; success carries
//   no model.
// - GLWSaveAddressGroupTask: POST "/services/rest/v2/addressGroup" with the
//   group's bare array; the reply is read as a group.
// - GLWPeopleTask: GET "/services/rest/v2/people/@me/@friends?glw_cobrand=
//   <cobrand>"; the reply is read as a list of people.
// Read, save, delete and group need a signed-in user: without one they fail
// at once with error 19 and send nothing; the people call is sent
// regardless. Ids go into the paths as they stand. Models go
// to the delegate as Value::object (the group, a contact, or a list of
// GLWPeople objects); a reader's error fails the task even beside a model.
// The success operations are spelt "Succeded" where the service's kit spells
// them so.
//
// Threads: start from any thread (the task layer moves it); reports on the
// main thread. Ownership: tasks hold their argument and their delegate
// strongly until they report. Failure: error values to the delegate; a
// task made without authentication throws GLWException (misuse).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "print/Networking/GLWTask.h"
#include "print/recipients/GLWAddress.h"

inline constexpr const char* kGLWReadAddressBookSucceeded = "readAddressBookSuccededWithData:";
inline constexpr const char* kGLWReadAddressBookFailed = "readAddressBookFailedWithError:";
inline constexpr const char* kGLWSaveAddressBookSucceeded = "saveAddressBookSuccededWithData:";
inline constexpr const char* kGLWSaveAddressBookFailed = "saveAddressBookFailedWithError:";
inline constexpr const char* kGLWDeleteAddressBookSucceeded = "deleteAddressBookSuccededWithData:";
inline constexpr const char* kGLWDeleteAddressBookFailed = "deleteAddressBookFailedWithError:";
inline constexpr const char* kGLWSaveAddressGroupSucceeded = "saveAddressGroupSuccededWithData:";
inline constexpr const char* kGLWSaveAddressGroupFailed = "saveAddressGroupFailedWithError:";
inline constexpr const char* kGLWPeopleSucceeded = "peopleSucceededWithData:";
inline constexpr const char* kGLWPeopleFailed = "peopleFailedWithError:";

inline constexpr const char* kGLWAddressBookPath = "/services/rest/v2/addressBook";
inline constexpr const char* kGLWAddressGroupPath = "/services/rest/v2/addressGroup";
inline constexpr const char* kGLWPeoplePath = "/services/rest/v2/people/@me/@friends";

class GLWReadAddressBookTask : public GLWPublisherTask {
 public:
  GLWReadAddressBookTask(std::shared_ptr<GLWAuthentication> auth, GLWText contactId,
                         std::shared_ptr<GLWTaskDelegate> delegate);
  const GLWText& contactId() const { return contactId_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  GLWText contactId_;
};

class GLWSaveAddressBookTask : public GLWPublisherTask {
 public:
  GLWSaveAddressBookTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWAddressBook> contact,
                         std::shared_ptr<GLWTaskDelegate> delegate);
  const std::shared_ptr<GLWAddressBook>& contact() const { return contact_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::shared_ptr<GLWAddressBook> contact_;
};

class GLWDeleteAddressBookTask : public GLWPublisherTask {
 public:
  GLWDeleteAddressBookTask(std::shared_ptr<GLWAuthentication> auth, GLWText contactId,
                           std::shared_ptr<GLWTaskDelegate> delegate);
  const GLWText& contactId() const { return contactId_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  GLWText contactId_;
};

class GLWSaveAddressGroupTask : public GLWPublisherTask {
 public:
  GLWSaveAddressGroupTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWAddressGroup> group,
                          std::shared_ptr<GLWTaskDelegate> delegate);
  const std::shared_ptr<GLWAddressGroup>& addressGroup() const { return group_; }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::shared_ptr<GLWAddressGroup> group_;
};

class GLWPeopleTask : public GLWPublisherTask {
 public:
  GLWPeopleTask(std::shared_ptr<GLWAuthentication> auth, std::shared_ptr<GLWTaskDelegate> delegate);

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;
};
