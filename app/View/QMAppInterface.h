// QMRegisterAppInterface: the application shell's one registering call for
// its interface resources: the resource folder "app" (the image manifest of
// the overlays' pictures and the string tables, resources/app/) and the nibs
// "QMProgressView" (the progress panel), "QMActivityView" (the two message
// boxes), "QMEmptyView" (the empty state: an image view centring its image
// without scaling above a two-line centred info label) and "QMListButton" (a
// list-row button, its last top-level object), the backup guides' nibs
// (QMAfterLoginGuideView.h), "QMNotificationCell" (a row of the
// invitations list) and the storyboard "QMEnvConfig" (the environment
// switch). Registering again changes
// nothing that was loaded.
//
// Threads: main thread only. Failure: none.
#pragma once

void QMRegisterAppInterface();
