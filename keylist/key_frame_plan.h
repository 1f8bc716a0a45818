// The key-frame plan a job forces, and the block its key-frame log is kept in.
#pragma once

// Reads encoderSettings and jobContext; leaves an unlocked plan block in
// jobContext.planHandle (1) or none at all (0).
int BuildKeyFramePlan(void);
// Stores a block of frameCount + 1 entries in jobContext.logHandle (1), or null (0).
int AllocKeyFrameLog(void);
