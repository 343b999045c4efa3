// QMRegisterScreenInterface: registers the nibs of the base screens'
// views and small widgets: "QMEmptyView" (the empty state: an image view
// centring its image without scaling above a two-line centred info label)
// and "QMListButton" (a list-row button, its last top-level object).
// Registering again changes nothing that was loaded.
//
// Threads: main thread only. Failure: none.
#pragma once

void QMRegisterScreenInterface();
