// Hooks that let tests reach the Linux platform layer's failure paths and
// its bookkeeping. Only tests call these; the plug-in never does.
#pragma once

// Lets the given number of GlobalAlloc calls succeed, then fails exactly one
// (it returns null) and goes back to never failing. -1 turns failures off,
// 0 makes the very next GlobalAlloc fail.
void PlatformFailGlobalAllocAfter(int successes);

// Global memory blocks allocated and not yet freed.
int PlatformLiveGlobalBlocks(void);

// Makes the next AVIFileCreateStreamA (which = 1) or AVIStreamSetFormat
// (which = 2) fail with AVIERR_MEMORY, once; 0 turns it off.
void PlatformFailNextAviCall(int which);
