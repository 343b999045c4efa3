// The two notifications by which the recipient screens (the contact list,
// its recent table and the contact edit screen) hand a chosen or edited
// contact to each other, on the default notification centre, posted with the
// posting screen as object and heard from every poster.
//
// - "glwContactSelectedNotification": a contact was chosen (again or newly),
//   or saved after an edit. userInfo: "glwselectedContact" (Value::object of
//   the GLWAddressBook, marked selected); "glwselectedContactCell"
//   (Value::object of the GLWKitContactListCell it was chosen from; absent
//   when there is none); "glwiscontactedited" (the same contact again, only
//   when the edit screen posts after a save).
// - "glwContactEditedNotification": a contact of a "mailForMe" order was
//   saved on the edit screen. userInfo: "glweditedContact" (the contact the
//   edit screen was given, with the list and index the list set on it).
//
// Threads: posted and heard on the main thread. Ownership and failure: plain
// constants.
#pragma once

inline constexpr const char* kGLWContactSelectedNotification = "glwContactSelectedNotification";
inline constexpr const char* kGLWContactEditedNotification = "glwContactEditedNotification";
inline constexpr const char* kGLWSelectedContactKey = "glwselectedContact";
inline constexpr const char* kGLWSelectedContactCellKey = "glwselectedContactCell";
inline constexpr const char* kGLWIsContactEditedKey = "glwiscontactedited";
inline constexpr const char* kGLWEditedContactKey = "glweditedContact";

// The signature pack, whose order asks for a return address.
inline constexpr int kGLWSignaturePackProductType = 1003;
