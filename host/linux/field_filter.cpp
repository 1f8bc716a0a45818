#include "host/linux/field_filter.h"

#include <dlfcn.h>

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version.h>
#include <libavutil/macros.h>
}

namespace {

// libavfilter and the libraries it brings took 23 ms of every run's start,
// more than a short clip's encoding at times, and only the deinterlacer uses
// it: it is loaded when the first deinterlacer is set up. Its major version
// is the one these declarations come from.
struct FilterLibrary {
  decltype(&avfilter_graph_alloc) graphAlloc;
  decltype(&avfilter_graph_create_filter) createFilter;
  decltype(&avfilter_get_by_name) byName;
  decltype(&avfilter_link) link;
  decltype(&avfilter_graph_config) config;
  decltype(&avfilter_graph_free) graphFree;
  decltype(&av_buffersrc_add_frame) addFrame;
  decltype(&av_buffersink_get_frame) getFrame;
  std::string error;  // why it is not there; empty once loaded
};

const char FilterLibraryName[] = "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

template <typename Function>
bool Bind(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

FilterLibrary LoadFilterLibrary() {
  FilterLibrary found{};
  void* library = dlopen(FilterLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    found.error = std::string("the deinterlacer needs ") + FilterLibraryName + ": " + (why ? why : "not found");
    return found;
  }
  // Kept loaded to the end of the process: frames may still hold its buffers.
  const bool bound = Bind(library, "avfilter_graph_alloc", &found.graphAlloc) &&
                     Bind(library, "avfilter_graph_create_filter", &found.createFilter) &&
                     Bind(library, "avfilter_get_by_name", &found.byName) && Bind(library, "avfilter_link", &found.link) &&
                     Bind(library, "avfilter_graph_config", &found.config) &&
                     Bind(library, "avfilter_graph_free", &found.graphFree) &&
                     Bind(library, "av_buffersrc_add_frame", &found.addFrame) &&
                     Bind(library, "av_buffersink_get_frame", &found.getFrame);
  if (!bound) found.error = std::string(FilterLibraryName) + " lacks a function the deinterlacer calls";
  return found;
}

const FilterLibrary& Filters() {
  static const FilterLibrary library = LoadFilterLibrary();  // once, whichever thread comes first
  return library;
}

}  // namespace

struct FieldFilter {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

FieldFilter* OpenFieldFilter(int width, int height, int format, AVRational timeBase, std::string* error) {
  const FilterLibrary& av = Filters();
  if (!av.error.empty()) {
    *error = av.error;
    return nullptr;
  }
  FieldFilter* filter = new FieldFilter;
  filter->graph = av.graphAlloc();
  AVFilterContext* fields = nullptr;
  char arguments[160];
  std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", width,
                height, format, timeBase.num, timeBase.den > 0 ? timeBase.den : 1);
  // One thread, as everything else in the job, so the output stays the same.
  if (filter->graph != nullptr) filter->graph->nb_threads = 1;
  const bool built =
      filter->graph != nullptr &&
      av.createFilter(&filter->source, av.byName("buffer"), "in", arguments, nullptr, filter->graph) >= 0 &&
      av.createFilter(&fields, av.byName("bwdif"), "fields", "mode=send_frame:parity=auto:deint=all", nullptr,
                      filter->graph) >= 0 &&
      av.createFilter(&filter->sink, av.byName("buffersink"), "out", nullptr, nullptr, filter->graph) >= 0 &&
      av.link(filter->source, 0, fields, 0) >= 0 && av.link(fields, 0, filter->sink, 0) >= 0 &&
      av.config(filter->graph, nullptr) >= 0;
  if (!built) {
    *error = "cannot set up the deinterlacer (libavfilter's bwdif) for this picture format";
    CloseFieldFilter(filter);
    return nullptr;
  }
  return filter;
}

int PushFieldFilter(FieldFilter* filter, AVFrame* frame) { return Filters().addFrame(filter->source, frame); }

int PullFieldFilter(FieldFilter* filter, AVFrame* frame) { return Filters().getFrame(filter->sink, frame); }

void CloseFieldFilter(FieldFilter* filter) {
  if (filter == nullptr) return;
  if (filter->graph != nullptr) Filters().graphFree(&filter->graph);
  delete filter;
}
