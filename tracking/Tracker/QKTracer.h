// QKTracer: the usage tracker's tracer, a consumer of online configuration
// ("B01N2", "B01N5") that hands every trace on to the mini tracker. Here it
// is the runtime module and consumer that the runtime creates and registers;
// its tracing is filled in later.
//
// Threads: any. Ownership: the runtime. Failure: none.
#pragma once

#include "tracking/Tracker/QKOnlineConf.h"

class QKTracer : public QKOnlineConfBusiness {};
