// simulateReinstall: what deleting the application and installing it again
// does to the device, for tests and simulations.
//
// The application's folders (everything under the Paths root but the device
// root: "Documents", "Library" with the user defaults, "tmp") are deleted,
// the standard user defaults forget what they held, and the named
// pasteboards that are not persistent go (pasteboard.h). What the phone
// keeps outside the application stays: the device root with the keychain,
// the persistent pasteboards, the address book and the photo library.
//
// Threads: while nothing else of the application runs (a reinstall ends the
// application). Failure: answers false (and logs what could not be deleted)
// when a folder cannot be deleted; the rest is still done.
#pragma once

namespace platform {

bool simulateReinstall();

}  // namespace platform
