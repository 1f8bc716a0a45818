// The key-frame plan a job forces, and the block its key-frame log is kept in.
#pragma once

#include <cstdint>

#include "keylist/list_reader.h"
#include "plugin/host_records.h"

// Reads encoderSettings and jobContext; leaves an unlocked plan block in
// jobContext.planHandle (1) or none at all (0).
int BuildKeyFramePlan(void);
// Stores a block of frameCount + 1 entries in jobContext.logHandle (1), or null (0).
int AllocKeyFrameLog(void);

// The counting pass of the plan build on its own, for a host that wants to
// say why a job was refused: the list's fault with its line, or the count of
// entries the plan would hold (0: the plan would be empty).
struct PlanCheck {
  ListWalk walk;
  uint32_t count;
};
PlanCheck CheckKeyFramePlan(int source, const char* listPath, uint32_t frameCount, GetFrameMarkCallback getFrameMark);
