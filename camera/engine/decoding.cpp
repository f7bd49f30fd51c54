/*
 * Changes how a decoding bin builds and links its inner elements. Once MendDecodingInside watches
 * a bin, each element added at any depth is matched by its factory. decodebin gets an
 * autoplug-select handler, demuxers a pad-added handler, avdec_mjpeg's source pad
 * WidenVideoRangeAt, and videoflip's sink pad a query probe. Only elements added after the call
 * are seen, so it must come before the bin builds its chain.
 */
#include "engine/decoding.h"

#include <cstring>

#include "engine/gst_ptr.h"
#include "engine/raw_video.h"

namespace capture {

namespace {

// decodebin's answers to autoplug-select.
constexpr int kSelectTry = 0;
constexpr int kSelectSkip = 2;

constexpr const char* kJpegDecoder = "avdec_mjpeg";

bool HasKlass(GstElementFactory* factory, const char* part) {
  // A null factory, or one without a klass, counts as not matching.
  const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  return klass && std::strstr(klass, part);
}

bool IsJpeg(GstCaps* caps) {
  const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  return s && gst_structure_has_name(s, "image/jpeg");
}

// JPEG frames go to libav's decoder, and another decoder serves only where that one is missing.
int OnAutoplugSelect(GstElement*, GstPad*, GstCaps* caps, GstElementFactory* factory, gpointer) {
  // Other caps, other kinds of element and avdec_mjpeg itself get decodebin's usual try, so only a
  // JPEG decoder other than libav's reaches the lookup.
  if (!IsJpeg(caps) || !HasKlass(factory, "Decoder") || std::strcmp(GST_OBJECT_NAME(factory), kJpegDecoder) == 0)
    return kSelectTry;
  // The lookup hands back a reference, dropped at once. Skipping only while avdec_mjpeg is
  // registered keeps JPEG decodable on a system without it.
  GstPluginFeature* libav = gst_registry_lookup_feature(gst_registry_get(), kJpegDecoder);
  if (!libav) return kSelectTry;
  gst_object_unref(libav);
  return kSelectSkip;
}

GstPadProbeReturn SquareInvalidPixels(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  int n = 0, d = 0;
  // Caps with no ratio, or with both parts positive, pass unchanged; a ratio such as 0/1 is
  // rewritten as 1/1.
  if (!s || !gst_structure_get_fraction(s, "pixel-aspect-ratio", &n, &d) || (n > 0 && d > 0)) return GST_PAD_PROBE_OK;
  CapsPtr square(gst_caps_copy(caps));
  gst_caps_set_simple(square.get(), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  // The probe puts a new caps event in the old one's place and releases the old one. The new event
  // keeps its own hold on the caps, so the copy can be freed here.
  GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(square.get());
  gst_event_unref(event);
  return GST_PAD_PROBE_OK;
}

// A demuxer's stream pads are watched before its decoding bin links them. Raw frames stored
// unpadded, as files hold them, leave in GStreamer's own layout.
void OnDemuxerPad(GstElement*, GstPad* pad, gpointer) {
  // Only source pads carry the streams' caps events and frames.
  if (!GST_PAD_IS_SRC(pad)) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SquareInvalidPixels, nullptr, nullptr);
  UnpackFramesAt(pad);
}

// Packed 4:2:2 (two pixels share one chroma pair) of an odd width, or of a width not known yet.
bool IsOddPacked422(const GstStructure* s, const GValue* format) {
  const char* name = G_VALUE_HOLDS_STRING(format) ? g_value_get_string(format) : nullptr;
  if (!name || (std::strcmp(name, "YUY2") != 0 && std::strcmp(name, "UYVY") != 0 && std::strcmp(name, "YVYU") != 0))
    return false;
  int width = 0;
  // A width not yet known counts as odd. For example, YUY2 at 321 is dropped and at 320 kept.
  return !gst_structure_get_int(s, "width", &width) || width % 2 != 0;
}

// The formats of `s` without odd-width packed 4:2:2; false when none is left.
bool DropOddPacked422(GstStructure* s) {
  const GValue* format = gst_structure_get_value(s, "format");
  // With no format field there is nothing to drop, and the structure stays.
  if (!format) return true;
  // A single format keeps or loses the whole structure.
  if (!GST_VALUE_HOLDS_LIST(format)) return !IsOddPacked422(s, format);
  GValue kept = G_VALUE_INIT;
  g_value_init(&kept, GST_TYPE_LIST);
  for (guint i = 0; i < gst_value_list_get_size(format); ++i) {
    const GValue* f = gst_value_list_get_value(format, i);
    if (!IsOddPacked422(s, f)) gst_value_list_append_value(&kept, f);
  }
  const guint left = gst_value_list_get_size(&kept);
  // The structure takes over the list's contents; an empty list is freed instead.
  if (left > 0) gst_structure_take_value(s, "format", &kept);
  else g_value_unset(&kept);
  return left > 0;
}

GstPadProbeReturn OfferNoOddPacked422(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
    GstCaps* answer = nullptr;
    gst_query_parse_caps_result(query, &answer);
    // ANY caps hold no structures to filter, so they are left as answered.
    if (!answer || gst_caps_is_any(answer)) return GST_PAD_PROBE_OK;
    CapsPtr kept(gst_caps_copy(answer));
    // Counting down keeps the indices not yet visited valid when structure i is removed.
    for (guint i = gst_caps_get_size(kept.get()); i-- > 0;)
      if (!DropOddPacked422(gst_caps_get_structure(kept.get(), i))) gst_caps_remove_structure(kept.get(), i);
    gst_query_set_caps_result(query, kept.get());
  } else if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
    GstCaps* caps = nullptr;
    gst_query_parse_accept_caps(query, &caps);
    const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const GValue* format = s ? gst_structure_get_value(s, "format") : nullptr;
    // Refusing the caps makes upstream choose another format; only the first structure is checked.
    if (format && IsOddPacked422(s, format)) gst_query_set_accept_caps_result(query, FALSE);
  }
  return GST_PAD_PROBE_OK;
}

void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory) return;
  if (std::strcmp(GST_OBJECT_NAME(factory), "decodebin") == 0) {
    g_signal_connect(element, "autoplug-select", G_CALLBACK(&OnAutoplugSelect), nullptr);
  } else if (HasKlass(factory, "Demux")) {
    g_signal_connect(element, "pad-added", G_CALLBACK(&OnDemuxerPad), nullptr);
  } else if (std::strcmp(GST_OBJECT_NAME(factory), kJpegDecoder) == 0) {
    PadPtr src = Adopt(gst_element_get_static_pad(element, "src"));
    if (src) WidenVideoRangeAt(src.get());
  } else if (std::strcmp(GST_OBJECT_NAME(factory), "videoflip") == 0) {
    // Its answers, once given, lose the formats it would spoil.
    PadPtr sink = Adopt(gst_element_get_static_pad(element, "sink"));
    // With PULL, a query probe runs after the pad has answered, so the result can be edited.
    if (sink)
      gst_pad_add_probe(sink.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_PULL),
                        &OfferNoOddPacked422, nullptr, nullptr);
  }
}

}  // namespace

void MendDecodingInside(GstBin* bin) {
  // deep-element-added also reports elements added inside nested bins, such as decodebin's own
  // children.
  g_signal_connect(bin, "deep-element-added", G_CALLBACK(&OnElementAdded), nullptr);
}

}  // namespace capture
