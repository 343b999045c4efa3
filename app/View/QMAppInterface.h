// QMRegisterAppInterface: the application shell's one registering call for
// its interface resources: the resource folder "app" (the image manifest of
// the overlays' pictures and the string tables, resources/app/) and the nibs
// "QMProgressView" (the progress panel) and "QMActivityView" (the two message
// boxes). Registering again changes nothing.
//
// Threads: main thread only. Failure: none.
#pragma once

void QMRegisterAppInterface();
