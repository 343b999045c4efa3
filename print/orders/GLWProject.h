// The kit's upload pieces under the name the kit's core includes them by:
// the shared upload manager and the background upload worker
// (GLWUploadManager.h).
//
// Threads, ownership and failure: those of GLWUploadManager.h.
#pragma once

#include "print/orders/GLWUploadManager.h"
