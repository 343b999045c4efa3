// QMRegisterShareInterface: sharing's registering call, run once at start-up
// after the album screens' (QMRegisterApplicationInterfaces). It registers
// the nibs "PXProgressLoadingView" and "PXShareSelectionView", registers the
// storyboard "Pixory" again with the scene "PXSharePreviewViewController"
// added to the album screens' definition, installs the share dispatch
// (PXShareDispatch) behind QMShareBox and the sharing module behind
// QMSharingModule (`shareObject`, the download progress panel,
// `photoShareURLForKey`, the bound-TV list of an album, and `shareFolder`:
// the invitation screen of the storyboard "QMShareFolderStoryboard",
// which it registers with the nib "QMContactCell").
//
// Threads: the thread that starts the application (before its main loop
// runs screens). Ownership: the slots hold what is installed.
// Failure: none.
#pragma once

void QMRegisterShareInterface();
