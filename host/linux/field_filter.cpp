#include "host/linux/field_filter.h"

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

struct FieldFilter {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

FieldFilter* OpenFieldFilter(int width, int height, int format, AVRational timeBase, std::string* error) {
  FieldFilter* filter = new FieldFilter;
  filter->graph = avfilter_graph_alloc();
  AVFilterContext* fields = nullptr;
  char arguments[160];
  std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", width,
                height, format, timeBase.num, timeBase.den > 0 ? timeBase.den : 1);
  // One thread, as everything else in the job, so the output stays the same.
  if (filter->graph != nullptr) filter->graph->nb_threads = 1;
  const bool built =
      filter->graph != nullptr &&
      avfilter_graph_create_filter(&filter->source, avfilter_get_by_name("buffer"), "in", arguments, nullptr,
                                   filter->graph) >= 0 &&
      avfilter_graph_create_filter(&fields, avfilter_get_by_name("bwdif"), "fields",
                                   "mode=send_frame:parity=auto:deint=all", nullptr, filter->graph) >= 0 &&
      avfilter_graph_create_filter(&filter->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                   filter->graph) >= 0 &&
      avfilter_link(filter->source, 0, fields, 0) >= 0 && avfilter_link(fields, 0, filter->sink, 0) >= 0 &&
      avfilter_graph_config(filter->graph, nullptr) >= 0;
  if (!built) {
    *error = "cannot set up the deinterlacer (libavfilter's bwdif) for this picture format";
    CloseFieldFilter(filter);
    return nullptr;
  }
  return filter;
}

int PushFieldFilter(FieldFilter* filter, AVFrame* frame) { return av_buffersrc_add_frame(filter->source, frame); }

int PullFieldFilter(FieldFilter* filter, AVFrame* frame) { return av_buffersink_get_frame(filter->sink, frame); }

void CloseFieldFilter(FieldFilter* filter) {
  if (filter == nullptr) return;
  avfilter_graph_free(&filter->graph);
  delete filter;
}
