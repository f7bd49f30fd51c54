#include "engine/compressor_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <optional>

#include "engine/gst_ptr.h"

namespace capture {

namespace {

// The frames a check records (enough to time the encoder once under way, after its first ones) and
// plays back (more than one: some
// decoders give nothing of a single frame), and the format fields a list without a live graph is
// made for (the preview's).
constexpr int kCheckFrames = 16;
constexpr int kWarmUpFrames = 8;
constexpr int kPlayedFrames = 3;
// What a frame may cost an encoder once under way, as a share of the frame interval in CPU time
// (see Pace). What one recording of sixteen frames measures varies from one check to the next by a
// third and more, loaded machine or not, and the encoders that keep up with the live rate sit close
// to those that do not (here at 30 frames a second: at most 0.37 against at least 0.54), so a single
// recording against a single limit lists an encoder near it in one check and not in the next, and a
// host's stored position names another encoder. So: an encoder past kFallsBehindShare falls behind
// the camera, and its check is stopped at once; one within kSureShare is listed on one recording;
// one between the two is near the limit and records kTrials times, and is listed only when the
// middle of its costs is within kListedShare, which lies between the two groups with a fifth to
// spare on either side. A recording of the three that falls behind says no.
constexpr double kFallsBehindShare = 0.6;
constexpr double kSureShare = 0.38;
constexpr double kListedShare = 0.42;
constexpr int kTrials = 3;
constexpr const char* kPreviewRaw = "I420";
constexpr int kWidth = 320, kHeight = 240, kRate = 30;

GstCaps* SinkCaps(GstElementFactory* encoder) {
  GstCaps* all = gst_caps_new_empty();
  for (const GList* l = gst_element_factory_get_static_pad_templates(encoder); l; l = l->next) {
    auto* t = static_cast<GstStaticPadTemplate*>(l->data);
    if (t->direction == GST_PAD_SINK) all = gst_caps_merge(all, gst_static_pad_template_get_caps(t));
  }
  return all;
}

void CountBuffers(GstElement* element, const char* padName, std::atomic<int>* count) {
  PadPtr pad = Adopt(gst_element_get_static_pad(element, padName));
  if (!pad) return;
  gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer n) {
    ++*static_cast<std::atomic<int>*>(n);
    return GST_PAD_PROBE_OK;
  }, count, nullptr);
}

GstElement* CapsFilter(const char* text) {
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstCaps* caps = gst_caps_from_string(text);
  if (filter && caps) g_object_set(filter, "caps", caps, nullptr);
  if (caps) gst_caps_unref(caps);
  return filter;
}

// An error of the file's own (it could not be written or read: memory ran out) says nothing of
// the encoder.
bool FileError(GstMessage* m) {
  GError* error = nullptr;
  gst_message_parse_error(m, &error, nullptr);
  const bool file = error && error->domain == GST_RESOURCE_ERROR;
  if (error) g_error_free(error);
  return file;
}

// The CPU time of this process so far, all its threads together (the check runs alone in it).
std::int64_t ProcessCpuNs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The CPU time this thread has spent so far.
std::int64_t ThreadCpuNs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the encoder keeps up with the live rate: once it is under way (its first frames cost
// some encoders twice what later ones do), what recording a frame of the live size costs the
// process in CPU time, up to the last one in the file; the first frames may take a whole interval
// each. CPU time is the work itself: unlike time on the clock (which doubles or triples for the
// same check under 15 busy processes on eight cores) it hardly changes with the machine's load, so
// the answer depends on what is installed. Less than half an interval (kListedShare) leaves the
// other half of a core, and the other cores, to the camera, the preview, the converter and whatever
// else the machine runs while it records. The check's own source is not the recording's work: what
// it costs (`sourceNs` for every frame) is not counted. An encoder past kFallsBehindShare is
// stopped at once (Behind()); one within it gets its cost per frame, as a share of the frame
// interval, from Share().
class Pace {
 public:
  Pace(GstElement* encoder, const std::string& format, std::int64_t sourceNs, double burnShare)
      : sourceNs_(sourceNs) {
    CapsPtr caps(gst_caps_from_string(format.c_str()));
    int n = kRate, d = 1;
    if (caps && !gst_caps_is_empty(caps.get()))
      gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "framerate", &n, &d);
    if (n <= 0 || d <= 0) n = kRate, d = 1;
    intervalNs_ = std::int64_t(1000000000) * d / n;
    // A test's encoder varies from one recording to the next, as real ones do (by a tenth here).
    if (burnShare > 0) burnNs_ = std::int64_t(burnShare * g_random_double_range(0.9, 1.1) * double(intervalNs_));
    allNs_ = kCheckFrames * intervalNs_ + sourceNs;
    const int timed = kCheckFrames - kWarmUpFrames;
    timedNs_ = std::int64_t(timed * intervalNs_ * kFallsBehindShare) + sourceNs * timed / kCheckFrames;
    PadPtr pad = Adopt(gst_element_get_static_pad(encoder, "sink"));
    if (pad) gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer self) {
      static_cast<Pace*>(self)->OnFrame();
      return GST_PAD_PROBE_OK;
    }, this, nullptr);
  }
  // More CPU time spent than the frames so far may take.
  bool Behind() const {
    const std::int64_t now = ProcessCpuNs(), first = firstNs_.load(), timed = timedFromNs_.load();
    return (first >= 0 && now - first > allNs_) || (timed >= 0 && now - timed > timedNs_);
  }
  // The CPU time a frame cost once under way, up to now (the end of the file), as a share of the
  // frame interval.
  double Share() const {
    const std::int64_t timed = timedFromNs_.load();
    if (timed < 0) return 1.0;
    const int frames = kCheckFrames - kWarmUpFrames;
    const std::int64_t spent = ProcessCpuNs() - timed - sourceNs_ * frames / kCheckFrames;
    return double(spent) / double(frames * intervalNs_);
  }

 private:
  void OnFrame() {
    const int frame = frames_++;
    if (frame == 0) firstNs_ = ProcessCpuNs();
    if (frame == kWarmUpFrames) timedFromNs_ = ProcessCpuNs();
    // A test's encoder whose work per frame is given (CheckHooks::extraShare).
    for (const std::int64_t until = ThreadCpuNs() + burnNs_; burnNs_ > 0 && ThreadCpuNs() < until;) {
    }
  }
  std::int64_t sourceNs_ = 0, burnNs_ = 0, intervalNs_ = 0, allNs_ = 0, timedNs_ = 0;
  std::atomic<int> frames_{0};
  std::atomic<std::int64_t> firstNs_{-1}, timedFromNs_{-1};
};

// Runs the pipeline to its end: Records when it ended with frames, Cannot on an error of the
// encoder's chain, no frame or an encoder that fell behind the live rate (told as soon as it is
// known), None when it ran out of time or its file failed.
CheckResult RunToEnd(GstElement* pipeline, const std::atomic<int>& frames, std::chrono::milliseconds limit,
                     const Pace* pace = nullptr) {
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return CheckResult::Cannot;
  BusPtr bus = Adopt(gst_element_get_bus(pipeline));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  GstMessage* m = nullptr;
  for (auto left = limit; !m && left.count() > 0;
       left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())) {
    if (pace && pace->Behind()) return CheckResult::Cannot;
    const auto slice = pace ? std::min(left, std::chrono::milliseconds(20)) : left;
    m = gst_bus_timed_pop_filtered(bus.get(), GstClockTime(slice.count()) * GST_MSECOND,
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  }
  CheckResult result = CheckResult::None;
  if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS)
    result = frames == 0 || (pace && pace->Behind()) ? CheckResult::Cannot : CheckResult::Records;
  else if (m) result = FileError(m) ? CheckResult::None : CheckResult::Cannot;
  if (m) gst_message_unref(m);
  return result;
}

GstElement* Source(bool endless) {
  GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
  if (source && !endless) g_object_set(source, "num-buffers", kCheckFrames, nullptr);
  if (source && endless) g_object_set(source, "is-live", TRUE, nullptr);
  return source;
}

// The CPU time the check's source takes for its frames of the live format.
std::int64_t SourceCpuNs(const std::string& format, std::chrono::milliseconds limit) {
  ElementPtr pipeline = Sink(gst_pipeline_new("Compressor Check Source"));
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (!AddChain(GST_BIN(pipeline.get()), {Source(false), CapsFilter(format.c_str()), sink})) return 0;
  std::atomic<int> frames{0};
  CountBuffers(sink, "sink", &frames);
  const std::int64_t start = ProcessCpuNs();
  const bool ran = RunToEnd(pipeline.get(), frames, limit) == CheckResult::Records;
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return ran ? ProcessCpuNs() - start : 0;
}

// source -> live format -> converter -> [I420] -> encoder -> avimux -> the file. `share` is told
// what a frame cost the encoder once under way (see Pace) when it recorded.
CheckResult Record(GstElementFactory* factory, const std::string& format, int fd, std::chrono::milliseconds limit,
                   std::int64_t sourceNs, const CheckHooks& hooks, double* share) {
  ElementPtr pipeline = Sink(gst_pipeline_new("Compressor Check"));
  GstElement* encoder = gst_element_factory_create(factory, nullptr);
  GstElement* sink = gst_element_factory_make("fdsink", nullptr);
  if (sink) g_object_set(sink, "fd", fd, nullptr);
  std::vector<GstElement*> chain{Source(hooks.endless), CapsFilter(format.c_str()), gst_element_factory_make("videoconvert", nullptr)};
  if (GstElement* i420 = encoder ? I420FormatFor(factory) : nullptr) chain.push_back(i420);
  chain.insert(chain.end(), {encoder, gst_element_factory_make("avimux", nullptr), sink});
  if (!AddChain(GST_BIN(pipeline.get()), chain)) return CheckResult::Cannot;
  std::atomic<int> frames{0};
  CountBuffers(encoder, "src", &frames);
  std::optional<Pace> pace;
  if (!hooks.endless) pace.emplace(encoder, format, sourceNs, hooks.extraShare);
  const CheckResult result = RunToEnd(pipeline.get(), frames, limit, pace ? &*pace : nullptr);
  if (result == CheckResult::Records && pace) *share = pace->Share();
  if (result != CheckResult::Records && hooks.answered) hooks.answered(result);  // before the encoder is stopped
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return result;
}

// The file's first video stream -> converter -> 24-bit RGB (what stills take) -> fakesink, which
// ends the playback after its first pictures.
void OnPlayedPad(GstElement*, GstPad* pad, gpointer converter) {
  PadPtr in = Adopt(gst_element_get_static_pad(static_cast<GstElement*>(converter), "sink"));
  if (!gst_pad_is_linked(in.get())) gst_pad_link(pad, in.get());  // sound and the like refuse
}

// The recorded file played as playback plays it (uridecodebin with the decoders there are); it
// records only when its pictures come out at the size recorded.
CheckResult Play(const std::string& uri, const std::string& format, std::chrono::milliseconds limit) {
  ElementPtr pipeline = Sink(gst_pipeline_new("Compressor Playback Check"));
  GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
  GstElement* converter = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink) g_object_set(sink, "num-buffers", kPlayedFrames, nullptr);
  if (!source || !AddChain(GST_BIN(pipeline.get()), {converter, CapsFilter("video/x-raw,format=BGR"), sink})) {
    if (source) gst_object_unref(gst_object_ref_sink(source));
    return CheckResult::Cannot;
  }
  g_object_set(source, "uri", uri.c_str(), nullptr);
  gst_bin_add(GST_BIN(pipeline.get()), source);
  g_signal_connect(source, "pad-added", G_CALLBACK(OnPlayedPad), converter);
  std::atomic<int> frames{0};
  CountBuffers(sink, "sink", &frames);
  CheckResult result = RunToEnd(pipeline.get(), frames, limit);
  if (result == CheckResult::Records) {
    PadPtr pad = Adopt(gst_element_get_static_pad(sink, "sink"));
    CapsPtr played(gst_pad_get_current_caps(pad.get()));
    CapsPtr recorded(gst_caps_from_string(format.c_str()));
    int w = 0, h = 0, rw = -1, rh = -1;
    if (played && recorded) {
      gst_structure_get_int(gst_caps_get_structure(played.get(), 0), "width", &w);
      gst_structure_get_int(gst_caps_get_structure(played.get(), 0), "height", &h);
      gst_structure_get_int(gst_caps_get_structure(recorded.get(), 0), "width", &rw);
      gst_structure_get_int(gst_caps_get_structure(recorded.get(), 0), "height", &rh);
    }
    if (w != rw || h != rh) result = CheckResult::Cannot;  // it recorded another size
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return result;
}

}  // namespace

bool AddChain(GstBin* bin, const std::vector<GstElement*>& chain) {
  for (GstElement* e : chain)
    if (!e) {
      for (GstElement* f : chain)
        if (f && !GST_OBJECT_PARENT(f)) gst_object_unref(gst_object_ref_sink(f));
      return false;
    }
  GstElement* previous = nullptr;
  for (GstElement* e : chain) {
    if (!GST_OBJECT_PARENT(e)) gst_bin_add(bin, e);
    if (previous && !gst_element_link(previous, e)) return false;
    previous = e;
  }
  return true;
}

bool AcceptsI420(GstElementFactory* encoder) {
  CapsPtr i420(gst_caps_from_string("video/x-raw,format=I420"));
  CapsPtr sink(SinkCaps(encoder));
  return gst_caps_can_intersect(sink.get(), i420.get());
}

GstElement* I420FormatFor(GstElementFactory* encoder) {
  if (!AcceptsI420(encoder)) return nullptr;
  GstElement* format = gst_element_factory_make("capsfilter", "Compressor Format");
  GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420");
  if (format) g_object_set(format, "caps", i420, nullptr);
  gst_caps_unref(i420);
  return format;
}

bool TakesFormat(GstElementFactory* encoder, const GstCaps* format) {
  const GstStructure* s = format && !gst_caps_is_empty(format) ? gst_caps_get_structure(format, 0) : nullptr;
  if (!s) return true;
  GstStructure* wanted = gst_structure_new_empty("video/x-raw");
  for (const char* field : {"width", "height", "framerate"})
    if (const GValue* value = gst_structure_get_value(s, field)) gst_structure_set_value(wanted, field, value);
  if (AcceptsI420(encoder)) gst_structure_set(wanted, "format", G_TYPE_STRING, "I420", nullptr);
  CapsPtr caps(gst_caps_new_full(wanted, nullptr));
  CapsPtr sink(SinkCaps(encoder));
  return gst_caps_can_intersect(sink.get(), caps.get());
}

std::string CheckFormatText(const GstCaps* format) {
  const GstStructure* s = format && !gst_caps_is_empty(format) ? gst_caps_get_structure(format, 0) : nullptr;
  const gchar* raw = s ? gst_structure_get_string(s, "format") : nullptr;
  int w = kWidth, h = kHeight, n = kRate, d = 1;
  if (s) {
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    gst_structure_get_fraction(s, "framerate", &n, &d);
  }
  // Only a plain word goes into the text (it is a key and one word of a line).
  std::string word = raw ? raw : kPreviewRaw;
  if (word.empty() || word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                          std::string::npos)
    word = kPreviewRaw;
  gchar* text = g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=%d/%d", word.c_str(), w, h, n, d);
  std::string out = text;
  g_free(text);
  return out;
}

CheckResult CheckCompressor(GstElementFactory* encoder, const std::string& format, std::chrono::milliseconds stageLimit,
                            const CheckHooks& hooks) {
  // The file lives in memory: nothing is left on a disk, whatever way the check ends.
  const int fd = ::memfd_create("compressor-check.avi", MFD_CLOEXEC);
  if (fd < 0) return CheckResult::None;
  const std::int64_t sourceNs = hooks.endless ? 0 : SourceCpuNs(format, stageLimit);
  // An encoder near the limit records again (into the same file, anew).
  CheckResult result = CheckResult::None;
  std::vector<double> shares;
  for (int trial = 0; trial < kTrials; ++trial) {
    double share = 1.0;
    if (trial > 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) break;
    result = Record(encoder, format, fd, stageLimit, sourceNs, hooks, &share);
    if (result != CheckResult::Records || hooks.endless) break;
    shares.push_back(share);
    if (hooks.shares) hooks.shares->push_back(share);
    if (share <= kSureShare && trial == 0) break;
  }
  std::sort(shares.begin(), shares.end());
  if (result == CheckResult::Records && !shares.empty() && shares[shares.size() / 2] > kListedShare) {
    result = CheckResult::Cannot;
    if (hooks.answered) hooks.answered(result);
  }
  if (result == CheckResult::Records) result = Play("file:///proc/self/fd/" + std::to_string(fd), format, stageLimit);
  ::close(fd);
  if (hooks.answered) hooks.answered(result);
  return result;
}

}  // namespace capture
