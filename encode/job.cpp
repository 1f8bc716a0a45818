#include "encode/job.h"

WriterState writerState;
JobContext jobContext;

extern "C" int32_t PluginOutput(OutputRequest*) { return 0; }
