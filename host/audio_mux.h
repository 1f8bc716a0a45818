// The input's sound, added to an AVI the plug-in has finished writing.
#pragma once

#include <string>

struct AudioOptions {
  bool keep = true;  // false: --no-audio
};

// Adds the first audio stream of input to avi, a finished AVI whose video
// starts at the input's first video frame, cut to the video's length. The
// sound is copied where the AVI holds it as it is and that keeps it within
// half a packet of the picture; otherwise it is decoded, lined up with the
// picture by its time stamps and encoded to MP3 (PCM where there is no MP3
// encoder). The video stream's samples and header fields stay byte for byte
// as they were. *summary says what became of the sound. False with *error
// when the input's sound could not be added; avi is then left untouched.
bool MuxAudio(const std::string& input, const std::string& avi, const AudioOptions& options, std::string* summary,
              std::string* error);
