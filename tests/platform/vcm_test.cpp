/*
 * Checks the video codec manager by installing a driver procedure that logs each message and
 * answers as a test configures it. Calls such as ICOpen, ICSendMessage and ICCompress pass through
 * the manager to RecordingDriver, which writes into the global recording, and the tests compare
 * the messages, ids and parameters found there. The fixture resets the recording and installs the
 * driver before a test and removes it afterwards. Handle numbers start again at 1 only when
 * nothing is open, so a codec left open would upset later tests.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// One call as the driver received it. Pointers are kept as plain numbers and may outlive what they
// point to, which is why the driver copies the structures it needs into Recording.
struct Call {
  DWORD_PTR driverId;
  HDRVR driver;
  UINT message;
  LPARAM parameter1;
  LPARAM parameter2;
};

// A driver that records everything it is sent and answers as the test says.
struct Recording {
  std::vector<Call> calls;
  ICOPEN openRecord{};
  ICCOMPRESS compressRecord{};
  ICDECOMPRESS decompressRecord{};
  // Zero makes the driver refuse DRV_LOAD; a nonzero value accepts it.
  LRESULT loadResult = 1;
  // DRV_OPEN hands this out and then increments it, so the first instance gets 0x5150 and the
  // second 0x5151.
  DWORD_PTR nextId = 0x5150;
  bool refuseOpen = false;
  LRESULT compressResult = ICERR_OK;
};
// The driver procedure is a plain function without a parameter for test data, so its log and its
// settings have to be global.
Recording recording;

LRESULT RecordingDriver(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM p1, LPARAM p2) {
  // Logged before the switch, so refused messages appear in the log as well.
  recording.calls.push_back(Call{driverId, driver, message, p1, p2});
  switch (message) {
    case DRV_LOAD:
      return recording.loadResult;
    case DRV_OPEN:
      // A zero parameter means that no open record came along, and the stored one then stays as it
      // was.
      if (p2 != 0) std::memcpy(&recording.openRecord, (const void*)p2, sizeof(ICOPEN));
      // Zero is the refusal, and a refused open uses up no id.
      return recording.refuseOpen ? 0 : (LRESULT)recording.nextId++;
    case ICM_COMPRESS:
      std::memcpy(&recording.compressRecord, (const void*)p1, sizeof(ICCOMPRESS));
      return recording.compressResult;
    case ICM_DECOMPRESS:
      std::memcpy(&recording.decompressRecord, (const void*)p1, sizeof(ICDECOMPRESS));
      return ICERR_OK;
    case ICM_GETINFO:
      return sizeof(ICINFO);
    default:
      return DRV_OK;
  }
}

const DWORD kVidc = mmioFOURCC('v', 'i', 'd', 'c');
const DWORD kMP42 = mmioFOURCC('M', 'P', '4', '2');

struct VcmTest : ::testing::Test {
  void SetUp() override {
    // A fresh recording drops settings such as a refused load that an earlier test may have left.
    recording = Recording{};
    ASSERT_TRUE(ICInstall(kVidc, kMP42, (LPARAM)RecordingDriver, (LPSTR) "recorder", ICINSTALL_FUNCTION));
  }
  // Installing a FourCC that is already taken fails, so without this removal the next SetUp would
  // stop at its ASSERT.
  void TearDown() override { ICRemove(kVidc, kMP42, 0); }

  std::vector<UINT> Messages() const {
    std::vector<UINT> messages;
    for (const Call& call : recording.calls) messages.push_back(call.message);
    return messages;
  }
};

TEST_F(VcmTest, OpenAndCloseSendTheDriverMessagesInOrder) {
  HIC codec = ICOpen(ICTYPE_VIDEO, kMP42, ICMODE_COMPRESS);
  ASSERT_EQ((uintptr_t)codec, 1u) << "the first handle is 1";
  ASSERT_EQ(recording.calls.size(), 3u);
  // The manager passes the codec's handle value to the driver as its driver handle.
  const HDRVR driver = (HDRVR)codec;
  // The id is 0 in all three rows because the driver supplies one only in its answer to DRV_OPEN.
  // The address of the open record cannot be known beforehand, so the last row copies it from the
  // call, and the check after the loop requires it to be nonzero.
  const Call expectedOpen[] = {
      {0, driver, DRV_LOAD, 0, 0},
      {0, driver, DRV_ENABLE, 0, 0},
      {0, driver, DRV_OPEN, 0, recording.calls[2].parameter2},
  };
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recording.calls[i].driverId, expectedOpen[i].driverId);
    EXPECT_EQ(recording.calls[i].driver, expectedOpen[i].driver);
    EXPECT_EQ(recording.calls[i].message, expectedOpen[i].message);
    EXPECT_EQ(recording.calls[i].parameter1, expectedOpen[i].parameter1);
    EXPECT_EQ(recording.calls[i].parameter2, expectedOpen[i].parameter2);
  }
  EXPECT_NE(recording.calls[2].parameter2, 0);
  EXPECT_EQ(recording.openRecord.dwSize, sizeof(ICOPEN));
  EXPECT_EQ(recording.openRecord.fccType, kVidc);
  EXPECT_EQ(recording.openRecord.fccHandler, kMP42);
  EXPECT_EQ(recording.openRecord.dwVersion, (DWORD)ICVERSION);
  EXPECT_EQ(recording.openRecord.dwFlags, (DWORD)ICMODE_COMPRESS);

  EXPECT_EQ(ICSendMessage(codec, ICM_GETSTATE, 7, 9), DRV_OK);
  EXPECT_EQ(ICClose(codec), ICERR_OK);
  // Closing undoes the three opening steps in reverse: the instance, then the enabling, then the
  // load.
  const UINT expectedAfter[] = {ICM_GETSTATE, DRV_CLOSE, DRV_DISABLE, DRV_FREE};
  ASSERT_EQ(recording.calls.size(), 7u);
  for (size_t i = 0; i < 4; i++) {
    const Call& call = recording.calls[3 + i];
    SCOPED_TRACE(call.message);
    EXPECT_EQ(call.message, expectedAfter[i]);
    EXPECT_EQ(call.driverId, (DWORD_PTR)0x5150) << "the id DRV_OPEN gave comes back with every later message";
    EXPECT_EQ(call.driver, driver);
    // Two different numbers would expose swapped parameters; the three closing messages carry
    // zeros.
    EXPECT_EQ(call.parameter1, i == 0 ? 7 : 0);
    EXPECT_EQ(call.parameter2, i == 0 ? 9 : 0);
  }
  EXPECT_EQ(ICSendMessage(codec, ICM_GETSTATE, 0, 0), ICERR_BADHANDLE);
}

TEST_F(VcmTest, DecompressModeReachesTheOpenRecord) {
  HIC codec = ICOpen(kVidc, kMP42, ICMODE_DECOMPRESS);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(recording.openRecord.dwFlags, (DWORD)ICMODE_DECOMPRESS);
  ICClose(codec);
}

TEST_F(VcmTest, RefusedLoadOrOpenGivesNoCodec) {
  struct Row {
    const char* name;
    LRESULT loadResult;
    bool refuseOpen;
    // A refused load leaves nothing to undo. A refused open is followed by disabling and freeing
    // the driver, but not by DRV_CLOSE, since no instance came into being.
    std::vector<UINT> messages;
  } rows[] = {
      {"load refused", 0, false, {DRV_LOAD}},
      {"open refused", 1, true, {DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_DISABLE, DRV_FREE}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recording.calls.clear();
    recording.loadResult = row.loadResult;
    recording.refuseOpen = row.refuseOpen;
    EXPECT_EQ(ICOpen(kVidc, kMP42, ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(Messages(), row.messages);
    // Calls 3 and 4 are the DRV_DISABLE and DRV_FREE after a refused open, sent with id 0 because
    // none was given out. The refused load logs one call, so the loop has nothing to check there.
    for (size_t i = 3; i < recording.calls.size(); i++) EXPECT_EQ(recording.calls[i].driverId, 0u);
  }
  recording = Recording{};
  HIC codec = ICOpen(kVidc, kMP42, ICMODE_COMPRESS);
  EXPECT_EQ((uintptr_t)codec, 1u) << "a failed open must not hold on to a handle";
  ICClose(codec);
}

TEST_F(VcmTest, FourCCsMatchWhateverTheirCase) {
  // The misses differ from the installed pair in a single character, apart from the row with
  // handler 0, which shows that zero does not match just any driver.
  struct Row {
    DWORD type;
    DWORD handler;
    bool found;
  } rows[] = {
      {kVidc, mmioFOURCC('M', 'P', '4', '2'), true},
      {kVidc, mmioFOURCC('m', 'p', '4', '2'), true},
      {kVidc, mmioFOURCC('m', 'P', '4', '2'), true},
      {mmioFOURCC('V', 'I', 'D', 'C'), kMP42, true},
      {mmioFOURCC('V', 'i', 'D', 'c'), mmioFOURCC('m', 'p', '4', '2'), true},
      {kVidc, mmioFOURCC('M', 'P', '4', '3'), false},
      {kVidc, mmioFOURCC('M', 'P', '4', 'R'), false},
      {mmioFOURCC('v', 'i', 'd', 's'), kMP42, false},
      {kVidc, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.handler);
    // Emptied for each row, so that the check for no calls speaks about this open alone.
    recording.calls.clear();
    HIC codec = ICOpen(row.type, row.handler, ICMODE_COMPRESS);
    EXPECT_EQ(codec != nullptr, row.found);
    if (codec != nullptr) {
      // The driver is told its FourCC as it was installed.
      EXPECT_EQ(recording.openRecord.fccHandler, kMP42);
      ICClose(codec);
    } else {
      EXPECT_TRUE(recording.calls.empty()) << "no driver may be called when none matches";
    }
  }
}

TEST_F(VcmTest, InstallingAndRemovingIgnoreCaseToo) {
  EXPECT_FALSE(ICInstall(kVidc, mmioFOURCC('m', 'p', '4', '2'), (LPARAM)RecordingDriver, nullptr, ICINSTALL_FUNCTION))
      << "the FourCC is taken already";
  const DWORD div3 = mmioFOURCC('d', 'i', 'v', '3');
  // A null procedure and ICINSTALL_DRIVER are both refused, and neither attempt occupies the
  // FourCC, as the successful install that follows shows.
  EXPECT_FALSE(ICInstall(kVidc, div3, 0, nullptr, ICINSTALL_FUNCTION));
  EXPECT_FALSE(ICInstall(kVidc, div3, (LPARAM)RecordingDriver, nullptr, ICINSTALL_DRIVER));
  ASSERT_TRUE(ICInstall(kVidc, div3, (LPARAM)RecordingDriver, nullptr, ICINSTALL_FUNCTION));
  HIC codec = ICOpen(kVidc, mmioFOURCC('D', 'I', 'V', '3'), ICMODE_COMPRESS);
  EXPECT_NE(codec, nullptr);
  EXPECT_TRUE(ICRemove(kVidc, mmioFOURCC('D', 'i', 'V', '3'), 0));
  // The removal above was spelled in another case, yet nothing is left for this one to find.
  EXPECT_FALSE(ICRemove(kVidc, div3, 0));
  EXPECT_EQ(ICOpen(kVidc, div3, ICMODE_COMPRESS), nullptr);
  // An instance opened before the removal keeps working until it is closed.
  EXPECT_EQ(ICSendMessage(codec, ICM_GETSTATE, 0, 0), DRV_OK);
  EXPECT_EQ(ICClose(codec), ICERR_OK);
}

TEST_F(VcmTest, HandlesCountUpAndAreNotReusedWhileOthersAreOpen) {
  HIC first = ICOpen(kVidc, kMP42, ICMODE_COMPRESS);
  HIC second = ICOpen(kVidc, kMP42, ICMODE_DECOMPRESS);
  EXPECT_EQ((uintptr_t)first, 1u);
  EXPECT_EQ((uintptr_t)second, 2u);
  // Each open sends three messages, so index 5 is the DRV_OPEN of the second codec.
  EXPECT_NE(recording.calls[2 + 3].parameter2, 0);
  ASSERT_EQ(ICClose(first), ICERR_OK);
  // Number 1 is free again but stays unused while the second codec is open, so a stale handle
  // cannot reach a newer codec.
  HIC third = ICOpen(kVidc, kMP42, ICMODE_COMPRESS);
  EXPECT_EQ((uintptr_t)third, 3u);

  recording.calls.clear();
  EXPECT_EQ(ICSendMessage(first, ICM_GETSTATE, 0, 0), ICERR_BADHANDLE);
  EXPECT_EQ(ICClose(first), ICERR_BADHANDLE);
  EXPECT_TRUE(recording.calls.empty());

  EXPECT_EQ(ICSendMessage(second, ICM_GETSTATE, 0, 0), DRV_OK);
  EXPECT_EQ(recording.calls.back().driverId, (DWORD_PTR)0x5151) << "each instance keeps its own id";
  ICClose(second);
  ICClose(third);
  HIC fresh = ICOpen(kVidc, kMP42, ICMODE_COMPRESS);
  EXPECT_EQ((uintptr_t)fresh, 1u) << "numbering starts over once nothing is open";
  ICClose(fresh);
}

TEST_F(VcmTest, UnknownHandlesAreRefusedWithoutCallingAnyDriver) {
  // Handle 1 is the value the next successful open would return, so it must be refused because
  // nothing is open, not because it looks odd.
  const HIC handles[] = {nullptr, (HIC)(uintptr_t)1, (HIC)(uintptr_t)77, (HIC)(uintptr_t)-1};
  for (HIC handle : handles) {
    SCOPED_TRACE((uintptr_t)handle);
    BITMAPINFOHEADER format{};
    EXPECT_EQ(ICSendMessage(handle, ICM_COMPRESS_END, 0, 0), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(handle), ICERR_BADHANDLE);
    // Error codes are negative but ICCompress returns a DWORD, hence the cast back to a signed
    // type before comparing.
    EXPECT_EQ((LONG)ICCompress(handle, 0, &format, nullptr, &format, nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                               nullptr),
              ICERR_BADHANDLE);
    EXPECT_EQ((LONG)ICDecompress(handle, 0, &format, nullptr, &format, nullptr), ICERR_BADHANDLE);
  }
  EXPECT_TRUE(recording.calls.empty());
}

TEST_F(VcmTest, CompressPacksEveryArgumentIntoItsField) {
  HIC codec = ICOpen(kVidc, kMP42, ICMODE_COMPRESS);
  ASSERT_NE(codec, nullptr);
  BITMAPINFOHEADER output{}, input{}, previous{};
  // Separate objects and distinct numbers make swapped fields show up. The negative frame number
  // checks that the sign survives, and 0x87654321 checks that the size keeps its top bit.
  unsigned char outputData[4], inputData[4], previousData[4];
  DWORD chunkId = 0, flags = 0;
  // An error is used because ICERR_OK could not show whether the result came from the driver or
  // from the manager.
  recording.compressResult = ICERR_BADSIZE;
  DWORD result = ICCompress(codec, ICCOMPRESS_KEYFRAME, &output, outputData, &input, inputData, &chunkId, &flags,
                            -12345, 0x87654321u, 10000, &previous, previousData);
  EXPECT_EQ((LONG)result, ICERR_BADSIZE) << "the driver's answer comes back";
  const Call& call = recording.calls.back();
  EXPECT_EQ(call.message, (UINT)ICM_COMPRESS);
  EXPECT_EQ(call.driverId, (DWORD_PTR)0x5150);
  EXPECT_EQ(call.parameter2, (LPARAM)sizeof(ICCOMPRESS));
  const ICCOMPRESS& sent = recording.compressRecord;
  EXPECT_EQ(sent.dwFlags, (DWORD)ICCOMPRESS_KEYFRAME);
  EXPECT_EQ(sent.lpbiOutput, &output);
  EXPECT_EQ(sent.lpOutput, outputData);
  EXPECT_EQ(sent.lpbiInput, &input);
  EXPECT_EQ(sent.lpInput, inputData);
  EXPECT_EQ(sent.lpckid, &chunkId);
  EXPECT_EQ(sent.lpdwFlags, &flags);
  EXPECT_EQ(sent.lFrameNum, -12345);
  EXPECT_EQ(sent.dwFrameSize, 0x87654321u);
  EXPECT_EQ(sent.dwQuality, 10000u);
  EXPECT_EQ(sent.lpbiPrev, &previous);
  EXPECT_EQ(sent.lpPrev, previousData);
  ICClose(codec);
}

TEST_F(VcmTest, DecompressPacksEveryArgumentIntoItsField) {
  HIC codec = ICOpen(kVidc, kMP42, ICMODE_DECOMPRESS);
  ASSERT_NE(codec, nullptr);
  BITMAPINFOHEADER input{}, output{};
  unsigned char inputData[4], outputData[4];
  // The record starts out zeroed, so without this pattern a ckid of 0 could simply mean that
  // nothing was copied.
  std::memset(&recording.decompressRecord, 0xEE, sizeof recording.decompressRecord);
  EXPECT_EQ(ICDecompress(codec, ICDECOMPRESS_NOTKEYFRAME, &input, inputData, &output, outputData), (DWORD)ICERR_OK);
  const Call& call = recording.calls.back();
  EXPECT_EQ(call.message, (UINT)ICM_DECOMPRESS);
  EXPECT_EQ(call.parameter2, (LPARAM)sizeof(ICDECOMPRESS));
  const ICDECOMPRESS& sent = recording.decompressRecord;
  EXPECT_EQ(sent.dwFlags, (DWORD)ICDECOMPRESS_NOTKEYFRAME);
  EXPECT_EQ(sent.lpbiInput, &input);
  EXPECT_EQ(sent.lpInput, inputData);
  EXPECT_EQ(sent.lpbiOutput, &output);
  EXPECT_EQ(sent.lpOutput, outputData);
  // ICDecompress has no argument for this field, so the manager has to clear it.
  EXPECT_EQ(sent.ckid, 0u);
  ICClose(codec);
}

TEST_F(VcmTest, GetInfoAsksTheDriverWithTheCallersSize) {
  HIC codec = ICOpen(kVidc, kMP42, ICMODE_COMPRESS);
  ICINFO info;
  // The recording driver answers ICM_GETINFO without writing to the structure, so the empty driver
  // name checked below must come from the manager and not from the filler.
  std::memset(&info, 0x7F, sizeof info);
  EXPECT_EQ(ICGetInfo(codec, &info, sizeof info), (LRESULT)sizeof(ICINFO));
  const Call& call = recording.calls.back();
  EXPECT_EQ(call.message, (UINT)ICM_GETINFO);
  EXPECT_EQ(call.parameter1, (LPARAM)&info);
  EXPECT_EQ(call.parameter2, (LPARAM)sizeof info);
  EXPECT_EQ(info.szDriver[0], 0) << "a driver that names no file leaves an empty name";
  ICClose(codec);
  EXPECT_EQ(ICGetInfo(codec, &info, sizeof info), ICERR_BADHANDLE);
}

}  // namespace
