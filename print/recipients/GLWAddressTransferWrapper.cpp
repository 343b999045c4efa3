/*
 * Sends the source contacts to the print service as one address group and turns the task's report
 * into delegate calls. startTransfer creates a GLWSaveAddressGroupTask with the wrapper itself as
 * task delegate. The task layer dispatches by selector through respondsTo and the perform methods,
 * which forward the two group selectors to the success or failure handler. On failure, the error
 * description is split into key-to-result pairs, which the static helpers read as positions, saved
 * status and contact ids.
 */
#include "print/recipients/GLWAddressTransferWrapper.h"

#include "platform/text/string_ops.h"
#include "print/GLWWidgetController.h"
#include "print/recipients/GLWAddressBookTasks.h"

GLWAddressTransferWrapper::GLWAddressTransferWrapper(const GLWContacts& sourceContacts,
                                                     std::shared_ptr<GLWAddressTransferWrapperDelegate> d)
    : sourceAddressGroup(std::make_shared<GLWAddressGroup>(sourceContacts)), delegate(std::move(d)) {}

// shared_from_this needs the wrapper to be owned by a shared_ptr before this call; the task then
// keeps it alive until it reports.
void GLWAddressTransferWrapper::startTransfer() {
  std::make_shared<GLWSaveAddressGroupTask>(GLWWidgetController::sharedController().auth(), sourceAddressGroup,
                                            shared_from_this())
      ->start();
}

void GLWAddressTransferWrapper::saveAddressGroupSuccededWithData(const std::shared_ptr<GLWAddressGroup>& group) {
  if (!delegate) return;
  // A null group or an absent contact list still reaches the delegate, as an empty list.
  delegate->addressTransferSucceded(group && group->contactsArray ? *group->contactsArray : GLWContacts{});
}

void GLWAddressTransferWrapper::saveAddressGroupFailedWithError(const platform::Error& error) {
  if (delegate) delegate->addressTransferFailed(resultsOfError(error));
}

GLWAddressTransferResults GLWAddressTransferWrapper::resultsOfError(const platform::Error& error) {
  GLWAddressTransferResults results;
  // Only the address-group error code carries results; any other error gives an empty map.
  if (error.code != kGLWErrorAddressGroup) return results;
  const platform::Value& description = error.userInfo["errorDescription"];
  if (!description.isText()) return results;
  // Example: "0=CONTACT_ALREADY_EXISTS,A-1&3=ADDED_NEW_CONTACT,B-2" gives "0" mapped to
  // "CONTACT_ALREADY_EXISTS,A-1" and "3" mapped to "ADDED_NEW_CONTACT,B-2". A repeated key keeps
  // its last value.
  for (const auto& piece : platform::componentsSeparatedByString(description.text(), "&")) {
    const auto parts = platform::componentsSeparatedByString(piece, "=");
    if (parts.size() < 2) continue;
    results[parts[0]] = parts[1];
  }
  return results;
}

std::optional<std::size_t> GLWAddressTransferWrapper::positionOfResultKey(const std::string& key) {
  // Capping the key at nine digits keeps the value within range of stoul. For example "12" gives
  // 12, while "", "1a" or a ten-digit key give nothing.
  if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<std::size_t>(std::stoul(key));
}

bool GLWAddressTransferWrapper::isSavedResult(const std::string& result) {
  // A substring match, so "ADDED_NEW_CONTACT,A-1" counts as saved.
  return result.find("ADDED_NEW_CONTACT") != std::string::npos ||
         result.find("CONTACT_ALREADY_EXISTS") != std::string::npos;
}

std::optional<std::string> GLWAddressTransferWrapper::contactIdOfResult(const std::string& result) {
  // For example "ADDED_NEW_CONTACT,A-1" gives "A-1", while a result without a comma gives nothing.
  const auto pieces = platform::componentsSeparatedByString(result, ",");
  if (pieces.size() < 2) return std::nullopt;
  return pieces[1];
}

bool GLWAddressTransferWrapper::respondsTo(std::string_view selector) const {
  return selector == kGLWSaveAddressGroupSucceeded || selector == kGLWSaveAddressGroupFailed;
}

void GLWAddressTransferWrapper::performWithObject(std::string_view selector, const platform::Value& object) {
  // Any other selector is ignored here.
  if (selector == kGLWSaveAddressGroupSucceeded) saveAddressGroupSuccededWithData(object.object<GLWAddressGroup>());
}

void GLWAddressTransferWrapper::performWithError(std::string_view selector, const platform::Error& error) {
  if (selector == kGLWSaveAddressGroupFailed) saveAddressGroupFailedWithError(error);
}
