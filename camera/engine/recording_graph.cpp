#include "engine/recording_graph.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/asf_packets.h"
#include "engine/avi_header.h"
#include "engine/compressor_check.h"
#include "engine/compressor.h"
#include "engine/gst_errors.h"
#include "engine/live_graph.h"
#include "engine/raw_video.h"

namespace capture {

namespace {

// The ASF encoders' bit rates, and how many frames the branch's queue holds for a slow encoder.
constexpr int kAsfVideoBitRate = 2000000;
constexpr int kAsfAudioBitRate = 128000;
constexpr guint kQueueFrames = 60;
// How many times its limit without a frame Finish waits in all for a branch that still drains.
constexpr int kDrainLimits = 6;
// How long a stop waits for the camera's frames taken before it to reach the gate.
constexpr std::chrono::milliseconds kStopWait{1000};
// How much sound waits for the picture in front of the multiplexer, which interleaves them: room
// for an encoder's latency (x264 holds a second and more) and the picture's queue. A source that
// found it full would wait, and a sound card loses what it takes meanwhile.
constexpr guint64 kSoundQueueTime = 10 * GST_SECOND;
// A microphone that gave nothing for this long while the camera delivers has stalled.
constexpr GstClockTime kSoundStall = GST_SECOND;
// How long a stop waits for the frames let in to be written, and for how many frame intervals at
// least frames that do not move are taken for held back (by the encoder, or behind the frame the
// multiplexer holds to interleave it with the sound): a listed encoder keeps up with the camera.
constexpr std::chrono::milliseconds kWriteWait{5000};
constexpr int kHeldBackFrames = 3;
constexpr std::chrono::milliseconds kHeldBackAtLeast{50};

// A stream on its way into the file: the segment it came with, and the gate (null for an
// encoder's output, which is only put back on running time).
struct StreamTime {
  GstSegment segment;
  RecordingGraph::Gate* gate = nullptr;
  bool video = false;
  // An AVI's picture keeps the camera's time in its count of frames, one per frame time: a slot
  // the camera gave no frame for gets the one before again, a frame whose slot is taken stays out.
  bool paced = false;
  GstClockTime frameTime = GST_CLOCK_TIME_NONE;
  std::int64_t nextSlot = 0;
  GstBuffer* previous = nullptr;  // the last frame that went in
  ~StreamTime() { gst_clear_buffer(&previous); }
};

// Replaces the segment event a probe sees by a time segment from zero.
void SegmentFromZero(GstPadProbeInfo* info) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  GstSegment zero;
  gst_segment_init(&zero, GST_FORMAT_TIME);
  GstEvent* out = gst_event_new_segment(&zero);
  gst_event_set_seqnum(out, gst_event_get_seqnum(event));
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = out;
}

// The frame time a caps event names; none without a fixed rate.
GstClockTime FrameTimeOf(GstEvent* capsEvent) {
  GstCaps* caps = nullptr;
  gst_event_parse_caps(capsEvent, &caps);
  gint n = 0, d = 0;
  const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  if (!s || !gst_structure_get_fraction(s, "framerate", &n, &d) || n <= 0 || d <= 0) return GST_CLOCK_TIME_NONE;
  return gst_util_uint64_scale_int(GST_SECOND, d, n);
}

// Paces a frame of `fileTime` that the gate let in: false when its slot is taken already; else the
// slots before it that no frame came for are filled first, straight into the branch.
bool Pace(GstPad* pad, StreamTime* st, GstBuffer* buffer, GstClockTime fileTime) {
  const std::int64_t slot = std::int64_t((fileTime + st->frameTime / 2) / st->frameTime);
  if (slot < st->nextSlot) {
    ++st->gate->leftOut;
    return false;
  }
  if (slot > st->nextSlot && st->previous) {  // the first frame starts the file, wherever it lies
    PadPtr entry = Adopt(gst_pad_get_peer(pad));
    for (; entry && st->nextSlot < slot; ++st->nextSlot) {
      GstBuffer* again = gst_buffer_copy(st->previous);
      GST_BUFFER_PTS(again) = GstClockTime(st->nextSlot) * st->frameTime;
      GST_BUFFER_DTS(again) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DURATION(again) = st->frameTime;
      if (gst_pad_chain(entry.get(), again) != GST_FLOW_OK) break;
    }
  }
  st->nextSlot = slot + 1;
  gst_buffer_replace(&st->previous, buffer);
  return true;
}

// Every buffer leaves on file time (or running time without a gate) under a segment from zero:
// the multiplexers write what they are given, and some encoders move their output far ahead.
GstPadProbeReturn OnStream(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* st = static_cast<StreamTime*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && st->gate) st->gate->Ended(st->video);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) st->frameTime = FrameTimeOf(event);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && st->gate && st->video) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      st->gate->TakeFrameRate(caps);
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
    const GstSegment* in = nullptr;
    gst_event_parse_segment(event, &in);
    gst_segment_copy_into(in, &st->segment);
    SegmentFromZero(info);
    return GST_PAD_PROBE_OK;
  }
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_OK;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime pts = gst_segment_to_running_time(&st->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  GstClockTime fileTime = pts;
  if (st->video && st->gate && GST_CLOCK_TIME_IS_VALID(pts)) st->gate->WatchSound(pts);
  if (st->gate && (!GST_CLOCK_TIME_IS_VALID(pts) || !st->gate->Accept(pts, &fileTime, st->video))) return GST_PAD_PROBE_DROP;
  const GstClockTimeDiff shift = GST_CLOCK_TIME_IS_VALID(pts) ? GstClockTimeDiff(pts) - GstClockTimeDiff(fileTime) : 0;
  buffer = gst_buffer_make_writable(buffer);
  GST_BUFFER_PTS(buffer) = fileTime;
  if (GST_BUFFER_DTS_IS_VALID(buffer)) {
    const GstClockTime dts = gst_segment_to_running_time(&st->segment, GST_FORMAT_TIME, GST_BUFFER_DTS(buffer));
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_IS_VALID(dts) && GstClockTimeDiff(dts) >= shift ? dts - shift
                                                                                          : GST_CLOCK_TIME_NONE;
  }
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  if (st->paced && GST_CLOCK_TIME_IS_VALID(st->frameTime) && !Pace(pad, st, buffer, fileTime)) return GST_PAD_PROBE_DROP;
  return GST_PAD_PROBE_OK;
}

void WatchStream(GstPad* pad, RecordingGraph::Gate* gate, bool video = false, bool paced = false) {
  auto* st = new StreamTime;
  gst_segment_init(&st->segment, GST_FORMAT_TIME);
  st->gate = gate;
  st->video = video;
  st->paced = paced;
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), OnStream,
                    st, [](gpointer p) { delete static_cast<StreamTime*>(p); });
}

void WatchElementOutput(GstElement* element, RecordingGraph::Gate* gate) {
  PadPtr pad = Adopt(gst_element_get_static_pad(element, "src"));
  if (pad) WatchStream(pad.get(), gate);
}

// Whether the encoder writes a still-image format (PNG, JPEG) only, by its pad templates.
bool WritesImages(GstElementFactory* encoder) {
  bool images = false;
  for (const GList* l = gst_element_factory_get_static_pad_templates(encoder); l; l = l->next) {
    auto* t = static_cast<GstStaticPadTemplate*>(l->data);
    if (t->direction != GST_PAD_SRC) continue;
    CapsPtr caps(gst_static_pad_template_get_caps(t));
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
      if (!g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), i)), "image/")) return false;
      images = true;
    }
  }
  return images;
}

// Each picture of a still-image format stands alone: it is marked a key frame (pngenc marks none,
// and readers of the file then add every picture to the one before it).
void MarkEveryFrameKey(GstElement* encoder) {
  PadPtr pad = Adopt(gst_element_get_static_pad(encoder, "src"));
  if (!pad) return;
  gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
  }, nullptr, nullptr);
}

// Unlinks `upstream` from the branch's `entry` at a buffer boundary, then ends the branch's
// stream there: the rest of the graph runs on while the multiplexer finishes.
void DrainFrom(GstPad* upstream, GstPad* entry) {
  gst_pad_add_probe(
      upstream, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad* pad, GstPadProbeInfo*, gpointer sinkPad) -> GstPadProbeReturn {
        gst_pad_unlink(pad, GST_PAD(sinkPad));
        gst_pad_send_event(GST_PAD(sinkPad), gst_event_new_eos());
        return GST_PAD_PROBE_REMOVE;
      },
      gst_object_ref(entry), gst_object_unref);
}

void CountBuffers(GstPad* pad, std::atomic<std::int64_t>* count) {
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer n) {
    ++*static_cast<std::atomic<std::int64_t>*>(n);
    return GST_PAD_PROBE_OK;
  }, count, nullptr);
}

// An AVI keeps no times: its frames follow one another at the rate of its header. They reach the
// multiplexer stamped with where the file puts them (frame n at n frame times), which it
// interleaves with the sound by; an encoder's own times can be anything (libav's MPEG-4 part 2
// encoder stamps every frame alike, far in the future).
struct FramePosition {
  std::int64_t next = 0;
  GstClockTime frameTime = GST_CLOCK_TIME_NONE;
};

GstPadProbeReturn OnFrameToAvi(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* at = static_cast<FramePosition*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      at->frameTime = FrameTimeOf(event);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      SegmentFromZero(info);
    }
    return GST_PAD_PROBE_OK;
  }
  if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER) || !GST_CLOCK_TIME_IS_VALID(at->frameTime)) return GST_PAD_PROBE_OK;
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(at->next++) * at->frameTime;
  GST_BUFFER_DURATION(buffer) = at->frameTime;
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

void StampByPosition(GstPad* pad) {
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    OnFrameToAvi, new FramePosition, [](gpointer p) { delete static_cast<FramePosition*>(p); });
}

// Waits until `pad` pushes nothing (a push under way has returned), at most `timeout`.
void WaitUntilIdle(GstPad* pad, std::chrono::milliseconds timeout) {
  struct Idle {
    std::mutex mutex;
    std::condition_variable came;
    bool idle = false;
  };
  auto idle = std::make_shared<Idle>();
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        Idle& i = **static_cast<std::shared_ptr<Idle>*>(data);
        std::lock_guard lock(i.mutex);
        i.idle = true;
        i.came.notify_all();
        return GST_PAD_PROBE_REMOVE;
      },
      new std::shared_ptr<Idle>(idle), [](gpointer data) { delete static_cast<std::shared_ptr<Idle>*>(data); });
  std::unique_lock lock(idle->mutex);
  idle->came.wait_for(lock, timeout, [&] { return idle->idle; });
}

void UnlinkIfLinked(GstPad* upstream, GstElement* bin, const char* entryName) {
  PadPtr entry = Adopt(gst_element_get_static_pad(bin, entryName));
  if (upstream && entry && gst_pad_is_linked(entry.get())) gst_pad_unlink(upstream, entry.get());
}

// Removes `file` when it is a plain file (never a device the host named).
void RemovePlainFile(const std::string& file) {
  struct stat st {};
  if (!file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
}

}  // namespace

bool IsAviFileName(const std::string& file) {
  if (file.size() < 4) return false;
  std::string ext = file.substr(file.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".avi";
}

bool RecordingGraph::Gate::Accept(GstClockTime runningTime, GstClockTime* fileTime, bool video) {
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  auto& arrived = video ? videoArrived : audioArrived;
  if (open && now - arrived > (video ? videoSilence : std::chrono::nanoseconds(kSilence))) lapsed = true;
  arrived = now;
  if (video && runningTime > videoSeen) {
    videoSeen = runningTime;
    videoCame.notify_all();
  }
  if (!video && (!GST_CLOCK_TIME_IS_VALID(soundSeen) || runningTime > soundSeen)) soundSeen = runningTime;
  if (finished || failed || runningTime < stretchStart) return false;
  if (GST_CLOCK_TIME_IS_VALID(stretchEnd) ? runningTime >= stretchEnd : !open) return false;
  *fileTime = GstClockTime(GstClockTimeDiff(runningTime) - shift);
  return true;
}

void RecordingGraph::Gate::WatchSound(GstClockTime runningTime) {
  std::lock_guard lock(mutex);
  if (!endSound || soundStalled || !open || finished || failed) return;
  const GstClockTime since = GST_CLOCK_TIME_IS_VALID(soundSeen) ? std::max(soundSeen, stretchStart) : stretchStart;
  if (runningTime <= since + kSoundStall) return;
  soundStalled = true;
  endSound();  // while the branch cannot be taken down
}

void RecordingGraph::Gate::Ended(bool video) {
  std::lock_guard lock(mutex);
  if (finished) return;  // the branch's own end
  (video ? videoEnded : audioEnded) = true;
  if (video) videoCame.notify_all();
}

void RecordingGraph::Gate::TakeFrameRate(const GstCaps* caps) {
  const GstStructure* s = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  gint n = 0, d = 0;
  if (!s || !gst_structure_get_fraction(s, "framerate", &n, &d) || n <= 0 || d <= 0) return;
  const std::chrono::nanoseconds interval(gst_util_uint64_scale(GST_SECOND, guint64(d), guint64(n)));
  std::lock_guard lock(mutex);
  frameInterval = interval;
  videoSilence = std::max<std::chrono::nanoseconds>(kSilence, 2 * interval);
}

HRESULT RecordingGraph::CameraLoss() const {
  auto& gate = const_cast<Gate&>(gate_);
  std::lock_guard lock(gate.mutex);
  const bool silent = std::chrono::steady_clock::now() - gate.videoArrived > gate.videoSilence;
  return gate.videoEnded || silent ? com::E_READ_FAULT : com::S_OK;
}

RecordingGraph::~RecordingGraph() {
  if (bin_) Finish(std::chrono::milliseconds(0));
}

HRESULT RecordingGraph::Build(const RecordingSetup& setup) {
  if (!tee_ || bin_) return com::E_FAIL;
  const bool avi = IsAviFileName(setup.file);
  format_ = setup.audioFormat;
  rawAviFile_ = avi && !setup.compressor ? setup.file : std::string();
  aviFile_ = avi ? setup.file : std::string();
  file_ = setup.file;
  bin_ = Sink(gst_bin_new("Recording"));
  binObject_ = bin_.get();
  g_object_set(bin_.get(), "message-forward", TRUE, nullptr);
  ElementPtr mux = Ref(MakeElement(avi ? "avimux" : "asfmux", "Mux"));
  sink_ = Sink(MakeElement("filesink", "File Writer"));
  if (!mux || !sink_) return com::REGDB_E_CLASSNOTREG;
  // No preroll: the blocked branch sees no buffer before the first start. Every buffer goes to
  // the disk as it comes: a write the disk refuses fails at once, not when a later one flushes it.
  g_object_set(sink_.get(), "location", setup.file.c_str(), "async", FALSE, nullptr);
  gst_util_set_object_arg(G_OBJECT(sink_.get()), "buffer-mode", "unbuffered");
  if (!AddChain(GST_BIN(bin_.get()), {mux.get(), sink_.get()})) return com::VFW_E_CANNOT_CONNECT;
  HRESULT result = AddVideo(setup, avi, mux.get());
  if (Succeeded(result) && (setup.audioDevice || setup.audioPad)) result = AddAudio(setup, avi, mux.get());
  if (Failed(result)) return result;

  gst_bin_add(graph_.Bin(), bin_.get());
  {
    std::lock_guard lock(gate_.mutex);
    gate_.videoArrived = gate_.audioArrived = std::chrono::steady_clock::now();
  }
  // The camera's rate as it runs now (the branch's own pad sees it with its first frame).
  PadPtr teeIn = Adopt(gst_element_get_static_pad(tee_, "sink"));
  CapsPtr running(teeIn ? gst_pad_get_current_caps(teeIn.get()) : nullptr);
  gate_.TakeFrameRate(running.get());
  teePad_ = Adopt(gst_element_request_pad_simple(tee_, "src_%u"));
  if (!teePad_) return com::VFW_E_CANNOT_CONNECT;
  WatchStream(teePad_.get(), &gate_, true, avi);
  if (!gst_element_sync_state_with_parent(bin_.get())) return Failed(graph_.StreamError()) ? graph_.StreamError() : com::E_FAIL;
  if (audioPad_) {
    PadPtr audio = Adopt(gst_element_get_static_pad(bin_.get(), "audio"));
    const HRESULT linked = HResultFromLinkReturn(gst_pad_link(audioPad_.get(), audio.get()));
    if (Failed(linked)) return linked;
  }
  PadPtr sink = Adopt(gst_element_get_static_pad(bin_.get(), "sink"));
  // The branch takes no part in the live picture's allocation: its queue would hold the query
  // until the file caught up, and the camera's thread (which may carry the sound too) would wait.
  gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, [](GstPad*, GstPadProbeInfo* info, gpointer) {
    return GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_ALLOCATION ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }, nullptr, nullptr);
  return HResultFromLinkReturn(gst_pad_link(teePad_.get(), sink.get()));
}

HRESULT RecordingGraph::AddVideo(const RecordingSetup& setup, bool avi, GstElement* mux) {
  GstBin* bin = GST_BIN(bin_.get());
  queue_ = Sink(MakeElement("queue", "Recording Queue"));
  GstElement* convert = MakeElement("videoconvert", "Recording Converter");
  if (!queue_ || !convert) return com::REGDB_E_CLASSNOTREG;
  // A file that cannot keep up loses its oldest frames, never the camera's pace; the drops count.
  g_object_set(queue_.get(), "leaky", 2, "max-size-buffers", kQueueFrames, "max-size-bytes", 0u, "max-size-time",
               guint64(0), nullptr);
  PadPtr in = Adopt(gst_element_get_static_pad(queue_.get(), "sink"));
  PadPtr out = Adopt(gst_element_get_static_pad(queue_.get(), "src"));
  CountBuffers(in.get(), &queued_);
  CountBuffers(out.get(), &passed_);

  GstElement* encoder = nullptr;
  GstElement* format = nullptr;
  if (!avi) {
    encoder = MakeElement(kAsfVideoEncoder, "Video Compressor");
    if (encoder) g_object_set(encoder, "bitrate", gint64(kAsfVideoBitRate), nullptr);
  } else if (setup.compressor) {
    encoder = gst_element_factory_create(setup.compressor, "Video Compressor");
    if (encoder) format = I420FormatFor(setup.compressor);
  }
  if ((avi && setup.compressor) || !avi) {
    if (!encoder) return com::REGDB_E_CLASSNOTREG;
    compressor_ = Ref(encoder);
  }
  bool linked = false;
  if (format) linked = AddChain(bin, {queue_.get(), convert, format, encoder, mux});
  else if (encoder) linked = AddChain(bin, {queue_.get(), convert, encoder, mux});
  else linked = AddChain(bin, {queue_.get(), convert, mux});
  if (!linked) return com::VFW_E_CANNOT_CONNECT;
  // The frames the file holds are those the multiplexer receives.
  PadPtr last = Adopt(gst_element_get_static_pad(encoder ? encoder : convert, "src"));
  PadPtr written = Adopt(gst_pad_get_peer(last.get()));
  if (written) CountBuffers(written.get(), &written_);
  if (written && avi) StampByPosition(written.get());
  // The host's settings, while the encoder has not started (the caller checked the values).
  if (setup.compressor) {
    CompressorSettings settings(encoder);
    for (const auto& [capability, value] : setup.compressorSettings) settings.Apply(capability, value);
  }
  if (encoder) {
    GiveFullRange(convert, encoder);
    if (WritesImages(gst_element_get_factory(encoder))) MarkEveryFrameKey(encoder);
  } else if (PadPtr raw = Adopt(gst_element_get_static_pad(convert, "src"))) {
    PackFramesAt(raw.get());  // planes one after another, unpadded, as the header describes them
  }
  // The branch's entry, once the queue is a child of the bin it leads into.
  gst_element_add_pad(bin_.get(), gst_ghost_pad_new("sink", in.get()));
  if (encoder && g_str_has_prefix(GST_OBJECT_NAME(gst_element_get_factory(encoder)), "avenc_"))
    WatchElementOutput(encoder, nullptr);  // these encoders move their output 1000 hours ahead
  return com::S_OK;
}

GstCaps* RecordingGraph::AudioCaps() const {
  return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format_.bytesPerSample == 1 ? "U8" : "S16LE",
                             "layout", G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, format_.channels, "rate",
                             G_TYPE_INT, format_.samplesPerSec, nullptr);
}

HRESULT RecordingGraph::AddAudio(const RecordingSetup& setup, bool avi, GstElement* mux) {
  GstBin* bin = GST_BIN(bin_.get());
  lines_.clear();
  gchar* name = nullptr;
  if (setup.audioPad) {
    // The graph's own sound: its element stands as the audio input, with one line.
    audioPad_ = Ref(setup.audioPad);
    audioSource_ = Adopt(gst_pad_get_parent_element(setup.audioPad));
    name = audioSource_ ? gst_object_get_name(GST_OBJECT(audioSource_.get())) : nullptr;
  } else {
    name = gst_device_get_display_name(setup.audioDevice);
    audioSource_ = Sink(gst_device_create_element(setup.audioDevice, name));
  }
  // The input lines a device names in its properties; otherwise its one line is the device.
  if (GstStructure* props = setup.audioPad ? nullptr : gst_device_get_properties(setup.audioDevice)) {
    if (const char* lines = gst_structure_get_string(props, "device.input-lines")) {
      gchar** names = g_strsplit(lines, "|", -1);
      for (gchar** n = names; *n; ++n) lines_.push_back(QString::fromUtf8(*n));
      g_strfreev(names);
    }
    gst_structure_free(props);
  }
  if (lines_.empty()) lines_.push_back(QString::fromUtf8(name ? name : ""));
  enabledLine_ = 0;
  g_free(name);
  if (!audioSource_) return com::E_FAIL;
  audioCaps_ = Sink(MakeElement("capsfilter", "Audio Format"));
  GstElement* convert = MakeElement("audioconvert", "Audio Converter");
  GstElement* resample = MakeElement("audioresample", "Audio Resampler");
  GstElement* queue = MakeElement("queue", "Audio Queue");
  if (!audioCaps_) return com::REGDB_E_CLASSNOTREG;
  GstCaps* caps = AudioCaps();
  g_object_set(audioCaps_.get(), "caps", caps, nullptr);
  gst_caps_unref(caps);
  // A device's source starts the chain inside the branch, its queue in front of the multiplexer.
  // The graph's own sound enters through the queue: the thread that delivers it also delivers the
  // picture, and must never wait for the multiplexer, which waits for both.
  std::vector<GstElement*> chain{convert, resample, audioCaps_.get()};
  chain.insert(chain.begin(), audioPad_ ? queue : audioSource_.get());
  GstElement* encoder = nullptr;
  if (!avi) {
    chain.push_back(MakeElement("audioconvert", "Audio Encoder Converter"));
    chain.push_back(encoder = MakeElement("avenc_wmav2", "Audio Compressor"));
    if (encoder) g_object_set(encoder, "bitrate", gint64(kAsfAudioBitRate), nullptr);
  }
  if (!audioPad_) chain.push_back(queue);
  chain.push_back(mux);
  const bool linked = AddChain(bin, chain);
  if (linked && encoder) WatchElementOutput(encoder, nullptr);
  if (!linked) return com::VFW_E_CANNOT_CONNECT;
  g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", kSoundQueueTime, nullptr);
  // The picture never waits for a microphone that stalled: its sound ends there, and the
  // multiplexer goes on with the picture alone.
  soundEnd_ = Adopt(gst_element_get_static_pad(queue, "sink"));
  gate_.endSound = [this] {
    gst_element_call_async(bin_.get(), [](GstElement*, gpointer pad) {
      gst_pad_send_event(GST_PAD(pad), gst_event_new_eos());
    }, gst_object_ref(soundEnd_.get()), gst_object_unref);
  };
  if (!audioPad_) {
    WatchElementOutput(audioSource_.get(), &gate_);
    return com::S_OK;
  }
  PadPtr entry = Adopt(gst_element_get_static_pad(queue, "sink"));
  GstPad* ghost = gst_ghost_pad_new("audio", entry.get());
  WatchStream(ghost, &gate_);
  gst_element_add_pad(bin_.get(), ghost);
  return com::S_OK;
}

HRESULT RecordingGraph::Start() {
  if (!bin_) return com::E_FAIL;
  const GstClockTime now = graph_.RunningTime();
  std::lock_guard lock(gate_.mutex);
  if (gate_.open) return com::S_OK;
  gate_.stretchStart = now;
  gate_.stretchEnd = GST_CLOCK_TIME_NONE;
  gate_.shift = GstClockTimeDiff(now) - GstClockTimeDiff(gate_.written);
  gate_.open = true;
  gate_.started = true;
  gate_.lapsed = false;
  return com::S_OK;
}

bool RecordingGraph::EverStarted() const {
  auto& gate = const_cast<Gate&>(gate_);
  std::lock_guard lock(gate.mutex);
  return gate.started;
}

HRESULT RecordingGraph::Stop() {
  if (!bin_) return com::E_FAIL;
  const GstClockTime now = graph_.RunningTime();
  std::unique_lock lock(gate_.mutex);
  if (!gate_.open) return com::S_OK;
  gate_.stretchEnd = now;
  gate_.written = GstClockTime(GstClockTimeDiff(now) - gate_.shift);
  gate_.open = false;
  // Frames the camera took before this moment may still be on their way to the gate, and go in:
  // the stop returns once a later frame came (so that the counters hold every frame of the
  // stretch), or after a while without one.
  gate_.videoCame.wait_for(lock, kStopWait, [&] {
    return gate_.videoSeen >= now || gate_.finished || gate_.failed || gate_.open || gate_.videoEnded;
  });
  // A camera or a microphone that ended, or gave nothing for longer than its silence limit, during
  // the stretch or up to its stop: the file holds what came, and the stop tells of the loss.
  const auto stopped = std::chrono::steady_clock::now();
  const bool lost = gate_.videoEnded || gate_.audioEnded || gate_.lapsed ||
                    stopped - gate_.videoArrived > gate_.videoSilence ||
                    (audioSource_ && stopped - gate_.audioArrived > kSilence);
  lock.unlock();
  WaitForWrites();
  return lost ? com::E_READ_FAULT : com::S_OK;
}

// The frames let in go on through the encoder and the multiplexer into the file as long as they
// keep moving; an encoder that holds frames back until more come (or the end) keeps those. Then
// the multiplexer's write of what it received has returned: its success or failure is known.
void RecordingGraph::WaitForWrites() {
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + kWriteWait;
  std::chrono::nanoseconds heldBack = kHeldBackAtLeast;
  {
    std::lock_guard lock(gate_.mutex);
    heldBack = std::max<std::chrono::nanoseconds>(heldBack, kHeldBackFrames * gate_.frameInterval);
  }
  auto moved = Clock::now();
  for (std::int64_t seen = written_.load(); OnTheirWay() > 0 && Succeeded(failure_.load()) && Clock::now() < giveUp;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (written_.load() != seen) {
      seen = written_.load();
      moved = Clock::now();
    } else if (Clock::now() - moved > heldBack) {
      break;
    }
  }
  PadPtr in = sink_ ? Adopt(gst_element_get_static_pad(sink_.get(), "sink")) : nullptr;
  PadPtr muxOut = in ? Adopt(gst_pad_get_peer(in.get())) : nullptr;
  if (muxOut) WaitUntilIdle(muxOut.get(), kWriteWait);
}

bool RecordingGraph::Recording() const {
  auto& gate = const_cast<Gate&>(gate_);
  std::lock_guard lock(gate.mutex);
  return gate.open;
}

HRESULT RecordingGraph::Finish(std::chrono::milliseconds timeout) {
  if (!bin_) return com::S_OK;
  bool failedBefore = false;
  {
    std::lock_guard lock(gate_.mutex);
    gate_.finished = true;
    gate_.open = false;
    failedBefore = gate_.failed;
  }
  bool ended = false, waited = false;
  PadPtr sink = Adopt(gst_element_get_static_pad(bin_.get(), "sink"));
  // A branch that failed has nobody left to write its end.
  if (!failedBefore && teePad_ && GST_OBJECT_PARENT(bin_.get()) && GST_STATE(bin_.get()) == GST_STATE_PLAYING &&
      timeout.count() > 0) {
    // Off the tee at a buffer boundary, then the end of stream into the branch alone: the live
    // picture runs on while the multiplexer writes its header and index.
    DrainFrom(teePad_.get(), sink.get());
    if (audioPad_) {
      PadPtr audio = Adopt(gst_element_get_static_pad(bin_.get(), "audio"));
      DrainFrom(audioPad_.get(), audio.get());
    } else if (audioSource_) {
      gst_element_send_event(audioSource_.get(), gst_event_new_eos());
    }
    // A slow encoder may still hold frames it was given: the end is waited for as long as they
    // keep reaching the file, within a bound.
    const auto giveUp = std::chrono::steady_clock::now() + timeout * kDrainLimits;
    for (std::int64_t seen = -1; !ended && written_.load() != seen && Succeeded(failure_.load()) &&
                                 std::chrono::steady_clock::now() < giveUp;) {
      seen = written_.load();
      ended = graph_.WaitForEos(sink_.get(), timeout);
    }
    waited = true;
  }
  cut_ += OnTheirWay();  // what has not reached the file by now never will
  passed_ += QueuedFrames();  // those of them in the queue leave it with the branch
  // What the branch reports from here on comes of its being taken down (the file writer refuses
  // the multiplexer's last writes as the branch stops), not of the file: it is the branch's, and
  // no failure.
  takenDown_ = true;
  UnlinkIfLinked(teePad_.get(), bin_.get(), "sink");
  UnlinkIfLinked(audioPad_.get(), bin_.get(), "audio");
  gst_element_set_state(bin_.get(), GST_STATE_NULL);
  if (GST_OBJECT_PARENT(bin_.get())) gst_bin_remove(graph_.Bin(), bin_.get());
  graph_.ForgetBranch(bin_.get());
  if (teePad_) gst_element_release_request_pad(tee_, teePad_.get());
  sink_.reset();
  audioCaps_.reset();
  soundEnd_.reset();
  audioSource_.reset();
  compressor_.reset();
  queue_.reset();
  audioPad_.reset();
  teePad_.reset();
  binObject_ = nullptr;
  bin_.reset();
  const HRESULT failure = failure_.load();
  // A file whose end did not come in time has neither header lengths nor index that match its
  // frames: it is closed over what it holds, as one whose writing failed.
  const bool cut = Failed(failure) || (waited && !ended);
  int kept = -1;
  if (cut && !aviFile_.empty() && !CloseCutAvi(aviFile_, &kept)) kept = -1;
  if (cut && aviFile_.empty() && !CloseCutAsf(file_, &kept)) kept = -1;
  if (kept >= 0) {
    // The frames the file keeps are those not dropped; the others let in were lost with the rest.
    written_ = std::min<std::int64_t>(kept, written_.load());
    cut_ = std::max<std::int64_t>(queued_.load() - Lost() - written_.load(), 0);
  }
  if (!rawAviFile_.empty() && (ended || cut)) FixRawImageSize(rawAviFile_);
  if ((ended || cut) && aviFile_.empty()) FixAsfPacketLengths(file_);
  // A file that never got a frame (set up and never started, or stopped before the first came)
  // is not left: other programs cannot read an AVI or ASF without frames, and an encoder that
  // never gave a picture leaves even the format in its headers unknown. A file whose writing
  // failed keeps what it holds.
  if (written_.load() == 0 && !Failed(failure)) RemovePlainFile(file_);
  if (Failed(failure)) return failedBefore ? com::S_OK : failure;
  return ended || timeout.count() == 0 ? com::S_OK : com::VFW_E_TIMEOUT;
}

GraphOwner::BranchError RecordingGraph::OnError(GstMessage* message) {
  const void* bin = binObject_.load();
  bool inside = false;
  for (GstObject* o = GST_MESSAGE_SRC(message); o && bin && !inside; o = GST_OBJECT_PARENT(o)) inside = o == bin;
  if (!inside) return GraphOwner::BranchError::NotOwn;
  if (takenDown_) return GraphOwner::BranchError::OwnAgain;
  {
    // Closed before the failure travels back up the branch: the tee's next frame is dropped at
    // the branch's entry instead of stopping the camera.
    std::lock_guard lock(gate_.mutex);
    gate_.failed = true;
  }
  HRESULT none = com::S_OK;
  // The writes after the first that failed (the index, the header) fail alike: one failure.
  return failure_.compare_exchange_strong(none, HResultFromGstMessage(message)) ? GraphOwner::BranchError::Own
                                                                                : GraphOwner::BranchError::OwnAgain;
}

HRESULT RecordingGraph::SetAudioFormat(const AudioFormat& format) {
  if (!audioCaps_) return com::E_FAIL;
  format_ = format;
  GstCaps* caps = AudioCaps();
  g_object_set(audioCaps_.get(), "caps", caps, nullptr);
  gst_caps_unref(caps);
  return com::S_OK;
}

HRESULT RecordingGraph::EnableLine(int line) {
  if (!audioSource_) return com::E_FAIL;
  if (line < 0 || line >= int(lines_.size())) return com::E_INVALIDARG;
  enabledLine_ = line;
  return com::S_OK;
}

std::int64_t RecordingGraph::QueuedFrames() const {
  guint level = 0;
  if (queue_) g_object_get(queue_.get(), "current-level-buffers", &level, nullptr);
  return std::int64_t(level);
}

// Frames the queue let go when it was full, and those elements of the branch dropped late.
std::int64_t RecordingGraph::Lost() const {
  std::int64_t lost = queued_.load() - passed_.load() - QueuedFrames();
  std::lock_guard lock(qosMutex_);
  for (const auto& [source, dropped] : qosDropped_) lost += std::int64_t(dropped);
  return std::max<std::int64_t>(lost, 0);
}

// Frames let in (with those an AVI repeats) that neither reached the multiplexer nor were lost: in
// the queue (with sound the multiplexer holds it back to interleave), the converter or the encoder.
std::int64_t RecordingGraph::OnTheirWay() const {
  return std::max<std::int64_t>(queued_.load() - Lost() - written_.load() - cut_.load(), 0);
}

std::int32_t RecordingGraph::Dropped() const { return std::int32_t(Lost() + cut_.load() + gate_.leftOut.load()); }

std::int32_t RecordingGraph::NotDropped() const { return std::int32_t(written_.load() + OnTheirWay()); }

void RecordingGraph::OnQos(GstMessage* message) {
  const void* bin = binObject_.load();
  bool inside = false;
  for (GstObject* o = GST_MESSAGE_SRC(message); o && !inside; o = GST_OBJECT_PARENT(o)) inside = o == bin;
  if (!bin || !inside) return;
  GstFormat format;
  guint64 processed = 0, dropped = 0;
  gst_message_parse_qos_stats(message, &format, &processed, &dropped);
  if (format != GST_FORMAT_BUFFERS && format != GST_FORMAT_DEFAULT) return;
  std::lock_guard lock(qosMutex_);
  qosDropped_[GST_MESSAGE_SRC(message)] = dropped;  // the element's count so far
}

}  // namespace capture
