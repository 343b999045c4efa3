// GLWAddressTransferWrapper: moves a list of contacts into the user's
// address book on the print service as one address group
// (GLWSaveAddressGroupTask with the controller's `auth`) and reports to its
// delegate: the contacts as the service saved them
// (`addressTransferSucceded`, spelt as the kit spells it), or the
// per-contact results (`addressTransferFailed`). The results come from an
// error of code 47 ("ADDRESS_GROUP_ERROR") whose "errorDescription" is
// "<key>=<result>&..."; any other error gives an empty map. A piece without
// "=" is skipped. A result holding "ADDED_NEW_CONTACT" or
// "CONTACT_ALREADY_EXISTS" names a saved contact, its id after the first
// ","; any other result a failed one. `positionOfResultKey` reads a key as
// the decimal position, from 0, of the contact in the group as it was sent
// (nothing for a key that is not one).
//
// Threads: main thread. Ownership: shared; the running task holds the
// wrapper, the wrapper holds its group and its delegate strongly.
// Failure: only through the delegate; bad result texts are skipped.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "print/Networking/GLWTask.h"
#include "print/recipients/GLWAddress.h"
#include "print/recipients/GLWContactUtils.h"

using GLWAddressTransferResults = std::map<std::string, std::string>;

class GLWAddressTransferWrapperDelegate {
 public:
  virtual ~GLWAddressTransferWrapperDelegate() = default;
  virtual void addressTransferSucceded(const GLWContacts& contacts) = 0;
  virtual void addressTransferFailed(const GLWAddressTransferResults& results) = 0;
};

class GLWAddressTransferWrapper : public GLWTaskDelegate,
                                  public std::enable_shared_from_this<GLWAddressTransferWrapper> {
 public:
  GLWAddressTransferWrapper(const GLWContacts& sourceContacts, std::shared_ptr<GLWAddressTransferWrapperDelegate> delegate);

  std::shared_ptr<GLWAddressGroup> sourceAddressGroup;
  std::shared_ptr<GLWAddressTransferWrapperDelegate> delegate;

  void startTransfer();
  void saveAddressGroupSuccededWithData(const std::shared_ptr<GLWAddressGroup>& group);
  void saveAddressGroupFailedWithError(const platform::Error& error);

  static GLWAddressTransferResults resultsOfError(const platform::Error& error);
  static std::optional<std::size_t> positionOfResultKey(const std::string& key);
  static bool isSavedResult(const std::string& result);
  // The id after the first "," (up to the next), or nothing.
  static std::optional<std::string> contactIdOfResult(const std::string& result);

  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
};
