#include "shell/video_layer.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <mutex>

namespace tide {

namespace {

struct GstUnref {
  void operator()(GstElement* e) const {
    if (e) gst_object_unref(e);
  }
};
using ElementPtr = std::unique_ptr<GstElement, GstUnref>;

struct SampleUnref {
  void operator()(GstSample* s) const {
    if (s) gst_sample_unref(s);
  }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;

// Decoded to cairo's own pixel layout, so a frame is painted without converting.
constexpr const char* kPipeline =
    "giostreamsrc name=loop-src ! qtdemux name=loop-demux ! avdec_h264 ! videoconvert ! video/x-raw,format=BGRx "
    "! appsink name=loop-sink max-buffers=2 sync=true enable-last-sample=false";

}  // namespace

// Everything that lives exactly as long as one played file.
struct LoopVideo::Pipeline {
  ElementPtr pipe;
  guint busWatch = 0;
  bool started = false;     // the first preroll was turned into a looping segment
  bool firstDrawn = false;  // "playing" was told
  SamplePtr shown;          // main thread: the frame the area paints
  std::mutex mutex;         // guards the two below, written by the streaming thread
  SamplePtr next;
  guint idle = 0;
};

struct LoopVideoCallbacks {
  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<LoopVideo*>(data);
    SamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    LoopVideo::Pipeline& p = *self->p_;
    std::lock_guard lock(p.mutex);
    p.next = std::move(sample);
    if (!p.idle) p.idle = g_idle_add_full(G_PRIORITY_DEFAULT, &LoopVideoCallbacks::on_frame, self, nullptr);
    return GST_FLOW_OK;
  }

  static gboolean on_frame(gpointer data) {
    auto* self = static_cast<LoopVideo*>(data);
    LoopVideo::Pipeline& p = *self->p_;
    {
      std::lock_guard lock(p.mutex);
      p.idle = 0;
      if (p.next) p.shown = std::move(p.next);
    }
    gtk_widget_queue_draw(self->area_);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<LoopVideo*>(data);
    if (!self->p_ || !self->p_->shown) return FALSE;
    GstSample* sample = self->p_->shown.get();
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return FALSE;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return FALSE;
    const int w = GST_VIDEO_FRAME_WIDTH(&frame);
    const int h = GST_VIDEO_FRAME_HEIGHT(&frame);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                            CAIRO_FORMAT_RGB24, w, h, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    const VideoFrame& f = self->frame_;
    if (w > 0 && h > 0 && f.width > 0 && f.height > 0) {
      cairo_save(cr);
      cairo_translate(cr, f.x, f.y);
      cairo_scale(cr, f.width / w, f.height / h);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_surface_destroy(surface);
    gst_video_frame_unmap(&frame);
    if (!self->p_->firstDrawn) {
      self->p_->firstDrawn = true;
      if (self->notice_) self->notice_("playing");
    }
    return TRUE;
  }

  static gboolean on_bus(GstBus*, GstMessage* msg, gpointer data) {
    auto* self = static_cast<LoopVideo*>(data);
    LoopVideo::Pipeline& p = *self->p_;
    GstElement* pipe = p.pipe.get();
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_ASYNC_DONE:
        // Prerolled: from here the file plays as a segment whose end is announced
        // instead of ending the stream, so the next round starts without a gap.
        if (!p.started) {
          p.started = true;
          gst_element_seek(pipe, 1.0, GST_FORMAT_TIME,
                           static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT), GST_SEEK_TYPE_SET, 0,
                           GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
          if (self->shown_) gst_element_set_state(pipe, GST_STATE_PLAYING);
        }
        break;
      case GST_MESSAGE_SEGMENT_DONE:
        gst_element_seek(pipe, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE,
                         GST_CLOCK_TIME_NONE);
        break;
      case GST_MESSAGE_EOS:
        gst_element_seek(pipe, 1.0, GST_FORMAT_TIME,
                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT), GST_SEEK_TYPE_SET, 0,
                         GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
        break;
      case GST_MESSAGE_ERROR: {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        std::fprintf(stderr, "[tide] loop video stopped: %s\n", err && err->message ? err->message : "error");
        if (err) g_error_free(err);
        p.busWatch = 0;  // removed by returning FALSE
        LoopVideo::Notice notice = self->notice_;
        self->stop();
        if (notice) notice("failed");
        return FALSE;
      }
      default:
        break;
    }
    return TRUE;
  }
};

LoopVideo::LoopVideo(GtkWidget* area, Notice notice) : area_(area), notice_(std::move(notice)) {
  g_object_ref(area_);
  drawHandler_ = g_signal_connect(area_, "draw", G_CALLBACK(&LoopVideoCallbacks::on_draw), this);
  gtk_widget_hide(area_);
}

LoopVideo::~LoopVideo() {
  stop();
  g_signal_handler_disconnect(area_, drawHandler_);
  g_object_unref(area_);
}

bool LoopVideo::active() const { return p_ != nullptr; }

std::expected<void, std::string> LoopVideo::play(std::string bytes, VideoFrame frame) {
  stop();
  GError* err = nullptr;
  if (!gst_init_check(nullptr, nullptr, &err)) {
    std::string m = err && err->message ? err->message : "GStreamer did not start";
    if (err) g_error_free(err);
    return std::unexpected(m);
  }
  GstElement* built = gst_parse_launch(kPipeline, &err);
  ElementPtr pipe(built ? GST_ELEMENT(gst_object_ref_sink(built)) : nullptr);
  if (err) {
    // A missing element still leaves a half-built pipeline behind.
    std::string m = err->message ? err->message : "the video pipeline cannot be built";
    g_error_free(err);
    return std::unexpected(m);
  }
  if (!pipe) return std::unexpected("the video pipeline cannot be built");
  ElementPtr src(gst_bin_get_by_name(GST_BIN(pipe.get()), "loop-src"));
  ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipe.get()), "loop-sink"));
  if (!src || !sink) return std::unexpected("the video pipeline has no source or sink");

  auto* held = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  g_object_set(src.get(), "stream", stream, nullptr);
  g_object_unref(stream);

  p_ = std::make_unique<Pipeline>();
  p_->pipe = std::move(pipe);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &LoopVideoCallbacks::on_sample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
  GstBus* bus = gst_element_get_bus(p_->pipe.get());
  p_->busWatch = gst_bus_add_watch(bus, &LoopVideoCallbacks::on_bus, this);
  gst_object_unref(bus);
  frame_ = frame;
  if (gst_element_set_state(p_->pipe.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    stop();
    return std::unexpected("the video cannot start");
  }
  gtk_widget_show(area_);
  return {};
}

void LoopVideo::move(VideoFrame frame) {
  if (frame == frame_) return;
  frame_ = frame;
  if (p_) gtk_widget_queue_draw(area_);
}

void LoopVideo::stop() {
  if (!p_) return;
  // Stopping joins the streaming threads: no sample arrives after this.
  gst_element_set_state(p_->pipe.get(), GST_STATE_NULL);
  if (p_->busWatch) g_source_remove(p_->busWatch);
  {
    std::lock_guard lock(p_->mutex);
    if (p_->idle) g_source_remove(p_->idle);
    p_->idle = 0;
  }
  p_.reset();
  gtk_widget_hide(area_);
}

void LoopVideo::set_window_shown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (!p_ || !p_->started) return;
  gst_element_set_state(p_->pipe.get(), shown ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

}  // namespace tide
