#include "tests/support/avi_reader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
int16_t S16(const unsigned char* p) { return (int16_t)(p[0] | p[1] << 8); }
std::string Tag(const unsigned char* p) { return std::string((const char*)p, 4); }

void Walk(const std::vector<unsigned char>& file, size_t begin, size_t end, AviHeaders* headers) {
  size_t at = begin;
  while (at + 8 <= end) {
    const std::string id = Tag(&file[at]);
    const uint32_t size = U32(&file[at + 4]);
    const size_t body = at + 8;
    if (body + size > end) break;
    if (id == "RIFF" || id == "LIST") {
      Walk(file, body + 4, body + size, headers);
    } else if (id == "strh" && size >= 56 && !headers->found) {
      const unsigned char* p = &file[body];
      headers->found = true;
      headers->fccType = Tag(p);
      headers->fccHandler = Tag(p + 4);
      headers->scale = U32(p + 20);
      headers->rate = U32(p + 24);
      headers->length = U32(p + 32);
      headers->quality = U32(p + 40);
      headers->frameLeft = S16(p + 48);
      headers->frameTop = S16(p + 50);
      headers->frameRight = S16(p + 52);
      headers->frameBottom = S16(p + 54);
    } else if (id == "strf" && headers->format.empty()) {
      headers->format.assign(file.begin() + body, file.begin() + body + size);
    } else if (id == "idx1") {
      for (size_t e = body; e + 16 <= body + size; e += 16) {
        if (Tag(&file[e]).substr(2) != "dc" && Tag(&file[e]).substr(2) != "db") continue;
        headers->indexFlags.push_back(U32(&file[e + 4]));
        headers->indexSizes.push_back(U32(&file[e + 12]));
      }
    }
    at = body + size + (size & 1);
  }
}

}  // namespace

AviHeaders ReadAviHeaders(const std::string& path) {
  AviHeaders headers;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Walk(file, 0, file.size(), &headers);
  return headers;
}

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
  for (int i = 0;; ++i) {
    const std::string prefix = "packets.packet." + std::to_string(i) + ".";
    if (values.find(prefix + "size") == values.end()) break;
    ProbedPacket packet;
    packet.size = std::atoi(values[prefix + "size"].c_str());
    packet.key = values[prefix + "flags"].find('K') != std::string::npos;
    packet.hash = values[prefix + "data_hash"];
    stream->packets.push_back(packet);
  }
  return true;
}
