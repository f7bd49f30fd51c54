/*
 * Brings up the shared test fixture and its helpers. SetUp initialises GStreamer, registers the
 * virtual camera provider, hides real providers and installs two default cameras. A test may swap
 * that camera list with UseCameras before it builds an engine. Reference frames come from a
 * one-shot videotestsrc pipeline pulled through an appsink. Decode first asks GstDiscoverer for
 * the container facts, then plays the file through playbin to count frames and sound bytes. The
 * AVI helpers scan the file's raw bytes for the idx1 chunk.
 */
#include "engine_fixture.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <QPainter>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "engine/devices.h"

namespace cameratest {

virtcam::Camera Cam(const std::string& name, const std::string& pattern, std::vector<std::string> modes) {
  virtcam::Camera c;
  c.name = name;
  c.pattern = pattern;
  c.modes = std::move(modes);
  return c;
}

void CameraTest::SetUp() {
  // A fatal failure in SetUp stops gtest from running the test body, so no test runs without
  // GStreamer or the virtual provider.
  ASSERT_TRUE(capture::EnsureGstInit());
  ASSERT_TRUE(virtcam::Register());
  virtcam::HideRealProviders();  // a developer's webcam must not change what the tests see
  // These are the defaults every test starts from; a test that needs other cameras replaces them
  // with UseCameras.
  UseCameras({Cam("Virtual Camera A", "smpte75"), Cam("Virtual Camera B", "ball")});
  // dir_ is created with the fixture, and every TempFile path points inside it, so the directory
  // must exist before any test writes a file.
  ASSERT_TRUE(dir_.isValid());
}

void CameraTest::UseCameras(const std::vector<virtcam::Camera>& cameras) { virtcam::SetCameras(cameras); }

// The file itself is not created here; QTemporaryDir removes it together with the directory when
// the fixture is destroyed.
std::string CameraTest::TempFile(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

QImage CameraTest::Paint(CCaptureEngine& engine, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  // The black fill lets tests tell painted pixels from untouched ones by comparing against qRgb(0,
  // 0, 0).
  image.fill(Qt::black);
  QPainter painter(&image);
  engine.RepaintVideo(painter);
  return image;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A path that cannot be opened gives a failed stream, whose iterator equals the end at once, so
  // the vector comes back empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// F_OK tests only that the file exists, not that it can be read.
bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Little-endian: the bytes 28 00 00 00 give 40. at() throws std::out_of_range when fewer than
  // four bytes remain.
  return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
         std::uint32_t(b.at(at + 3)) << 24;
}

std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Both bytes are promoted to int before the shift, so the high byte is not lost.
  return std::uint16_t(b.at(at) | b.at(at + 1) << 8);
}

std::vector<std::uint8_t> ReferenceBitmapRows(const std::string& pattern, const std::string& format, int w, int h) {
  // The frame is rendered in `format` first and only then converted to BGR, so the reference
  // passes through the same pixel format the camera delivers.
  const std::string launch = "videotestsrc num-buffers=1 pattern=" + pattern + " ! video/x-raw,format=" + format +
                             ",width=" + std::to_string(w) + ",height=" + std::to_string(h) +
                             " ! videoconvert ! video/x-raw,format=BGR ! appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
  // Any parse error, even one reported alongside a returned pipeline, is counted as a test failure
  // and gives empty rows.
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // Waits at most five seconds; on a timeout or end of stream the sample is null and the rows stay
  // empty.
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
  std::vector<std::uint8_t> rows;
  if (sample) {
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
    // Rows are rounded up to a multiple of 4 bytes. For example, w = 322 gives 966 bytes, padded
    // to 968.
    const std::size_t row = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    // Zero-filled first, so the padding bytes past w * 3 in each row stay zero.
    rows.assign(row * std::size_t(h), 0);
    const auto* src = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // Source row y lands in bitmap row h - 1 - y, which makes the result bottom-up. Each source
    // row is read through the frame's own stride, because GStreamer may pad its rows differently.
    for (int y = 0; y < h; ++y)
      std::memcpy(&rows[std::size_t(h - 1 - y) * row], src + std::size_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                  std::size_t(w) * 3);
    gst_video_frame_unmap(&frame);
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return rows;
}

// Plays the file as fast as it decodes: its video frames, its duration and whether it has sound.
Decoded Decode(const std::string& path) {
  Decoded d;
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  // The discoverer gives up after ten seconds. The same uri is used again for playbin below and
  // freed at the end.
  GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
  // ok, seconds, audio and container are filled only when discovery succeeds; the playback below
  // counts frames either way.
  if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
    d.ok = true;
    d.seconds = double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
    GList* audio = gst_discoverer_info_get_audio_streams(info);
    d.audio = audio != nullptr;
    gst_discoverer_stream_info_list_free(audio);
    // The top-level stream's caps name the container; for example, an AVI file reports
    // "video/x-msvideo".
    GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
    GstCaps* caps = top ? gst_discoverer_stream_info_get_caps(top) : nullptr;
    if (caps) {
      d.container = gst_structure_get_name(gst_caps_get_structure(caps, 0));
      gst_caps_unref(caps);
    }
    if (top) gst_discoverer_stream_info_unref(top);
  }
  if (info) gst_discoverer_info_unref(info);
  g_object_unref(discoverer);
  GstElement* play = gst_element_factory_make("playbin", nullptr);
  GstElement* video = gst_element_factory_make("appsink", nullptr);
  GstElement* audio = gst_element_factory_make("fakesink", nullptr);
  // With sync off, neither sink waits for the clock, so the file plays as fast as it decodes.
  g_object_set(video, "sync", FALSE, nullptr);
  g_object_set(audio, "sync", FALSE, nullptr);
  g_object_set(play, "uri", uri, "video-sink", video, "audio-sink", audio, nullptr);
  // The sound's length as decoded: the bytes of its samples over the bytes of a second.
  std::atomic<std::uint64_t> soundBytes{0};
  // The counter is atomic because the probe runs on the audio streaming thread while this thread
  // pulls video samples.
  GstPad* soundPad = gst_element_get_static_pad(audio, "sink");
  gst_pad_add_probe(soundPad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer n) {
    *static_cast<std::atomic<std::uint64_t>*>(n) += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }, &soundBytes, nullptr);
  gst_element_set_state(play, GST_STATE_PLAYING);
  // try_pull_sample returns null at end of stream, or after five seconds with no frame, and either
  // one ends the loop.
  while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(video), 5 * GST_SECOND)) {
    ++d.frames;
    GstBuffer* b = gst_sample_get_buffer(s);
    // Overwritten on each frame, so it ends as the last frame's PTS plus its duration when that
    // duration is valid.
    if (GST_BUFFER_PTS_IS_VALID(b))
      d.pictureSeconds = double(GST_BUFFER_PTS(b) + (GST_BUFFER_DURATION_IS_VALID(b) ? GST_BUFFER_DURATION(b) : 0)) /
                         GST_SECOND;
    gst_sample_unref(s);
  }
  // For 48 kHz stereo S16, bpf is 4, which makes 192000 bytes a second; 96000 counted bytes then
  // give 0.5 s.
  if (GstCaps* caps = gst_pad_get_current_caps(soundPad)) {
    GstAudioInfo info;
    if (gst_audio_info_from_caps(&info, caps) && info.bpf > 0 && info.rate > 0)
      d.soundSeconds = double(soundBytes.load()) / (double(info.bpf) * info.rate);
    gst_caps_unref(caps);
  }
  // The pad reference taken by gst_element_get_static_pad is dropped before the pipeline is shut
  // down and released.
  gst_object_unref(soundPad);
  gst_element_set_state(play, GST_STATE_NULL);
  gst_object_unref(play);
  g_free(uri);
  return d;
}

int AviIndexEntries(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  // movi is the first occurrence and idx1 the last; the index counts only when it follows movi and
  // its 8-byte chunk header fits in the file.
  const std::size_t movi = text.find("movi");
  const std::size_t idx1 = movi == std::string::npos ? movi : text.rfind("idx1");
  if (idx1 == std::string::npos || idx1 < movi || idx1 + 8 > bytes.size()) return -1;
  // The chunk size is read little-endian after the idx1 tag. Each index entry is 16 bytes, so a
  // size of 480 gives 30 entries.
  const std::uint32_t size = Le32(bytes, idx1 + 4);
  // An index whose declared size runs past the end of the file counts as none, giving -1.
  if (idx1 + 8 + size > bytes.size()) return -1;
  return int(size / 16);
}

std::vector<bool> AviKeyFrames(const std::string& path) {
  std::vector<bool> keys;
  // When there is no index, entries is -1, the loop does not run and the vector is empty.
  const int entries = AviIndexEntries(path);
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t idx1 = text.rfind("idx1");
  for (int i = 0; i < entries; ++i) {
    const std::size_t at = idx1 + 8 + std::size_t(i) * 16;
    // Byte at + 2 is the third character of the entry's chunk id, so only video entries are kept.
    // The flags word at at + 4 carries the key-frame bit 0x10.
    if (bytes[at + 2] == 'd') keys.push_back((Le32(bytes, at + 4) & 0x10) != 0);  // "00dc", "00db"
  }
  return keys;
}

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  // The second field of /proc/self/statm is the resident size in pages. An unreadable file leaves
  // it at 0.
  statm >> size >> resident;
  // The page count is converted to kB; with 4096-byte pages, 1000 pages give 4000 kB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace cameratest
