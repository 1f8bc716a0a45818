// Jobs in segments, run as a script would run them: a job cut at its own
// key frames is the whole job again, --jobs joins what its children made,
// Ctrl-C leaves the frames finished in order, and join refuses parts that
// cannot follow each other.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "host/avi_index.h"
#include "host/marks.h"
#include "platform/platform.h"
#include "tests/host/program_runner.h"
#include "tests/support/avi_reader.h"

namespace {

using namespace host_program;

// Three scenes of 96x64 with hard cuts between them; at --rate 10 the
// shortest segment is 50 frames. The scenes differ in detail, and so in the
// work they take, unless they are one picture in three guises.
std::string SceneClip(int framesEach, bool sameWork = false, int firstFrames = 0) {
  const std::string path = Temp("scenes.y4m");
  auto trim = [](int frames) { return ",trim=end_frame=" + std::to_string(frames) + ",setpts=PTS-STARTPTS"; };
  const std::string each = trim(framesEach), first = trim(firstFrames > 0 ? firstFrames : framesEach);
  const char* const scenes[2][3] = {{"mandelbrot=s=96x64", "testsrc2=s=96x64", "smptehdbars=s=96x64"},
                                    {"testsrc2=s=96x64", "testsrc2=s=96x64,negate", "testsrc2=s=96x64,hflip"}};
  const char* const* scene = scenes[sameWork ? 1 : 0];
  const std::string graph = std::string(scene[0]) + first + "[a];" + scene[1] + each + "[b];" + scene[2] + each +
                            "[c];[a][b][c]concat=n=3";
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i '" + graph + "' -pix_fmt yuv420p -f yuv4mpegpipe '" + path + "'";
  return std::system(command.c_str()) == 0 ? path : std::string();
}

std::vector<uint32_t> KeyFlags(const AviContents& contents) {
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < contents.samples.size(); i++)
    if (contents.samples[i].key) keys.push_back((uint32_t)i);
  return keys;
}

std::vector<uint32_t> LogOf(const std::string& path) {
  std::vector<uint32_t> frames;
  std::string error;
  EXPECT_TRUE(ReadMarksFile(path, &frames, &error)) << error;
  return frames;
}

// The reference codec's key frames depend on their picture alone, so the
// parts of a job cut where the whole job made key frames, joined, are the
// whole job's file and log byte for byte.
TEST(SegmentJobs, CutAtItsOwnKeyFramesIsTheWholeJob) {
  const std::string clip = SceneClip(40);
  ASSERT_FALSE(clip.empty());
  // Periodic key frames every 21 frames, the codec's own at the cuts, and a
  // starved delta frame or two that the check turns into key frames.
  const std::string settings = clip + " --rate 10 --driver ref --engine plain --bitrate 100 --key-interval 2";
  const std::string out = Temp("out.avi"), whole = Temp("whole.avi");
  ASSERT_EQ(0, RunProgram(settings + " -o " + out + " --log " + Temp("whole.txt")).code);
  ASSERT_EQ(0, std::rename(out.c_str(), whole.c_str()));
  const std::vector<uint32_t> keys = LogOf(Temp("whole.txt"));
  // A periodic, a scene-change and a forced key frame.
  std::string points;
  for (uint32_t from : {15u, 30u, 65u}) {
    const auto key = std::lower_bound(keys.begin(), keys.end(), from);
    ASSERT_NE(keys.end(), key);
    points += (points.empty() ? "" : ",") + std::to_string(*key);
  }
  std::string parts;
  for (int i = 1; i <= 4; i++) {
    const std::string part = Temp("part-" + std::to_string(i) + ".avi");
    const Ran ran = RunProgram(settings + " --segment " + std::to_string(i) + "/4 --split-at " + points + " -o " +
                               part + " --log " + Temp("part-" + std::to_string(i) + ".txt"));
    ASSERT_EQ(0, ran.code) << ran.err;
    parts += " " + part;
  }
  const Ran joined = RunProgram("join" + parts + " -o " + out + " --log " + Temp("joined.txt"));
  ASSERT_EQ(0, joined.code) << joined.err;
  EXPECT_TRUE(ReadText(whole) == ReadText(out)) << "the joined AVI differs from the whole job's; split at " << points;
  EXPECT_EQ(ReadText(Temp("whole.txt")), ReadText(Temp("joined.txt")));
}

// A still clip is cut only where the whole job places its periodic key
// frames, so that (with the reference codec, whose key frames depend on
// their picture alone) the joined file is the whole job's byte for byte.
TEST(SegmentJobs, AStillClipIsCutAtItsPeriodicKeyFrames) {
  const std::string clip = Temp("still.y4m");
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i 'smptehdbars=s=96x64:r=10,drawbox=x=t*10:y=20:w=4:"
                            "h=4:color=white:t=fill' -frames:v 300 -pix_fmt yuv420p -f yuv4mpegpipe '" + clip + "'")
                               .c_str()));
  // Key frames every 61 frames: 0, 61, 122, 183, 244.
  const std::string settings = clip + " --rate 10 --driver ref --engine plain --key-interval 6";
  const std::string out = Temp("out.avi"), whole = Temp("whole.avi");
  ASSERT_EQ(0, RunProgram(settings + " -o " + out + " --log " + Temp("whole.txt")).code);
  ASSERT_EQ(0, std::rename(out.c_str(), whole.c_str()));
  const Ran ran = RunProgram(settings + " --jobs 3 -o " + out + " --log " + Temp("jobs.txt"));
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.out.find("3 segments on 3 jobs; of the 2 split points 0 are planned key frames, "
                                            "0 hard cuts, 2 periodic key frames, 0 added key frames"))
      << ran.out;
  EXPECT_EQ(std::vector<uint32_t>({0, 61, 122, 183, 244}), LogOf(Temp("whole.txt")));
  EXPECT_TRUE(ReadText(whole) == ReadText(out)) << "the joined AVI differs from the whole job's";
  EXPECT_EQ(ReadText(Temp("whole.txt")), ReadText(Temp("jobs.txt")));
}

// Each segment but the first encodes a few frames before it, so that the codec's rate control arrives warmed up, and drops
// them: its part holds its own frames alone, starting with a key frame, with
// the plan where the whole job has it (one planned frame lies among the
// warm-up frames, one in the segment) and a log that matches.
TEST(SegmentJobs, AWarmedUpSegmentHoldsItsOwnFramesAndPlan) {
  const std::string clip = SceneClip(70);
  ASSERT_FALSE(clip.empty());
  const std::string marks = Temp("marks.txt");
  WriteFile(marks, "<Key-frame List>\r\n95\r\n120\r\n<End of Key-frame List>\r\n");
  const std::string settings = clip + " --rate 10 --engine mmx --bitrate 200 --marks " + marks;
  std::string parts;
  for (int i = 1; i <= 2; i++) {
    const std::string part = Temp("part-" + std::to_string(i) + ".avi");
    const Ran ran = RunProgram(settings + " --segment " + std::to_string(i) + "/2 --split-at 100 -o " + part +
                               " --log " + Temp("part-" + std::to_string(i) + ".txt"));
    ASSERT_EQ(0, ran.code) << ran.err;
    EXPECT_EQ(i == 2, ran.err.find("after 12 frames of warm-up") != std::string::npos) << ran.err;
    parts += " " + part;
  }
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(Temp("part-2.avi"), &contents, &error)) << error;
  EXPECT_EQ(110u, contents.samples.size());
  const std::vector<uint32_t> keys = KeyFlags(contents);
  EXPECT_EQ(keys, LogOf(Temp("part-2.txt")));
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(0u, keys[0]);
  EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), 20u)) << "frame 120 is planned";
  const std::string said = Temp("said.txt");
  ASSERT_EQ(0, std::system(("ffmpeg -v warning -nostdin -i " + Temp("part-2.avi") + " -f null - > " + said +
                            " 2>&1").c_str()));
  EXPECT_EQ("", ReadText(said));
  const std::string out = Temp("joined.avi");
  const Ran joined = RunProgram("join" + parts + " -o " + out + " --log " + Temp("joined.txt"));
  ASSERT_EQ(0, joined.code) << joined.err;
  ASSERT_TRUE(ReadAviContents(out, &contents, &error)) << error;
  EXPECT_EQ(210u, contents.samples.size());
  const std::vector<uint32_t> joinedKeys = KeyFlags(contents);
  EXPECT_EQ(joinedKeys, LogOf(Temp("joined.txt")));
  for (uint32_t key : {0u, 95u, 100u, 120u})
    EXPECT_TRUE(std::binary_search(joinedKeys.begin(), joinedKeys.end(), key)) << key;
}

TEST(SegmentJobs, JobsJoinWhatTheChildrenMade) {
  // The first segment has no warm-up frames to encode: it is longer than
  // the others by the 12 frames each of them warms up on.
  const std::string clip = SceneClip(66, true, 78);
  ASSERT_FALSE(clip.empty());
  const std::string out = Temp("jobs.avi"), log = Temp("jobs.txt");
  const Ran ran = RunProgram(clip + " --rate 10 --driver ref --engine plain --jobs 3 -o " + out + " --log " + log);
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.out.find("wrote 210 of 210 frames")) << ran.out;
  // Cuts at 78 and 144 lie where the work is shared evenly: no key frame is
  // added.
  EXPECT_NE(std::string::npos, ran.out.find("3 segments on 3 jobs; of the 2 split points 0 are planned key frames, "
                                            "2 hard cuts, 0 periodic key frames, 0 added key frames"))
      << ran.out;
  AviContents contents;
  std::string error;
  ASSERT_TRUE(ReadAviContents(out, &contents, &error)) << error;
  const std::vector<uint32_t> keys = KeyFlags(contents);
  EXPECT_EQ(keys, LogOf(log));
  for (uint32_t start : {0u, 78u, 144u}) EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), start)) << start;
  ProbedStream probed;
  ASSERT_TRUE(ProbeAvi(out, &probed));
  EXPECT_EQ(210u, probed.packets.size());
  // The parts' folder beside the output is gone.
  const Ran listing = {std::system(("ls -a " + out.substr(0, out.find_last_of('/') + 1) + " | grep -q '" +
                                    out.substr(out.find_last_of('/') + 1) + ".parts'").c_str()),
                       "", ""};
  EXPECT_NE(0, listing.code);
}

// An output that cannot be written fails the job before any segment runs,
// and leaves no folder of parts behind.
TEST(SegmentJobs, JobsRefuseAnOutputTheyCannotWrite) {
  const std::string clip = SceneClip(70, true);
  ASSERT_FALSE(clip.empty());
  const std::string out = Temp("missing/jobs.avi");
  const Ran ran = RunProgram(clip + " --rate 10 --driver ref --jobs 3 -o " + out);
  EXPECT_EQ(1, ran.code) << ran.err;
  EXPECT_NE(std::string::npos, ran.err.find("cannot write '" + out + "'")) << ran.err;
  EXPECT_EQ(std::string::npos, ran.err.find("segments on")) << "no segment may start: " << ran.err;
  struct stat info;
  EXPECT_NE(0, stat(Temp("missing").c_str(), &info));
}

// The joined AVI takes the place of an old output with -y the way a single
// job's does: a plain file keeps its permissions, and a symbolic link stays
// a link, with the AVI in the file it points to.
TEST(SegmentJobs, JobsReplaceAnOldOutputAsASingleJobDoes) {
  const std::string clip = SceneClip(70, true);
  ASSERT_FALSE(clip.empty());
  const std::string out = Temp("old.avi"), target = Temp("target.avi");
  struct Row {
    const char* name;
    bool link;
  } rows[] = {{"a plain file", false}, {"a symbolic link", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(out.c_str());
    WriteFile(row.link ? target : out, std::string(100000, 'x'));
    if (row.link) {
      ASSERT_EQ(0, symlink(target.c_str(), out.c_str()));
    }
    ASSERT_EQ(0, chmod((row.link ? target : out).c_str(), 0640));
    // Four segments on eight jobs: the children started for the other four
    // are let go.
    const Ran ran = RunProgram(clip + " -y --rate 10 --driver ref --jobs 8 -o " + out);
    ASSERT_EQ(0, ran.code) << ran.err;
    struct stat info;
    ASSERT_EQ(0, lstat(out.c_str(), &info));
    EXPECT_EQ(row.link, S_ISLNK(info.st_mode));
    ASSERT_EQ(0, stat(out.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    AviContents contents;
    std::string error;
    ASSERT_TRUE(ReadAviContents(row.link ? target : out, &contents, &error)) << error;
    EXPECT_EQ(210u, contents.samples.size());
  }
}

// Ctrl-C reaches the parent alone; it stops every child and joins the
// frames finished in order into one whole AVI. SIGTERM, as a batch system
// sends it, does the same.
TEST(SegmentJobs, InterruptLeavesTheFramesFinishedInOrder) {
  const std::string clip = Temp("long.y4m");
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=480x360:r=30,noise=alls=30:allf=t "
                            "-frames:v 600 -pix_fmt yuv420p -f yuv4mpegpipe '" + clip + "'").c_str()));
  struct Row {
    int signal, code;
    const char* says;
  } rows[] = {{SIGINT, 130, "stopped by Ctrl-C"}, {SIGTERM, 143, "stopped by SIGTERM"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    const std::string avi = Temp("stopped.avi"), log = Temp("stopped.txt"), err = Temp("stopped-err.txt");
    std::remove(err.c_str());
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      FILE* errors = std::freopen(err.c_str(), "w", stderr);
      (void)errors;
      execl(Binary.c_str(), Binary.c_str(), clip.c_str(), "-y", "--driver", "ref", "--jobs", "2", "-o", avi.c_str(),
            "--log", log.c_str(), (char*)nullptr);
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadText(err).find("frame ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(parent, row.signal);
    int status = 0;
    waitpid(parent, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << ReadText(err);
    EXPECT_EQ(row.code, WEXITSTATUS(status)) << ReadText(err);
    EXPECT_NE(std::string::npos, ReadText(err).find(std::string(row.says) + "; the AVI holds the"))
        << ReadText(err);
    ProbedStream probed;
    ASSERT_TRUE(ProbeAvi(avi, &probed)) << "the stopped job's AVI must be whole";
    EXPECT_GE(probed.packets.size(), 1u);
    EXPECT_LT(probed.packets.size(), 600u);
    AviContents contents;
    std::string error;
    ASSERT_TRUE(ReadAviContents(avi, &contents, &error)) << error;
    EXPECT_EQ(probed.packets.size(), contents.samples.size());
    EXPECT_EQ(KeyFlags(contents), LogOf(log));
  }
  std::remove(clip.c_str());
}

// The parts of a job spread over machines carry no sound; join adds the
// input's, once, lasting as long as the joined picture.
TEST(SegmentJobs, JoinAddsTheSoundOfTheInputOnce) {
  const std::string clip = Temp("sound.mp4");
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=96x64:r=10 -f lavfi -i sine=f=440 -t 12 "
                            "-c:v mpeg4 -c:a aac '" + clip + "'").c_str()));
  std::string parts;
  for (int i = 1; i <= 2; i++) {
    const std::string part = Temp("sound-" + std::to_string(i) + ".avi");
    const Ran ran = RunProgram(clip + " -y --driver ref --segment " + std::to_string(i) + "/2 -o " + part);
    ASSERT_EQ(0, ran.code) << ran.err;
    parts += " " + part;
  }
  const std::string probe = "ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 ";
  const std::string out = Temp("sound.avi"), streams = Temp("streams.txt");
  ASSERT_EQ(0, std::system((probe + Temp("sound-1.avi") + " > " + streams).c_str()));
  EXPECT_EQ(std::string::npos, ReadText(streams).find("audio")) << "a part has no sound of its own";
  const Ran joined = RunProgram("join -y" + parts + " -o " + out + " --audio-from " + clip);
  ASSERT_EQ(0, joined.code) << joined.err;
  EXPECT_NE(std::string::npos, joined.err.find("tr8k: audio: ")) << joined.err;
  ASSERT_EQ(0, std::system((probe + out + " > " + streams).c_str()));
  double video = 0, audio = 0;
  std::istringstream lines(ReadText(streams));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    (line.compare(0, comma, "video") == 0 ? video : audio) = std::atof(line.c_str() + comma + 1);
  }
  EXPECT_NEAR(12.0, video, 0.01) << ReadText(streams);
  EXPECT_NEAR(video, audio, 0.1) << ReadText(streams);
}

// A part of two frames with the given key flags, written as the plug-in's
// writer writes.
void WritePart(const std::string& path, int width, bool firstIsKey) {
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  AVISTREAMINFOA info{};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = mmioFOURCC('M', 'P', '4', '2');
  info.dwScale = 1;
  info.dwRate = 10;
  info.rcFrame.right = width;
  info.rcFrame.bottom = 16;
  BITMAPINFOHEADER format{};
  format.biSize = sizeof format;
  format.biWidth = width;
  format.biHeight = 16;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = info.fccHandler;
  ASSERT_EQ(AVIERR_OK, AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr));
  AVIFileCreateStreamA(file, &stream, &info);
  AVIStreamSetFormat(stream, 0, &format, sizeof format);
  char bytes[4] = {1, 2, 3, 4};
  AVIStreamWrite(stream, 0, 1, bytes, 4, firstIsKey ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
  AVIStreamWrite(stream, 1, 1, bytes, 2, 0, nullptr, nullptr);
  AVIStreamRelease(stream);
  AVIFileRelease(file);
}

TEST(SegmentJobs, JoinRefusesPartsThatCannotFollow) {
  const std::string a = Temp("a.avi"), b = Temp("b.avi"), wide = Temp("wide.avi"), delta = Temp("delta.avi");
  WritePart(a, 16, true);
  WritePart(b, 16, true);
  WritePart(wide, 32, true);
  WritePart(delta, 16, false);
  WriteFile(Temp("a.txt"), "<Key-frame List>\r\n0\r\n<End of Key-frame List>\r\n");
  WriteFile(Temp("b.txt"), "<Key-frame List>\r\n0\r\n1\r\n<End of Key-frame List>\r\n");
  const std::string out = Temp("joined.avi");
  struct Row {
    std::string arguments;
    int code;
    const char* says;
  } rows[] = {
      {a + " " + wide, 3, "holds another stream"},
      {a + " " + delta, 3, "does not start with a key frame"},
      {a + " " + b + " --log " + Temp("joined.txt"), 3, "does not list the key frames"},
      {a + " " + wide + " --log " + Temp("joined.txt"), 3, "holds another stream"},
      {a + " " + delta + " --log " + Temp("joined.txt"), 3, "does not start"},
      {a + " " + Temp("missing.avi"), 3, "cannot open"},
      {a + " " + out + " -o " + out, 2, "is one of the parts"},
  };
  for (const Row& row : rows) {
    const Ran ran = RunProgram("join -y " + row.arguments + (row.code == 2 ? "" : " -o " + out));
    EXPECT_EQ(row.code, ran.code) << row.arguments << "\n" << ran.err;
    EXPECT_NE(std::string::npos, ran.err.find(row.says)) << row.arguments << "\n" << ran.err;
  }
  const Ran ran = RunProgram("join -y " + a + " " + a + " -o " + out + " --log " + Temp("joined.txt"));
  ASSERT_EQ(0, ran.code) << ran.err;
  EXPECT_EQ("<Key-frame List>\r\n0\r\n2\r\n<End of Key-frame List>\r\n", ReadText(Temp("joined.txt")));
  const Ran kept = RunProgram("join " + a + " " + a + " -o " + out + " < /dev/null");
  EXPECT_EQ(2, kept.code) << "an existing output is kept without -y";
}

// join writes its AVI as a new file beside the output, which then takes the
// output's place (the file system would flush an emptied file to the disk
// as it is closed): a new output gets the permissions a new file gets, an old
// plain file keeps its own, a link stays a link with the AVI in its target,
// and nothing is left beside the output.
TEST(SegmentJobs, JoinReplacesItsOutputAsAJobDoes) {
  const std::string part = Temp("part.avi"), out = Temp("out.avi"), target = Temp("target.avi");
  WritePart(part, 16, true);
  const mode_t mask = umask(0);
  umask(mask);
  enum class Old { None, File, Link };
  struct Row {
    const char* name;
    Old old;
    unsigned mode;
  } rows[] = {{"no output yet", Old::None, 0666u & ~(unsigned)mask},
              {"a plain file", Old::File, 0640u},
              {"a symbolic link", Old::Link, 0640u}};
  const size_t slash = out.find_last_of('/');
  const std::string folder = out.substr(0, slash), besidePrefix = "." + out.substr(slash + 1) + ".";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(out.c_str());
    std::remove(target.c_str());
    if (row.old != Old::None) {
      const std::string& file = row.old == Old::Link ? target : out;
      WriteFile(file, std::string(100000, 'x'));
      ASSERT_EQ(0, chmod(file.c_str(), 0640));
      if (row.old == Old::Link) {
        ASSERT_EQ(0, symlink(target.c_str(), out.c_str()));
      }
    }
    const Ran ran = RunProgram("join -y " + part + " " + part + " -o " + out);
    ASSERT_EQ(0, ran.code) << ran.err;
    struct stat info;
    ASSERT_EQ(0, lstat(out.c_str(), &info));
    EXPECT_EQ(row.old == Old::Link, S_ISLNK(info.st_mode));
    ASSERT_EQ(0, stat(out.c_str(), &info));
    EXPECT_EQ(row.mode, info.st_mode & 07777);
    AviContents contents;
    std::string error;
    ASSERT_TRUE(ReadAviContents(out, &contents, &error)) << error;
    EXPECT_EQ(4u, contents.samples.size());
    DIR* listing = opendir(folder.c_str());
    ASSERT_NE(nullptr, listing);
    while (const dirent* entry = readdir(listing))
      EXPECT_NE(0, std::string(entry->d_name).compare(0, besidePrefix.size(), besidePrefix)) << entry->d_name;
    closedir(listing);
  }
}

// A --jobs child is started before its segment is known and reads its
// command line, NUL-separated, from its standard input: word for word, the
// last with or without its NUL; with none, it ends without a word.
TEST(SegmentJobs, AWaitingChildRunsTheCommandLineItIsHanded) {
  const std::string missing = Temp("no such clip.y4m");
  struct Row {
    std::string words;  // printf's format: \\0 between them
    int code;
    std::string says;  // on stderr; empty: nothing on stdout or stderr
  } rows[] = {
      {"", 0, ""},
      {"tr8k\\0--bogus\\0", 2, "unknown option '--bogus'"},
      {"tr8k\\0--bogus", 2, "unknown option '--bogus'"},
      {"tr8k\\0" + missing + "\\0-o\\0" + Temp("x.avi") + "\\0", 3, "cannot open '" + missing + "'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words);
    const Ran ran = RunCommand("{ printf '" + row.words + "' | " + Binary + " --segment-child-waiting; }");
    EXPECT_EQ(row.code, ran.code) << ran.err;
    if (row.says.empty()) {
      EXPECT_EQ("", ran.out + ran.err);
    } else {
      EXPECT_NE(std::string::npos, ran.err.find(row.says)) << ran.err;
    }
  }
  const Ran version = RunCommand("{ printf 'tr8k\\0--version\\0' | " + Binary + " --segment-child-waiting; }");
  EXPECT_EQ(RunProgram("--version").out, version.out);
}

}  // namespace
