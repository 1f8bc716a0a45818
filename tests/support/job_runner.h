// Runs one output job through the plug-in's table the way a host does, with
// synthetic frames and recorded callbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugin/host_records.h"

struct TestClip {
  int width = 32;
  int height = 16;
  int rate = 30;
  int scale = 1;
  int frameCount = 10;
  // Paints frame i into a DIB of the clip's geometry; the default is a
  // gradient that moves one pixel a frame.
  std::function<void(int frame, unsigned char* dib, int rowBytes)> paint;
  std::vector<int> marks;  // frames the host marks as key frames
  int abortBefore = -1;    // checkAbort answers nonzero before this frame
  int nullFrameAt = -1;    // getFrame returns null for this frame
  int frameCountOnceStarted = -1;  // the request's frameCount from the first getFrame on
  std::function<void(OutputRequest* request)> editRequest;  // changes the request before the call
};

struct JobRun {
  int result = -1;
  std::vector<int> fetched;                       // getFrame indices
  std::vector<std::pair<int, int>> progress;      // reportProgress arguments
  std::vector<int> markQueries;                   // getFrameMark indices
  int abortChecks = 0;
};

JobRun RunJob(const TestClip& clip, const std::string& savePath);

// The pixels RunJob hands over for frame i.
std::vector<unsigned char> PaintFrame(const TestClip& clip, int frame);

// A fresh path in a per-process temporary folder.
std::string TempPath(const std::string& name);
