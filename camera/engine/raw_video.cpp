#include "engine/raw_video.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace capture {

namespace {

// A change made to every frame that passes a pad: its caps, then each frame. Streaming thread.
class FrameProbe {
 public:
  virtual ~FrameProbe() = default;
  // The caps that leave in place of `caps`; null: the same.
  virtual GstCaps* Caps(GstCaps* caps) = 0;
  // The frame that leaves in place of `buffer` (which it takes).
  virtual GstBuffer* Frame(GstBuffer* buffer) = 0;
};

GstPadProbeReturn OnFrameProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* probe = static_cast<FrameProbe*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GST_PAD_PROBE_INFO_DATA(info) = probe->Frame(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  if (GstCaps* changed = probe->Caps(caps)) {
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(changed);
    gst_caps_unref(changed);
    gst_event_unref(event);
  }
  return GST_PAD_PROBE_OK;
}

void Attach(GstPad* pad, FrameProbe* probe) {
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    &OnFrameProbe, probe, [](gpointer p) { delete static_cast<FrameProbe*>(p); });
}

bool YuvOrGrey(const GstVideoFormatInfo* f) {
  return f && (GST_VIDEO_FORMAT_INFO_IS_YUV(f) || GST_VIDEO_FORMAT_INFO_IS_GRAY(f)) &&
         !GST_VIDEO_FORMAT_INFO_IS_TILED(f) && !GST_VIDEO_FORMAT_INFO_HAS_PALETTE(f);
}

// Whether every sample of the format is one byte of its own (planar or packed).
bool ByteSamples(const GstVideoFormatInfo* f) {
  if (!YuvOrGrey(f)) return false;
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(f); ++c)
    if (GST_VIDEO_FORMAT_INFO_DEPTH(f, c) != 8 || GST_VIDEO_FORMAT_INFO_PSTRIDE(f, c) <= 0) return false;
  return true;
}

// Video range widened to full range, by lookup, in every format of byte samples; alpha stays.
class RangeWidener final : public FrameProbe {
 public:
  RangeWidener() {
    for (int v = 0; v < 256; ++v) {
      luma_[std::size_t(v)] = Level((v - 16) * 255.0 / 219.0);
      chroma_[std::size_t(v)] = Level((v - 128) * 255.0 / 224.0 + 128.0);
    }
  }

  GstCaps* Caps(GstCaps* caps) override {
    widen_ = gst_video_info_from_caps(&info_, caps) && info_.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235 &&
             ByteSamples(info_.finfo);
    if (!widen_) return nullptr;
    GstVideoColorimetry full = info_.colorimetry;
    full.range = GST_VIDEO_COLOR_RANGE_0_255;
    gchar* text = gst_video_colorimetry_to_string(&full);
    GstCaps* out = gst_caps_copy(caps);
    gst_caps_set_simple(out, "colorimetry", G_TYPE_STRING, text, nullptr);
    g_free(text);
    return out;
  }

  // Widens the frame in place, or in a copy when its memory is shared or read-only.
  GstBuffer* Frame(GstBuffer* buffer) override {
    if (!widen_) return buffer;
    buffer = gst_buffer_make_writable(buffer);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info_, buffer, GstMapFlags(GST_MAP_READWRITE))) {
      GstBuffer* copy = gst_buffer_copy_deep(buffer);
      if (!copy) return buffer;
      gst_buffer_unref(buffer);
      buffer = copy;
      if (!gst_video_frame_map(&frame, &info_, buffer, GstMapFlags(GST_MAP_READWRITE))) return buffer;
    }
    const guint components = std::min(GST_VIDEO_FRAME_N_COMPONENTS(&frame), 3u);
    for (guint c = 0; c < components; ++c) {
      const auto& table = c == 0 ? luma_ : chroma_;
      const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, c);
      const int step = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c);
      for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c); ++y) {
        guint8* row = GST_VIDEO_FRAME_COMP_DATA(&frame, c) + std::ptrdiff_t(y) * GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
        for (int x = 0; x < width; ++x) row[x * step] = table[row[x * step]];
      }
    }
    gst_video_frame_unmap(&frame);
    return buffer;
  }

 private:
  static guint8 Level(double v) { return guint8(std::clamp(std::lround(v), 0L, 255L)); }

  std::array<guint8, 256> luma_{}, chroma_{};
  GstVideoInfo info_{};
  bool widen_ = false;
};

// The bytes a row of each plane needs and the rows a plane has, in the file layout.
struct PlaneRows {
  gsize bytes[GST_VIDEO_MAX_PLANES] = {};
  guint count[GST_VIDEO_MAX_PLANES] = {};
};

bool FileRows(const GstVideoInfo& info, PlaneRows* rows) {
  const GstVideoFormatInfo* f = info.finfo;
  if (!ByteSamples(f)) return false;
  *rows = {};
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(f); ++c) {
    const guint plane = GST_VIDEO_FORMAT_INFO_PLANE(f, c);
    const gsize width = gsize(GST_VIDEO_INFO_COMP_WIDTH(&info, c));
    if (width == 0) return false;
    // The last sample of the row ends the bytes it needs (packed 4:2:2: its last chroma byte).
    const gsize need = gsize(GST_VIDEO_FORMAT_INFO_POFFSET(f, c)) +
                       gsize(GST_VIDEO_FORMAT_INFO_PSTRIDE(f, c)) * (width - 1) + 1;
    rows->bytes[plane] = std::max(rows->bytes[plane], need);
    rows->count[plane] = std::max(rows->count[plane], guint(GST_VIDEO_INFO_COMP_HEIGHT(&info, c)));
  }
  return true;
}

// A copy of the frame in the layout `to` (with its times and flags, without a video meta); null
// when the frame cannot be read in the layout `from` (or in that of its own video meta).
GstBuffer* Relayout(GstBuffer* buffer, const GstVideoInfo& from, const GstVideoInfo& to, const PlaneRows& rows) {
  GstVideoFrame in;
  if (!gst_video_frame_map(&in, &from, buffer, GST_MAP_READ)) return nullptr;
  GstBuffer* out = gst_buffer_new_allocate(nullptr, to.size, nullptr);
  GstMapInfo map;
  if (out && gst_buffer_map(out, &map, GST_MAP_WRITE)) {
    gsize used = 0;
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&to); ++p) used += rows.bytes[p] * rows.count[p];
    if (used < map.size) std::memset(map.data, 0, map.size);  // no padding byte is left unwritten
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&to); ++p) {
      const auto* src = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&in, p));
      for (guint y = 0; y < rows.count[p]; ++y)
        std::memcpy(map.data + to.offset[p] + gsize(y) * gsize(to.stride[p]),
                    src + gsize(y) * gsize(GST_VIDEO_FRAME_PLANE_STRIDE(&in, p)), rows.bytes[p]);
    }
    gst_buffer_unmap(out, &map);
    gst_buffer_copy_into(out, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, gsize(-1));
  } else if (out) {
    gst_buffer_unref(out);
    out = nullptr;
  }
  gst_video_frame_unmap(&in);
  return out;
}

bool SameLayout(const GstVideoInfo& a, const GstVideoInfo& b) {
  if (a.size != b.size) return false;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&a); ++p)
    if (a.offset[p] != b.offset[p] || a.stride[p] != b.stride[p]) return false;
  return true;
}

// Frames between GStreamer's layout (`own_`) and the file layout (`file_`), one way or the other.
class Relayouter final : public FrameProbe {
 public:
  explicit Relayouter(bool toFile) : toFile_(toFile) {}

  GstCaps* Caps(GstCaps* caps) override {
    known_ = gst_video_info_from_caps(&own_, caps) && FileRows(own_, &rows_) && FileLayout(own_, &file_);
    differs_ = known_ && !SameLayout(own_, file_);
    return nullptr;
  }

  GstBuffer* Frame(GstBuffer* buffer) override {
    const bool meta = gst_buffer_get_video_meta(buffer) != nullptr;
    // A frame on its way into a file is laid out anew where its layout (or its meta's) is another.
    // One read from a file is in the file layout only when it has that size (GStreamer's is larger).
    const bool relayout = toFile_ ? known_ && (differs_ || meta)
                                  : differs_ && !meta && gst_buffer_get_size(buffer) == file_.size;
    if (!relayout) return buffer;
    GstBuffer* out = toFile_ ? Relayout(buffer, own_, file_, rows_) : Relayout(buffer, file_, own_, rows_);
    if (!out) return buffer;
    gst_buffer_unref(buffer);
    return out;
  }

 private:
  const bool toFile_;
  GstVideoInfo own_{}, file_{};
  PlaneRows rows_;
  bool known_ = false, differs_ = false;
};

// Whether one of the encoder's inputs takes a YUV format, by its pad templates.
bool TakesYuv(GstElementFactory* encoder) {
  for (const GList* l = gst_element_factory_get_static_pad_templates(encoder); l; l = l->next) {
    auto* t = static_cast<GstStaticPadTemplate*>(l->data);
    if (t->direction != GST_PAD_SINK) continue;
    GstCaps* caps = gst_static_pad_template_get_caps(t);
    bool yuv = gst_caps_is_any(caps);
    for (guint i = 0; i < gst_caps_get_size(caps) && !yuv; ++i) {
      const GValue* format = gst_structure_get_value(gst_caps_get_structure(caps, i), "format");
      const guint n = !format ? 0 : GST_VALUE_HOLDS_LIST(format) ? gst_value_list_get_size(format) : 1;
      yuv = !format;  // any format
      for (guint k = 0; k < n && !yuv; ++k) {
        const GValue* v = GST_VALUE_HOLDS_LIST(format) ? gst_value_list_get_value(format, k) : format;
        const char* name = G_VALUE_HOLDS_STRING(v) ? g_value_get_string(v) : nullptr;
        const GstVideoFormatInfo* f = name ? gst_video_format_get_info(gst_video_format_from_string(name)) : nullptr;
        yuv = f && GST_VIDEO_FORMAT_INFO_IS_YUV(f);
      }
    }
    gst_caps_unref(caps);
    if (yuv) return true;
  }
  return false;
}

}  // namespace

void WidenVideoRangeAt(GstPad* pad) { Attach(pad, new RangeWidener); }

void GiveFullRange(GstElement* converter, GstElement* encoder) {
  GstElementFactory* factory = gst_element_get_factory(encoder);
  if (!factory) return;
  // GStreamer's JPEG encoder writes JFIF, whose range is full by definition.
  GstElement* widened = g_str_equal(GST_OBJECT_NAME(factory), "jpegenc") ? encoder
                        : !TakesYuv(factory)                             ? converter
                                                                         : nullptr;
  GstPad* pad = widened ? gst_element_get_static_pad(widened, "sink") : nullptr;
  if (!pad) return;
  WidenVideoRangeAt(pad);
  gst_object_unref(pad);
}

bool FileLayout(const GstVideoInfo& info, GstVideoInfo* file) {
  PlaneRows rows;
  if (!FileRows(info, &rows)) return false;
  *file = info;
  gsize offset = 0;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
    file->offset[p] = offset;
    file->stride[p] = gint(rows.bytes[p]);
    offset += rows.bytes[p] * rows.count[p];
  }
  file->size = offset;
  return true;
}

void PackFramesAt(GstPad* pad) { Attach(pad, new Relayouter(true)); }

void UnpackFramesAt(GstPad* pad) { Attach(pad, new Relayouter(false)); }

}  // namespace capture
