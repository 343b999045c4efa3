// ProtocolController: the older action layer's controller. Here, its class
// operation that hands out the process-wide concurrent queue labelled "QM":
// the completion queue of every operation of SoranoHTTPClient and of the
// older layer's HTTP client, and the work queue of the older layer's flows.
//
// Threads: any; the queue is made once (thread-safe) on the first call and
// kept for the whole run.
#pragma once

#include "platform/core/dispatch.h"

class ProtocolController {
 public:
  static platform::DispatchQueuePtr get_custom_Q_NamedQM();
};
