/* Compiles the host header as plain C. */
#include "module/trace.h"

TraceFunction traceHeaderCheck(void) { return Trace; }
