// The layouts of the recipient screens, phone and tablet.
#include "platform/ui/storyboard.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/recipients/GLWKitContactListController.h"

// Builds the contact list layout at a width in points: 320 for the phone name and 540 for the
// tablet name registered below.
std::vector<std::shared_ptr<platform::Responder>> contactListNib(platform::Responder* owner, double width);
std::vector<std::shared_ptr<platform::Responder>> contactEditNib(platform::Responder* owner, bool tablet);
// Builds a contact list cell in its multi or single form, for phone or tablet.
std::vector<std::shared_ptr<platform::Responder>> contactListCellNib(bool multi, bool tablet);

// Registers eight layouts by name. Each builder runs only when its nib is loaded, and the
// Pad-prefixed names map to the tablet forms.
void GLWRegisterRecipientNibs() {
  using platform::Nib;
  Nib::registerNib("GLWKitContactListController", [](platform::Responder* o) { return contactListNib(o, 320); });
  Nib::registerNib("GLWPadKitContactListController", [](platform::Responder* o) { return contactListNib(o, 540); });
  Nib::registerNib("GLWKitContactEditController", [](platform::Responder* o) { return contactEditNib(o, false); });
  Nib::registerNib("GLWPadKitContactEditController", [](platform::Responder* o) { return contactEditNib(o, true); });
  // The two phone cell names are the shared constants that the recent table also uses when it
  // picks its cell.
  Nib::registerNib(kGLWContactListCellNib, [](platform::Responder*) { return contactListCellNib(false, false); });
  Nib::registerNib("GLWPadKitContactListCell", [](platform::Responder*) { return contactListCellNib(false, true); });
  Nib::registerNib(kGLWContactListMultiCellNib, [](platform::Responder*) { return contactListCellNib(true, false); });
  Nib::registerNib("GLWPadKitContactListMultiCell",
                   [](platform::Responder*) { return contactListCellNib(true, true); });
}
