/*
 * Runs ffprobe through a pipe and turns its flat output, one key=value line for each field, into a
 * map. The stream's fields and then its packets are looked up there by their full key. The
 * caller's stream is written only after ffprobe has exited with success.
 */
#include "tests/support/avi_reader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

bool ProbeAvi(const std::string& path, ProbedStream* stream) {
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries "
                              "stream=codec_tag_string,width,height,r_frame_rate:packet=size,flags "
                              "-show_data_hash MD5 -show_packets -of flat '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::map<std::string, std::string> values;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    // The value loses its newline and the quotes around it, so that "30/1" with quotes is stored
    // as 30/1.
    std::string value = text.substr(equals + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '"')) value.pop_back();
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    values[text.substr(0, equals)] = value;
  }
  if (pclose(pipe) != 0) return false;
  *stream = ProbedStream();
  stream->codecTag = values["streams.stream.0.codec_tag_string"];
  stream->width = std::atoi(values["streams.stream.0.width"].c_str());
  stream->height = std::atoi(values["streams.stream.0.height"].c_str());
  stream->frameRate = values["streams.stream.0.r_frame_rate"];
  // Packets are numbered from 0 without a gap, so the first index with no size ends the list.
  for (int i = 0;; ++i) {
    const std::string prefix = "packets.packet." + std::to_string(i) + ".";
    if (values.find(prefix + "size") == values.end()) break;
    ProbedPacket packet;
    packet.size = std::atoi(values[prefix + "size"].c_str());
    // A key packet has a K among its flag letters, as in K__.
    packet.key = values[prefix + "flags"].find('K') != std::string::npos;
    packet.hash = values[prefix + "data_hash"];
    stream->packets.push_back(packet);
  }
  return true;
}
