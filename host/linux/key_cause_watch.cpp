// The Linux host links the plug-in and the codec manager: the manager's
// watcher shows it every message of the job, and the settings are the
// module's own record.
#include "host/key_cause_watch.h"

#include <algorithm>

#include "host/marks.h"
#include "platform/platform.h"
#include "plugin/settings.h"

namespace {

// Runs for each message the manager shows and passes on only those that explain key frames. The
// mode is tested as well as the message, so compressor and decompressor instances are told apart.
void OnCodecMessage(const VcmMessage* m, void* context) {
  KeyCauseTracker* tracker = (KeyCauseTracker*)context;
  const bool compressor = m->mode == ICMODE_COMPRESS || m->mode == ICMODE_FASTCOMPRESS;
  const bool decompressor = m->mode == ICMODE_DECOMPRESS || m->mode == ICMODE_FASTDECOMPRESS;
  if (compressor && m->message == ICM_COMPRESS_FRAMES_INFO && m->parameter1 != 0) {
    const ICCOMPRESSFRAMES* info = (const ICCOMPRESSFRAMES*)m->parameter1;
    NoteFramesInfo(tracker, (uint32_t)info->lDataRate, (uint32_t)info->lKeyRate);
  } else if (compressor && m->message == ICM_COMPRESS_BEGIN) {
    NoteCompressBegin(tracker);
  } else if (compressor && m->message == ICM_COMPRESS && m->parameter1 != 0) {
    const ICCOMPRESS* call = (const ICCOMPRESS*)m->parameter1;
    // Two different flags: lpdwFlags holds what the codec made of the frame, dwFlags below what
    // the caller asked for.
    const bool keyResult = call->lpdwFlags != nullptr && (*call->lpdwFlags & AVIIF_KEYFRAME) != 0;
    const uint32_t size = call->lpbiOutput != nullptr ? call->lpbiOutput->biSizeImage : 0;
    NoteCompress(tracker, (call->dwFlags & ICCOMPRESS_KEYFRAME) != 0, keyResult, size);
  } else if (decompressor && m->message == ICM_DECOMPRESS && m->parameter1 != 0) {
    const ICDECOMPRESS* call = (const ICDECOMPRESS*)m->parameter1;
    // Only decodes of delta frames are noted; key frames pass silently.
    if ((call->dwFlags & ICDECOMPRESS_NOTKEYFRAME) != 0) NoteDeltaDecode(tracker);
  }
}

}  // namespace

// Fills the tracker completely before registering it, as messages may come from then on. The
// observer keeps the bare pointer, so the tracker must live until StopKeyCauseWatch.
bool StartKeyCauseWatch(KeyCauseTracker* tracker, int32_t width, int32_t height,
                        const std::vector<uint32_t>& marks) {
  const EncoderSettings& s = encoderSettings;
  // The writer's threshold, in the same unsigned arithmetic.
  tracker->sceneThreshold = (uint32_t)s.sceneLevel * (((uint32_t)width * (uint32_t)height) / 16u);
  tracker->planned.clear();
  // Source 1 plans the marks passed in, 2 the list file, 3 both; with other values the plan stays
  // empty.
  if (s.keyInfoSource == 1 || s.keyInfoSource == 3) tracker->planned = marks;
  if ((s.keyInfoSource == 2 || s.keyInfoSource == 3) && s.listInputPath[0] != 0) {
    std::vector<uint32_t> listed;
    std::string ignored;
    // A list that cannot be read adds nothing and does not stop the watch; its error text is
    // dropped.
    if (ReadMarksFile(s.listInputPath, &listed, &ignored))
      tracker->planned.insert(tracker->planned.end(), listed.begin(), listed.end());
  }
  // With source 3 the two lists were simply joined, so marks 10, 50 and listed 30 become 10, 30,
  // 50. A frame in both stays in twice.
  std::sort(tracker->planned.begin(), tracker->planned.end());
  ResetKeyCauseFrames(tracker);
  PlatformSetVcmObserver(OnCodecMessage, tracker);
  return true;
}

void StopKeyCauseWatch() { PlatformSetVcmObserver(nullptr, nullptr); }
