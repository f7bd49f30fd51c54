// Recording on the running live graph: AVI and ASF files decoded back, stretches joined into one
// file, the settings of the compressor and the audio input, and what is refused while recording.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/devices.h"
#include "engine_fixture.h"
#include "numbered_media.h"
#include "support/support_program.h"

using namespace cameratest;

namespace {

int CompressorIndex(const char* factoryName) { return capture::CompressorList().IndexOf(factoryName); }

}  // namespace

class Record : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    UseCameras({Cam("Door", "smpte75", {"I420 320x240@30"})});
    virtcam::SetMicrophones({{"Virtual Microphone", "sine", {"Microphone", "Line In", "CD"}}});
  }
  void TearDown() override { virtcam::SetMicrophones({}); }
  // Records `seconds` of the running preview.
  static void Take(CCaptureEngine& engine, double seconds) {
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    ASSERT_EQ(engine.RecStop(), com::S_OK);
  }
  // Records `seconds` of the running preview into `file` with compressor `index` (-1: none) and
  // finalises it: the first failure on the way, else S_OK. `notDropped` and `dropped` take the
  // counts the recording gave when it stopped.
  com::HRESULT RecordFile(CCaptureEngine& engine, int index, const std::string& file, double seconds = 0.4,
                          std::int32_t* notDropped = nullptr, bool audio = false,
                          std::int32_t* dropped = nullptr) const {
    engine.SetCompressorIndex(index);
    com::HRESULT hr = engine.SetCaptureFile(file, audio);
    if (com::Succeeded(hr)) hr = engine.RecStart();
    if (com::Succeeded(hr)) {
      QThread::msleep(static_cast<unsigned long>(seconds * 1000));
      hr = engine.RecStop();
    }
    if (notDropped && com::Succeeded(hr)) hr = engine.GetNotDropped(notDropped);
    if (dropped && com::Succeeded(hr)) hr = engine.GetDropped(dropped);
    const com::HRESULT finished = engine.SetCaptureFile(TempFile("next.avi"), false);
    return com::Failed(hr) ? hr : finished;
  }
  // The encoders listed at a size of YUY2 at 30 frames a second ("width=321,height=241").
  static std::vector<std::string> ListedAt(const char* size) {
    const std::string text = std::string("video/x-raw,format=YUY2,") + size + ",framerate=30/1";
    capture::CapsPtr caps(gst_caps_from_string(text.c_str()));
    std::vector<std::string> names;
    capture::CompressorList list(caps.get());
    for (int i = 0; i < list.Count(); ++i) names.push_back(GST_OBJECT_NAME(list.At(i)));
    return names;
  }
};

TEST_F(Record, AviAndAsfFilesDecodeWithTheirFramesAndDuration) {
  struct Case {
    const char* file;
    const char* compressor;
    bool audio;
    const char* container;
  };
  const Case cases[] = {{"MJPEG.AVI", "jpegenc", true, "video/x-msvideo"},
                        {"raw.avi", nullptr, false, "video/x-msvideo"},
                        {"door.asf", nullptr, true, "video/x-ms-asf"},
                        {"silent.wmv", nullptr, false, "video/x-ms-asf"}};
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    engine.SetCompressorIndex(c.compressor ? CompressorIndex(c.compressor) : -1);
    ASSERT_EQ(engine.SetCaptureFile(TempFile(c.file), c.audio), com::S_OK);
    Take(engine, 1.0);
    EXPECT_EQ(engine.SaveGrabberBitmap(TempFile("during.bmp")), com::S_OK) << "the preview stopped";
    engine.SetCaptureFile(TempFile(std::string("next-") + c.file), false);  // finalises the file
    const Decoded d = Decode(TempFile(c.file));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.container, c.container);
    EXPECT_EQ(d.audio, c.audio);
    EXPECT_NEAR(d.frames, 30, 4);
    EXPECT_NEAR(d.seconds, 1.0, 0.2);
  }
}

TEST_F(Record, StopAndStartAgainJoinsTheStretchesInOneFile) {
  CCaptureEngine engine;
  EXPECT_EQ(engine.RecStart(), com::E_FAIL);  // nothing set up
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  EXPECT_EQ(engine.RecStart(), com::E_FAIL);
  ASSERT_EQ(engine.SetCaptureFile(TempFile("one.avi"), true), com::S_OK);
  Take(engine, 0.6);
  QThread::msleep(500);  // blocked: nothing of this goes into the file
  Take(engine, 0.6);
  ASSERT_EQ(engine.SetCaptureFile(TempFile("two.avi"), false), com::S_OK);  // a second file
  Take(engine, 0.5);
  engine.TearDownGraph();  // drains the running branch into its file
  const Decoded one = Decode(TempFile("one.avi"));
  ASSERT_TRUE(one.ok);
  EXPECT_NEAR(one.frames, 36, 5);
  EXPECT_NEAR(one.seconds, 1.2, 0.2);
  EXPECT_TRUE(one.audio);
  const Decoded two = Decode(TempFile("two.avi"));
  ASSERT_TRUE(two.ok);
  EXPECT_NEAR(two.frames, 15, 4);
}

// A file that is ended gives back everything its recording took, at once: a station films every
// event for days, and recordings whose elements stayed until the preview ended added up (about
// 44 KB a file).
TEST_F(Record, AnEndedFileLeavesNothingOfItsRecordingBehind) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  engine.SetCompressorIndex(CompressorIndex("jpegenc"));
  int freed = 0;
  for (int file = 0; file < 3; ++file) {
    ASSERT_EQ(engine.SetCaptureFile(TempFile("event" + std::to_string(file) + ".avi"), true), com::S_OK);
    ASSERT_NE(engine.CompressorElement(), nullptr);
    g_object_weak_ref(G_OBJECT(engine.CompressorElement()), [](gpointer n, GObject*) { ++*static_cast<int*>(n); }, &freed);
    Take(engine, 0.3);
  }
  ASSERT_EQ(engine.SetCaptureFile(TempFile("last.avi"), true), com::S_OK);  // the third file is ended
  EXPECT_EQ(freed, 3);
  engine.TearDownGraph();
}

TEST_F(Record, FailedSetUpKeepsNoFileNameAndNoMicrophoneFailsTheSoundRecording) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOn(&window_), com::S_OK);
  virtcam::SetMicrophones({});
  EXPECT_LT(engine.SetCaptureFile(TempFile("sound.avi"), true), 0);
  EXPECT_EQ(engine.RecStart(), com::E_FAIL);
  EXPECT_LT(engine.SetCaptureFile("/nonexistent/folder/x.avi", false) | engine.RecStart(), 0);
}

TEST_F(Record, CompressorSettingsFollowTheirCapabilities) {
  CCaptureEngine engine;
  std::int32_t caps = -1, kframe = 0;
  double quality = 0;
  EXPECT_EQ(engine.GetCompressorCaps(&caps), com::E_FAIL);
  EXPECT_EQ(caps, 0);
  EXPECT_EQ(engine.GetCompressorQuality(&quality), com::E_FAIL);
  EXPECT_EQ(quality, -1.0);
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  std::int32_t dropped = 0;
  EXPECT_EQ(engine.GetDropped(&dropped), com::E_FAIL);

  // jpegenc has a quality and nothing else.
  engine.SetCompressorIndex(CompressorIndex("jpegenc"));
  ASSERT_EQ(engine.SetCaptureFile(TempFile("q.avi"), false), com::S_OK);
  ASSERT_EQ(engine.GetCompressorCaps(&caps), com::S_OK);
  EXPECT_EQ(caps, capture::kCompCanQuality);
  EXPECT_EQ(engine.SetCompressorQuality(0.5), com::S_OK);
  ASSERT_EQ(engine.GetCompressorQuality(&quality), com::S_OK);
  EXPECT_NEAR(quality, 0.5, 0.01);
  EXPECT_EQ(engine.SetKeyFrameRate(10), com::E_FAIL);
  EXPECT_EQ(engine.GetKeyFrameRate(&kframe), com::S_OK);
  EXPECT_EQ(kframe, -1);

  // An MPEG-4 encoder has key frames, B frames and a data rate.
  const int mpeg4 = CompressorIndex("avenc_mpeg4");
  if (mpeg4 >= 0) {
    engine.SetCompressorIndex(mpeg4);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("k.avi"), false), com::S_OK);
    ASSERT_EQ(engine.GetCompressorCaps(&caps), com::S_OK);
    EXPECT_EQ(caps & (capture::kCompCanKeyFrame | capture::kCompCanCrunch),
              capture::kCompCanKeyFrame | capture::kCompCanCrunch);
    EXPECT_EQ(engine.SetKeyFrameRate(15), com::S_OK);
    EXPECT_EQ(engine.GetKeyFrameRate(&kframe), com::S_OK);
    EXPECT_EQ(kframe, 15);
    std::int32_t rate = 0, size = 0;
    EXPECT_EQ(engine.SetCrunch(800000, 4096), com::S_OK);
    EXPECT_EQ(engine.GetCrunch(&rate, &size), com::S_OK);
    EXPECT_EQ(rate, 800000);
    EXPECT_EQ(size, 4096);
  }
  // The counters of the recording queue.
  Take(engine, 0.5);
  std::int32_t passed = 0;
  ASSERT_EQ(engine.GetNotDropped(&passed), com::S_OK);
  EXPECT_NEAR(passed, 15, 5);
  ASSERT_EQ(engine.GetDropped(&dropped), com::S_OK);
  EXPECT_EQ(dropped, 0);
}

TEST_F(Record, GraphStoppingSettersAreRefusedWhileRecordingAndFrameRateZeroIsRefused) {
  UseCameras({Cam("Range", "smpte75", {"video/x-raw,format=I420,width=320,height=240,framerate=[1/1,30/1]"})});
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  EXPECT_EQ(engine.SetCaptureFrameRate(0.0), com::E_INVALIDARG);
  ASSERT_EQ(engine.SetCaptureFrameRate(15.0), com::S_OK);
  std::int64_t frameTime = 0;
  for (int i = 0; i < 100 && frameTime != 666666; ++i) {
    QThread::msleep(10);
    engine.GetRendererFrameTime(&frameTime);
  }
  EXPECT_EQ(frameTime, 666666);

  engine.SetCompressorIndex(CompressorIndex("jpegenc"));
  ASSERT_EQ(engine.SetCaptureFile(TempFile("busy.avi"), true), com::S_OK);
  ASSERT_EQ(engine.RecStart(), com::S_OK);
  EXPECT_EQ(engine.GraphState(), capture::GraphState::Recording);
  std::int32_t rate = 0, size = 0;
  EXPECT_EQ(engine.SetCaptureFrameRate(30.0), com::VFW_E_WRONG_STATE);
  EXPECT_EQ(engine.SetAudioFormat(1, 2, 22050), com::VFW_E_WRONG_STATE);
  EXPECT_EQ(engine.SetCrunch(1, 1), com::E_FAIL);  // jpegenc has no data rate to set
  EXPECT_EQ(engine.GetCrunch(&rate, &size), com::E_FAIL);
  EXPECT_EQ(engine.SetStreamCaps(capture::PinCategory::Capture, 0, 0, 0, nullptr), com::VFW_E_WRONG_STATE);
  EXPECT_EQ(engine.SetCaptureFile(TempFile("other.avi"), false), com::VFW_E_WRONG_STATE);
  EXPECT_EQ(engine.SetCompressorQuality(0.9), com::S_OK);  // changes nothing of the graph
  ASSERT_EQ(engine.RecStop(), com::S_OK);
  EXPECT_EQ(engine.GraphState(), capture::GraphState::LiveWithGrabber);
  EXPECT_EQ(engine.SetAudioFormat(1, 2, 22050), com::S_OK);
}

// The frames counted as not dropped are the frames the file holds, with sound (whose
// interleaving keeps frames waiting in the branch when the recording stops) and without.
TEST_F(Record, NotDroppedCountsEveryFrameTheFileHolds) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const bool audio : {true, false}) {
    SCOPED_TRACE(audio ? "with sound" : "silent");
    const std::string file = TempFile(audio ? "sound.avi" : "silent.avi");
    ASSERT_EQ(engine.SetCaptureFile(file, audio), com::S_OK);
    Take(engine, 1.5);
    std::int32_t notDropped = 0, dropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    ASSERT_EQ(engine.GetDropped(&dropped), com::S_OK);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(notDropped, d.frames);
    EXPECT_EQ(dropped, 0);
  }
}

// An uncompressed recording's bitmap header gives the size of a frame as the file holds it: the
// planes one after another, unpadded, at an odd size too.
TEST_F(Record, RawRecordingsGiveTheirFrameSizeInTheHeader) {
  UseCameras({Cam("Door", "smpte75", {"I420 320x240@30", "I420 323x243@30"})});
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const bool odd : {false, true}) {
    const std::uint32_t w = odd ? 323 : 320, h = odd ? 243 : 240;
    SCOPED_TRACE(w);
    ASSERT_EQ(engine.SetStreamCaps(capture::PinCategory::Capture, odd ? 1 : 0, 0, 0, nullptr), com::S_OK);
    const std::string file = TempFile(odd ? "odd.avi" : "raw.avi");
    ASSERT_EQ(RecordFile(engine, -1, file), com::S_OK);
    const std::vector<std::uint8_t> bytes = ReadFile(file);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t strf = text.find("strf", text.find("vids"));
    ASSERT_NE(strf, std::string::npos);
    const std::size_t bih = strf + 8;
    EXPECT_EQ(Le32(bytes, bih + 4), w);
    EXPECT_EQ(Le32(bytes, bih + 8), h);
    // The size of the first frame's chunk in the file.
    const std::size_t chunk = text.find("00db", text.find("movi"));
    ASSERT_NE(chunk, std::string::npos);
    EXPECT_EQ(Le32(bytes, chunk + 4), w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
    EXPECT_EQ(Le32(bytes, bih + 20), Le32(bytes, chunk + 4));
    EXPECT_TRUE(Decode(file).ok);
  }
}

// A sound format set on a file set up and not yet started is the format the file is made with:
// an ASF records every time, its sound in that format, and an AVI alike.
TEST_F(Record, TheSoundFormatSetBeforeTheStartRecordsEveryTime) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  struct Case {
    const char* file;
    short channels, bytes;
    int runs;
  };
  for (const Case& c : {Case{"mono8.asf", 1, 1, 20}, Case{"stereo8.asf", 2, 1, 20}, Case{"mono16.avi", 1, 2, 3}}) {
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(std::string(c.file) + " run " + std::to_string(run));
      const std::string file = TempFile(c.file);
      ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
      ASSERT_EQ(engine.SetAudioFormat(c.channels, c.bytes, 22050), com::S_OK);
      short channels = 0, bytes = 0;
      std::int32_t rate = 0;
      ASSERT_EQ(engine.GetAudioFormat(&channels, &bytes, &rate), com::S_OK);
      EXPECT_EQ(capture::AudioFormat({channels, bytes, rate}).BytesPerSecond(), c.channels * c.bytes * 22050);
      ASSERT_EQ(engine.RecStart(), com::S_OK);
      QThread::msleep(300);
      ASSERT_EQ(engine.RecStop(), com::S_OK);
      ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
      const Decoded d = Decode(file);
      ASSERT_TRUE(d.ok);
      EXPECT_TRUE(d.audio);
      EXPECT_GT(d.frames, 3);
    }
  }
}

TEST_F(Record, AudioLinesAndTheFormatTable) {
  CCaptureEngine engine;
  short channels = 0, bytes = 0;
  std::int32_t rate = 0;
  EXPECT_EQ(engine.GetAudioLineCount(), 0);
  EXPECT_EQ(engine.GetAudioFormat(&channels, &bytes, &rate), com::E_FAIL);
  ASSERT_EQ(engine.PreviewOn(&window_), com::S_OK);
  ASSERT_EQ(engine.SetCaptureFile(TempFile("lines.asf"), true), com::S_OK);
  ASSERT_EQ(engine.GetAudioLineCount(), 3);
  EXPECT_EQ(engine.GetAudioLineName(1), "Line In");
  EXPECT_EQ(engine.GetAudioLineName(3), "");
  EXPECT_EQ(engine.SetAudioLine(1), com::S_OK);
  EXPECT_EQ(engine.EnabledAudioLine(), 1);
  EXPECT_LT(engine.SetAudioLine(3), 0);  // no such line: nothing is muted
  EXPECT_EQ(engine.EnabledAudioLine(), 1);
  EXPECT_EQ(engine.SetAudioFormat(2, 2, 48000), com::E_FAIL);
  EXPECT_EQ(engine.SetAudioFormat(3, 2, 44100), com::E_FAIL);
  EXPECT_EQ(engine.SetAudioFormat(1, 3, 22050), com::E_FAIL);
  ASSERT_EQ(engine.SetAudioFormat(2, 2, 44100), com::S_OK);
  ASSERT_EQ(engine.GetAudioFormat(&channels, &bytes, &rate), com::S_OK);
  EXPECT_EQ(capture::AudioFormat({channels, bytes, rate}).BytesPerSecond(), 176400);
  EXPECT_EQ(capture::AudioFormat({channels, bytes, rate}).BlockAlign(), 4);
}

// Every listed compressor writes a file whose frames decode at the live format; encoders that
// refuse it (MPEG-1 and MPEG-2 at this format, the hardware encoders of a machine without the
// hardware) are not listed. Their factories exist here, so the list is shorter than the encoders.
TEST_F(Record, EveryListedCompressorRecordsAtTheLiveFormat) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  const int count = engine.GetCompressorCount();
  ASSERT_GT(count, 0);
  std::vector<std::string> listed;
  for (int i = 0; i < count; ++i) {
    GstElement* encoder = nullptr;
    ASSERT_EQ(engine.CreateCompressor(i, &encoder), com::S_OK);
    listed.push_back(GST_OBJECT_NAME(gst_element_get_factory(encoder)));
    gst_object_unref(encoder);
  }
  for (const char* refusing : {"avenc_mpeg1video", "avenc_mpeg2video", "avenc_h264_omx", "avenc_mpeg4_omx"}) {
    GstElementFactory* factory = gst_element_factory_find(refusing);
    if (!factory) continue;
    gst_object_unref(factory);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), refusing), 0) << refusing << " is listed";
  }
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(listed[std::size_t(i)]);
    engine.SetCompressorIndex(i);
    const std::string file = TempFile(listed[std::size_t(i)] + ".avi");
    ASSERT_EQ(engine.SetCaptureFile(file, false), com::S_OK);
    Take(engine, 0.4);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    EXPECT_GT(Decode(file).frames, 5);
  }
  // The list at another live format is that format's own, and still records.
  UseCameras({Cam("Wide", "ball", {"I420 640x360@25"})});
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  const int wideCount = engine.GetCompressorCount();
  ASSERT_GE(wideCount, 1);
  engine.SetCompressorIndex(wideCount - 1);
  ASSERT_EQ(engine.SetCaptureFile(TempFile("wide.avi"), false), com::S_OK);
  Take(engine, 0.4);
  engine.TearDownGraph();
  EXPECT_GT(Decode(TempFile("wide.avi")).frames, 5);
}

namespace {

// The error-abort events waiting in the graph, with their codes.
std::vector<long> ErrorAborts(CCaptureEngine& engine) {
  std::vector<long> codes;
  long code = 0;
  std::intptr_t p1 = 0, p2 = 0;
  while (engine.GetEvent(&code, &p1, &p2, 0) == com::S_OK)
    if (code == capture::ec::kErrorAbort) codes.push_back(long(p1));
  return codes;
}

}  // namespace

// A disk that fills while the frames are written, and one that fills only when the index is
// written: the failure reaches the host as the disk-full code of the call and an error-abort
// event, the live picture runs on, and the file keeps the frames it holds, with an index.
TEST_F(Record, AFullDiskIsReportedAndTheFileKeepsAnIndexOfItsFrames) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  {
    SCOPED_TRACE("filled by the frames");
    testsupport::SmallDisk disk(3 << 20);  // about a dozen raw frames
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const std::string file = disk.Path().toStdString() + "raw.avi";
    ASSERT_EQ(engine.SetCaptureFile(file, false), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(1000);
    EXPECT_EQ(engine.RecStop(), com::E_DISK_FULL);
    EXPECT_EQ(engine.RecStart(), com::E_DISK_FULL);  // nothing more goes into this file
    const std::vector<long> aborts = ErrorAborts(engine);
    EXPECT_EQ(std::count(aborts.begin(), aborts.end(), com::E_DISK_FULL), 1);
    QThread::msleep(200);
    EXPECT_EQ(engine.SaveGrabberBitmap(TempFile("still.bmp")), com::S_OK) << "the live picture stopped";
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // already reported
    const int indexed = AviIndexEntries(file);
    EXPECT_GT(indexed, 3);
    const Decoded d = Decode(file);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.frames, indexed);
  }
  {
    SCOPED_TRACE("filled when the index is written");
    testsupport::SmallDisk disk(8 << 20);
    const std::string file = disk.Path().toStdString() + "door.avi";
    engine.SetCompressorIndex(CompressorIndex("jpegenc"));
    // The chunks are on the disk as they come: an index of their frames and sound (16 bytes each)
    // needs more than the page the file's last chunk began.
    ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
    Take(engine, 4.0);
    disk.Fill();
    EXPECT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::E_DISK_FULL);
    const std::vector<long> aborts = ErrorAborts(engine);
    EXPECT_EQ(std::count(aborts.begin(), aborts.end(), com::E_DISK_FULL), 1);
    const std::size_t indexed = AviKeyFrames(file).size();  // the frames' entries
    EXPECT_GT(indexed, 10u);
    const Decoded d = Decode(file);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(std::size_t(d.frames), indexed);
    EXPECT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // reported once
  }
  EXPECT_EQ(engine.SaveGrabberBitmap(TempFile("still.bmp")), com::S_OK);
}

namespace {

// What ffmpeg makes of a file decoded to its end: its exit code, its error lines and the frames
// it decoded.
struct FfmpegRun {
  int exitCode = -1;
  std::string errors;
  int frames = 0;
};

FfmpegRun DecodeWithFfmpeg(const std::string& file) {
  QProcess ffmpeg;
  // Frames keep the file's millisecond times: on ffmpeg's default time base of one frame, an ASF
  // whose frames lie half a frame off the start would collide after rounding.
  ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(file), "-enc_time_base", "-1",
                          "-f", "null", "-", "-progress", "pipe:1"});
  FfmpegRun run;
  if (!ffmpeg.waitForFinished(60000)) return run;
  run.exitCode = ffmpeg.exitStatus() == QProcess::NormalExit ? ffmpeg.exitCode() : -1;
  run.errors = ffmpeg.readAllStandardError().trimmed().toStdString();
  for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n'))
    if (line.startsWith("frame=")) run.frames = line.mid(6).trimmed().toInt();
  return run;
}

// The video frames ffprobe counts in a file; -1 when it cannot read it.
int FfprobeFrames(const std::string& file) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", QString::fromStdString(file)});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return -1;
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

}  // namespace

// A disk that is full for a second during a recording: every write goes to the disk when it is
// made, so the stop answers with the failure whatever the size of the frames (an H.264 file of a
// still picture writes a few hundred bytes a second), and after it the frames counted not dropped
// are those the file holds as ffprobe reads it.
TEST_F(Record, ADiskThatFillsIsReportedByTheStopAndTheCountersAreTheFilesFrames) {
  if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
  struct Case {
    const char* name;
    const char* compressor;
    bool audio;
  };
  const Case cases[] = {{"small.asf", nullptr, false}, {"sound.asf", nullptr, true},
                        {"small.avi", "openh264enc", false}, {"jpeg.avi", "jpegenc", true}};
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = c.compressor ? CompressorIndex(c.compressor) : -1;
    if (c.compressor && index < 0) continue;  // not installed
    testsupport::SmallDisk disk(4 << 20);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const std::string file = disk.Path().toStdString() + c.name;
    engine.SetCompressorIndex(index);
    ASSERT_EQ(engine.SetCaptureFile(file, c.audio), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(1000);
    disk.Fill();  // by another program, for a second
    QThread::msleep(1000);
    disk.Free();
    QThread::msleep(1000);
    EXPECT_EQ(engine.RecStop(), com::E_DISK_FULL);
    std::int32_t notDropped = -1, dropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    ASSERT_EQ(engine.GetDropped(&dropped), com::S_OK);
    EXPECT_EQ(engine.RecStart(), com::E_DISK_FULL);
    engine.SetCompressorIndex(-1);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // already reported
    EXPECT_EQ(FfprobeFrames(file), notDropped);
    EXPECT_GT(notDropped, 5);  // of the first second
    EXPECT_GE(dropped, 0);
  }
}

// A camera whose stream ends half-way through a recording, and a microphone that stalls half-way:
// the stop answers with the loss, and the counters are the frames the file holds. A recording of
// a camera that ended before it started fails at the start and leaves no file.
TEST_F(Record, ACameraOrMicrophoneThatStopsDeliveringIsTold) {
  if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
  const int jpeg = CompressorIndex("jpegenc");
  virtcam::Camera ending = Cam("Ending", "ball", {"I420 320x240@30"});
  ending.source = "videotestsrc is-live=true num-buffers=45 pattern=ball";  // 1.5 s
  UseCameras({ending, Cam("Door", "smpte75", {"I420 320x240@30"}), Cam("Slow", "ball", {"I420 320x240@1/2"})});
  {
    SCOPED_TRACE("a camera that ends");
    CCaptureEngine engine;
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    engine.SetCompressorIndex(jpeg);
    const std::string file = TempFile("ending.avi");
    ASSERT_EQ(engine.SetCaptureFile(file, false), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(3000);
    EXPECT_EQ(engine.RecStop(), com::E_READ_FAULT);
    std::int32_t notDropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    const std::string after = TempFile("after.avi");
    ASSERT_EQ(engine.SetCaptureFile(after, false), com::S_OK);  // finalises the file
    EXPECT_EQ(FfprobeFrames(file), notDropped);
    EXPECT_GT(notDropped, 10);
    EXPECT_EQ(engine.RecStart(), com::E_READ_FAULT);  // no camera to record
    EXPECT_EQ(engine.RecStop(), com::E_FAIL);
    engine.TearDownGraph();
    EXPECT_FALSE(FileExists(after));
  }
  for (const char* name : {"stalled.avi", "stalled.asf"}) {
    SCOPED_TRACE(name);
    CCaptureEngine engine;
    engine.SetVideoDeviceIndex(1);
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    engine.SetCompressorIndex(jpeg);
    const std::string file = TempFile(name);
    ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(1000);
    // The microphone's source stops giving sound, as a device whose driver hangs.
    capture::PadPtr out = capture::Adopt(gst_element_get_static_pad(engine.AudioSourceElement(), "src"));
    const gulong stall = gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                                           [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; },
                                           nullptr, nullptr);
    QThread::msleep(2000);
    EXPECT_EQ(engine.RecStop(), com::E_READ_FAULT);
    std::int32_t notDropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    gst_pad_remove_probe(out.get(), stall);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    EXPECT_EQ(FfprobeFrames(file), notDropped);
    EXPECT_GT(notDropped, 20);
  }
  for (const int camera : {1, 2}) {
    SCOPED_TRACE(camera == 1 ? "a working camera beside them" : "a camera of a frame every two seconds");
    CCaptureEngine engine;
    engine.SetVideoDeviceIndex(camera);
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("door.avi"), true), com::S_OK);
    QThread::msleep(1500);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(camera == 1 ? 1500 : 4500);
    EXPECT_EQ(engine.RecStop(), com::S_OK);
  }
  {
    SCOPED_TRACE("a camera that ended before the start");
    CCaptureEngine engine;
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    QThread::msleep(2000);
    const std::string file = TempFile("gone.avi");
    ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
    EXPECT_EQ(engine.RecStart(), com::E_READ_FAULT);
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(engine.RecStart(), com::E_READ_FAULT);
    EXPECT_EQ(engine.RecStop(), com::E_FAIL);
    engine.TearDownGraph();
    EXPECT_FALSE(FileExists(file));
  }
  if (!QStandardPaths::findExecutable("gst-launch-1.0").isEmpty()) {
    SCOPED_TRACE("a camera fed by another process that is killed");
    const std::string socket = TempFile("camera.shm");
    QProcess feeder;
    feeder.start("gst-launch-1.0", {"-q", "videotestsrc", "is-live=true", "!",
                                    "video/x-raw,format=I420,width=320,height=240,framerate=30/1", "!", "shmsink",
                                    QString::fromStdString("socket-path=" + socket), "wait-for-connection=false"});
    ASSERT_TRUE(feeder.waitForStarted());
    for (int i = 0; i < 100 && !FileExists(socket); ++i) QThread::msleep(50);
    virtcam::Camera fed = Cam("Fed", "ball", {"I420 320x240@30"});
    fed.source = "shmsrc is-live=true do-timestamp=true socket-path=" + socket;
    UseCameras({fed});
    CCaptureEngine engine;
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    const std::string file = TempFile("fed.avi");
    ASSERT_EQ(engine.SetCaptureFile(file, false), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(1000);
    feeder.kill();
    feeder.waitForFinished();
    QThread::msleep(1000);
    const com::HRESULT lost = engine.SaveGrabberBitmap(TempFile("lost.bmp"));  // the camera's own failure
    EXPECT_LT(lost, 0);
    EXPECT_EQ(engine.RecStop(), lost);
    std::int32_t notDropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    const std::string after = TempFile("after-kill.avi");
    const com::HRESULT setUp = engine.SetCaptureFile(after, false);  // finalises the file
    EXPECT_EQ(FfprobeFrames(file), notDropped);
    EXPECT_GT(notDropped, 15);
    if (com::Succeeded(setUp)) {
      EXPECT_EQ(engine.RecStart(), lost);
    }
    engine.TearDownGraph();
    EXPECT_FALSE(FileExists(after));
  }
}

// A recording stopped before its first frame came, and a file set up and never started, leave no
// file (ffprobe reads no AVI or ASF without frames, and an encoder that never gave a picture
// leaves the format of the stream unknown); one frame more and the file is there, read whole.
TEST_F(Record, AFileThatGotNoFrameIsNotLeft) {
  if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const char* encoder : {"jpegenc", "avenc_mjpeg", "openh264enc", "ASF", "raw"}) {
    SCOPED_TRACE(encoder);
    const bool asf = std::string(encoder) == "ASF", raw = std::string(encoder) == "raw";
    const int index = asf || raw ? -1 : CompressorIndex(encoder);
    if (!asf && !raw && index < 0) continue;  // not installed
    engine.SetCompressorIndex(index);
    const std::string stopped = TempFile(std::string("stopped-") + encoder + (asf ? ".asf" : ".avi"));
    ASSERT_EQ(engine.SetCaptureFile(stopped, true), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    ASSERT_EQ(engine.RecStop(), com::S_OK);
    std::int32_t notDropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    const std::string never = TempFile(std::string("never-") + encoder + (asf ? ".asf" : ".avi"));
    ASSERT_EQ(engine.SetCaptureFile(never, false), com::S_OK);
    const std::string one = TempFile(std::string("one-") + encoder + (asf ? ".asf" : ".avi"));
    ASSERT_EQ(engine.SetCaptureFile(one, false), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(40);
    ASSERT_EQ(engine.RecStop(), com::S_OK);
    std::int32_t oneNotDropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&oneNotDropped), com::S_OK);
    engine.SetCompressorIndex(-1);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    if (notDropped > 0) EXPECT_EQ(FfprobeFrames(stopped), notDropped);  // a frame came after all
    else EXPECT_FALSE(FileExists(stopped));
    EXPECT_FALSE(FileExists(never));
    ASSERT_GT(oneNotDropped, 0);
    EXPECT_EQ(FfprobeFrames(one), oneNotDropped);
  }
}

// A recording that fills a small disk: the ASF (with sound) and the AVI (MJPEG) are closed over
// the packets and chunks they hold, and ffmpeg decodes each to its last whole frame without an
// error.
TEST_F(Record, FilesCutShortByAFullDiskAreDecodedByFfmpegToTheirLastWholeFrame) {
  if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  engine.SetCompressorIndex(CompressorIndex("jpegenc"));  // the AVI's; the ASF has its own
  for (const auto& [name, audio] : {std::pair{"door.asf", true}, std::pair{"door.avi", false}}) {
    SCOPED_TRACE(name);
    testsupport::SmallDisk disk(100 << 10);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const std::string file = disk.Path().toStdString() + name;
    ASSERT_EQ(engine.SetCaptureFile(file, audio), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    long code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    while (engine.GetEvent(&code, &p1, &p2, 30000) == com::S_OK && code != capture::ec::kErrorAbort) {
    }
    ASSERT_EQ(code, capture::ec::kErrorAbort) << "the disk never filled";
    EXPECT_EQ(p1, com::E_DISK_FULL);
    EXPECT_EQ(engine.RecStop(), com::E_DISK_FULL);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // already reported
    const FfmpegRun run = DecodeWithFfmpeg(file);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_GT(run.frames, 0);
  }
}

// A branch whose end does not reach its file in time (a slow encoder on a loaded machine): the
// AVI and the ASF are closed over the frames they hold, their headers count those frames, ffmpeg
// decodes them whole, and the live graph runs on into the next file.
TEST_F(Record, AnEndThatDoesNotComeInTimeLeavesAWholeFile) {
  if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Limit {  // for this test alone, also when it stops on the way
    Limit() { setenv("ORNIK_FINISH_LIMIT_MS", "1", 1); }
    ~Limit() { unsetenv("ORNIK_FINISH_LIMIT_MS"); }
  } limit;
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  engine.SetCompressorIndex(CompressorIndex("jpegenc"));  // the AVI's; the ASF has its own
  for (const char* name : {"door.avi", "door.asf"}) {
    SCOPED_TRACE(name);
    const std::string file = TempFile(name);
    ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
    Take(engine, 1.0);
    // Frames in the file (a loaded machine's encoder may still hold them all), its end not.
    for (int i = 0; i < 500 && QFileInfo(QString::fromStdString(file)).size() == 0; ++i) QThread::msleep(20);
    ASSERT_EQ(engine.SetCaptureFile(TempFile(std::string("next-") + name), false), com::S_OK);
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    EXPECT_GT(d.frames, 0);
    EXPECT_NEAR(d.seconds, d.frames / 30.0, 0.1);
    const FfmpegRun run = DecodeWithFfmpeg(file);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_NEAR(run.frames, d.frames, 1);
  }
}

// An encoder that falls far behind the live rate at the live size (mpeg2enc at 1920 x 1080) is not
// listed there; with one that is listed the counters are what the file holds: not dropped are the
// frames ffmpeg reads, every other frame let in is dropped.
TEST_F(Record, AnEncoderThatCannotKeepUpIsNotListedAndTheCountersAreTheFilesFrames) {
  if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  setenv("XDG_CACHE_HOME", TempFile("cache").c_str(), 1);
  UseCameras({Cam("Wide", "smpte75", {"I420 1920x1080@30"})});
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  std::vector<std::string> listed;
  for (int i = 0; i < engine.GetCompressorCount(); ++i) {
    GstElement* encoder = nullptr;
    ASSERT_EQ(engine.CreateCompressor(i, &encoder), com::S_OK);
    listed.push_back(GST_OBJECT_NAME(gst_element_get_factory(encoder)));
    gst_object_unref(encoder);
  }
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "mpeg2enc"), 0) << "mpeg2enc is listed at 1920 x 1080";
  for (const char* name : {"mpeg2enc", "openh264enc", "jpegenc"}) {
    const auto at = std::find(listed.begin(), listed.end(), name);
    if (at == listed.end()) continue;
    SCOPED_TRACE(name);
    engine.SetCompressorIndex(int(at - listed.begin()));
    const std::string file = TempFile(std::string(name) + ".avi");
    ASSERT_EQ(engine.SetCaptureFile(file, false), com::S_OK);
    Take(engine, 1.5);
    std::int32_t notDropped = -1, dropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    ASSERT_EQ(engine.GetDropped(&dropped), com::S_OK);
    engine.SetCompressorIndex(-1);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    const FfmpegRun run = DecodeWithFfmpeg(file);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(notDropped, run.frames);
    EXPECT_NEAR(notDropped + dropped, 45, 9);  // every frame of 1.5 s is one or the other
  }
  engine.TearDownGraph();
  unsetenv("XDG_CACHE_HOME");
}

// Key-frame and predicted-frame settings of an encoder that takes them only before it starts
// (x264) reach the file; once frames went in they are refused and the file keeps its own.
TEST_F(Record, KeyFrameSettingsReachTheEncoderBeforeItStarts) {
  const int x264 = CompressorIndex("x264enc");
  if (x264 < 0) GTEST_SKIP() << "x264enc (gst-plugins-ugly) is not installed";
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  engine.SetCompressorIndex(x264);
  const std::string file = TempFile("keys.avi");
  ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
  std::int32_t kframe = 0, pframe = 0;
  EXPECT_EQ(engine.SetKeyFrameRate(10), com::S_OK);
  EXPECT_EQ(engine.SetPFramesPerKeyFrame(2), com::S_OK);
  EXPECT_EQ(engine.SetKeyFrameRate(-3), com::E_INVALIDARG);  // refused, the 10 stays
  ASSERT_EQ(engine.GetKeyFrameRate(&kframe), com::S_OK);
  ASSERT_EQ(engine.GetPFramesPerKeyFrame(&pframe), com::S_OK);
  EXPECT_EQ(kframe, 10);
  EXPECT_EQ(pframe, 2);
  ASSERT_EQ(engine.RecStart(), com::S_OK);
  QThread::msleep(1500);
  EXPECT_EQ(engine.SetKeyFrameRate(30), com::VFW_E_WRONG_STATE);
  ASSERT_EQ(engine.RecStop(), com::S_OK);
  EXPECT_EQ(engine.SetKeyFrameRate(30), com::VFW_E_WRONG_STATE);  // the file has frames
  ASSERT_EQ(engine.GetKeyFrameRate(&kframe), com::S_OK);
  EXPECT_EQ(kframe, 10);
  engine.TearDownGraph();
  const std::vector<bool> keys = AviKeyFrames(file);
  ASSERT_GT(keys.size(), 30u);
  int last = -1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i]) continue;
    if (last >= 0) {
      EXPECT_LE(int(i) - last, 10) << "key frames at " << last << " and " << i;
    }
    last = int(i);
  }
  EXPECT_GE(std::count(keys.begin(), keys.end(), true), int(keys.size()) / 10);
  EXPECT_TRUE(Decode(file).audio);
}

// ASF recordings, with sound and without, are read by ffmpeg's demuxer to their last frame: it
// counts the frames GStreamer plays and reports no fault in the file.
TEST_F(Record, AsfFilesAreReadWholeByAnotherDemuxer) {
  if (QStandardPaths::findExecutable("ffprobe").isEmpty()) GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const bool audio : {true, false}) {
    SCOPED_TRACE(audio ? "with sound" : "silent");
    const std::string file = TempFile(audio ? "sound.asf" : "silent.asf");
    ASSERT_EQ(engine.SetCaptureFile(file, audio), com::S_OK);
    Take(engine, 1.5);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", QString::fromStdString(file)});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.readAllStandardError().trimmed().toStdString(), "");
    const int played = Decode(file).frames;
    EXPECT_GT(played, 30);
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt(), played);
  }
}

// At an odd live size many encoders cannot record: some refuse it, one records another size, and
// one library ends its whole process. Every encoder listed there records a file that ffmpeg
// decodes, with the host alive after each; one whose check ended its process (the check's hook
// stands for one) is not listed. An encoder chosen at the even size, which cannot record at the
// odd one, is refused there before a file is written; so is an ASF file, whose encoder records at
// the even size only.
TEST_F(Record, EveryCompressorListedAtAnOddSizeRecordsAFileFfmpegDecodes) {
  setenv("XDG_CACHE_HOME", TempFile("cache").c_str(), 1);
  UseCameras({Cam("Audit Cam", "ball", {"YUY2 320x240@30", "YUY2 321x241@30"})});
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  const std::vector<std::string> even = ListedAt("width=320,height=240");
  const auto x264 = std::find(even.begin(), even.end(), "x264enc");
  ASSERT_NE(x264, even.end()) << "x264enc records at 320 x 240";
  const std::string evenAsf = TempFile("even.asf");
  ASSERT_EQ(engine.SetCaptureFile(evenAsf, false), com::S_OK);
  Take(engine, 0.4);
  ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
  EXPECT_GT(DecodeWithFfmpeg(evenAsf).frames, 5);
  engine.SetCompressorIndex(int(x264 - even.begin()));
  setenv("ORNIK_COMPRESSOR_CHECK_FAULT", "jpegenc:abort", 1);
  ASSERT_EQ(engine.SetStreamCaps(capture::PinCategory::Capture, 1, 0, 0, nullptr), com::S_OK);
  EXPECT_EQ(engine.GrabberFrameHeader().biWidth, 321);
  const std::string refused = TempFile("refused.avi");
  EXPECT_EQ(engine.SetCaptureFile(refused, false), com::VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(engine.RecStart(), com::VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(FileExists(refused));
  const std::string oddAsf = TempFile("odd.asf");
  EXPECT_EQ(engine.SetCaptureFile(oddAsf, false), com::VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(engine.RecStart(), com::VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(FileExists(oddAsf));

  const std::vector<std::string> odd = ListedAt("width=321,height=241");
  unsetenv("ORNIK_COMPRESSOR_CHECK_FAULT");
  ASSERT_EQ(engine.GetCompressorCount(), int(odd.size()));
  ASSERT_FALSE(odd.empty());
  for (const char* cannot : {"jpegenc", "x264enc", "openh264enc", "mpeg2enc"})
    EXPECT_EQ(std::count(odd.begin(), odd.end(), cannot), 0) << cannot << " is listed";
  for (std::size_t i = 0; i < odd.size(); ++i) {
    SCOPED_TRACE(odd[i]);
    const std::string file = TempFile(odd[i] + ".avi");
    ASSERT_EQ(RecordFile(engine, int(i), file), com::S_OK);
    const FfmpegRun run = DecodeWithFfmpeg(file);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_GT(run.frames, 5);
  }
  engine.TearDownGraph();
  unsetenv("XDG_CACHE_HOME");
}

// Black and white keep their levels in every file: every encoder listed (AVI) and the ASF writer,
// at an even and an odd size, store them as ffmpeg reads them back from the uncompressed AVI of the
// same camera, in every frame (JPEG's range is full by definition; pictures converted to RGB are
// converted from full range; PNG's pictures each stand alone), and ffmpeg reads as many frames as
// the recording counted not dropped. The ASF writer may refuse the odd size.
TEST_F(Record, EveryListedEncoderAndAsfStoreBlackAndWhiteAsTheUncompressedFileDoes) {
  if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  setenv("XDG_CACHE_HOME", TempFile("cache").c_str(), 1);
  const std::vector<std::string> modes{"YUY2 320x240@30", "YUY2 321x241@30"};
  UseCameras({Cam("Audit Cam|white", "white", modes), Cam("Audit Cam|black", "black", modes)});
  for (const int camera : {0, 1}) {
    CCaptureEngine engine;
    engine.SetVideoDeviceIndex(camera);
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    for (const bool odd : {false, true}) {
      const int width = odd ? 321 : 320, height = odd ? 241 : 240;
      SCOPED_TRACE(std::string(camera ? "black " : "white ") + std::to_string(width));
      ASSERT_EQ(engine.SetStreamCaps(capture::PinCategory::Capture, odd ? 1 : 0, 0, 0, nullptr), com::S_OK);
      // Each frame's mean level, as ffmpeg reads the file.
      const auto levels = [&](const std::string& file) {
        std::vector<double> means;
        for (const QImage& frame : testmedia::DecodeFramesByFfmpeg(file, width, height, true)) {
          double sum = 0;
          for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * 3; ++i) sum += frame.constScanLine(y)[i];
          means.push_back(sum / (width * height * 3.0));
        }
        return means;
      };
      const std::string raw = TempFile("raw.avi");
      ASSERT_EQ(RecordFile(engine, -1, raw, 0.2), com::S_OK);
      const std::vector<double> reference = levels(raw);
      ASSERT_GT(reference.size(), 2u);
      const double level = reference.back();
      EXPECT_NEAR(level, camera ? 0 : 255, 2);
      std::vector<std::string> names = ListedAt(odd ? "width=321,height=241" : "width=320,height=240");
      names.push_back("ASF");
      for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const bool asf = i + 1 == names.size();
        const std::string file = TempFile(names[i] + (asf ? ".asf" : ".avi"));
        std::int32_t notDropped = -1;
        const com::HRESULT recorded = RecordFile(engine, asf ? -1 : int(i), file, 0.2, &notDropped);
        if (asf && odd && com::Failed(recorded)) continue;  // refused
        ASSERT_EQ(recorded, com::S_OK);
        const std::vector<double> got = levels(file);
        ASSERT_GT(got.size(), 2u);
        EXPECT_EQ(std::size_t(notDropped), got.size());
        for (std::size_t n = 0; n < got.size(); ++n) EXPECT_NEAR(got[n], level, 2) << "frame " << n;
      }
    }
  }
  unsetenv("XDG_CACHE_HOME");
}

// A camera negotiated at 30 frames a second that gives 15 (a webcam in dim light) or 43, and one
// that gives none for 1.5 s: the AVI keeps the camera's time as the sound does (a frame that did
// not come is the one before again, one beyond the rate is left out), so picture and sound end
// together, and not dropped is what the file holds.
TEST_F(Record, AnAviKeepsTheCamerasTimeWhateverPaceTheCameraKeeps) {
  const auto paced = [](const char* name, int fps) {
    virtcam::Camera camera = Cam(name, "ball", {"YUY2 640x480@30"});
    camera.source = "videotestsrc is-live=true pattern=ball ! video/x-raw,format=YUY2,width=640,height=480,framerate=" +
                    std::to_string(fps) + "/1 ! capssetter caps=video/x-raw,framerate=30/1";
    return camera;
  };
  UseCameras({paced("Dim", 15), paced("Quick", 43), Cam("Door", "ball", {"YUY2 640x480@30"})});
  struct Case {
    int camera;
    const char* compressor;
    bool gap;
  };
  for (const Case c : {Case{0, nullptr, false}, Case{1, "jpegenc", false}, Case{2, "jpegenc", true}}) {
    SCOPED_TRACE(c.camera);
    CCaptureEngine engine;
    engine.SetVideoDeviceIndex(c.camera);
    ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
    // The gap: the camera's frames go nowhere while it lasts.
    std::atomic<bool> gap{false};
    capture::ElementPtr camera(gst_bin_get_by_name(GST_BIN(engine.FilterGraph()), "Video Capture"));
    capture::PadPtr out(gst_element_get_static_pad(camera.get(), "src"));
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer on) {
      return static_cast<std::atomic<bool>*>(on)->load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }, &gap, nullptr);
    engine.SetCompressorIndex(c.compressor ? CompressorIndex(c.compressor) : -1);
    const std::string file = TempFile("paced.avi");
    ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(1000);
    gap = c.gap;
    QThread::msleep(1500);
    gap = false;
    QThread::msleep(1500);
    // A camera that gave nothing for over a second is told by the stop; the file is kept all the same.
    ASSERT_EQ(engine.RecStop(), c.gap ? com::E_READ_FAULT : com::S_OK);
    std::int32_t notDropped = -1;
    ASSERT_EQ(engine.GetNotDropped(&notDropped), com::S_OK);
    engine.TearDownGraph();  // finalises the file
    const Decoded d = Decode(file);
    EXPECT_NEAR(d.pictureSeconds, d.soundSeconds, 0.2);
    EXPECT_NEAR(d.soundSeconds, 4.0, 0.3);
    EXPECT_EQ(notDropped, d.frames);
  }
}

// A microphone that stops delivering half-way (its feeder stopped): the picture never waits for
// it. The AVI and the ASF keep every frame the camera gave, the sound ends at the stall.
TEST_F(Record, AMicrophoneThatStallsLeavesThePictureWhole) {
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  for (const char* name : {"stalled.avi", "stalled.asf"}) {
    SCOPED_TRACE(name);
    const std::string file = TempFile(name);
    ASSERT_EQ(engine.SetCaptureFile(file, true), com::S_OK);
    capture::PadPtr sound(gst_element_get_static_pad(engine.AudioSourceElement(), "src"));
    ASSERT_EQ(engine.RecStart(), com::S_OK);
    QThread::msleep(1500);
    const gulong stall = gst_pad_add_probe(sound.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                                           [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; },
                                           nullptr, nullptr);
    QThread::msleep(3000);
    engine.RecStop();
    gst_pad_remove_probe(sound.get(), stall);
    std::int32_t dropped = -1;
    ASSERT_EQ(engine.GetDropped(&dropped), com::S_OK);
    ASSERT_EQ(engine.SetCaptureFile(TempFile("next.avi"), false), com::S_OK);  // finalises the file
    const Decoded d = Decode(file);
    EXPECT_GE(d.frames, 0.95 * 30 * 4.5);
    EXPECT_LE(dropped, 5);
    EXPECT_NEAR(d.pictureSeconds, 4.5, 0.3);
    EXPECT_NEAR(d.soundSeconds, 1.5, 0.4);
  }
}

// With sound, every encoder listed at 640 x 480, and x264 (the longest latency) where it is listed,
// keeps its frames in a 4 s and a 10 s recording, and its picture ends with the sound as it is
// decoded: the multiplexer interleaves them by where the AVI puts its frames (libav's MPEG-4 part 2
// encoder stamps them all far ahead), and the sound has room to wait for a slow encoder's picture.
// A quarter of the encoders in each test.
class RecordWithSound : public Record, public ::testing::WithParamInterface<int> {};

TEST_P(RecordWithSound, EveryListedEncoderKeepsItsFramesBesideTheSound) {
  constexpr std::size_t kShares = 4;
  UseCameras({Cam("Door", "ball", {"YUY2 640x480@30", "YUY2 320x240@30"})});
  CCaptureEngine engine;
  ASSERT_EQ(engine.PreviewOnWithGrabber(&window_), com::S_OK);
  struct Item {
    std::string encoder;
    short mode;
    int index;
  };
  std::vector<Item> items;
  const std::vector<std::string> large = ListedAt("width=640,height=480");
  for (std::size_t i = 0; i < large.size(); ++i) items.push_back({large[i], 0, int(i)});
  const std::vector<std::string> small = ListedAt("width=320,height=240");
  if (const auto x264 = std::find(small.begin(), small.end(), "x264enc"); x264 != small.end())
    items.push_back({"x264enc", 1, int(x264 - small.begin())});
  for (std::size_t i = std::size_t(GetParam()); i < items.size(); i += kShares) {
    ASSERT_EQ(engine.SetStreamCaps(capture::PinCategory::Capture, items[i].mode, 0, 0, nullptr), com::S_OK);
    for (const double seconds : {4.0, 10.0}) {
      SCOPED_TRACE(items[i].encoder + " " + std::to_string(int(seconds)) + " s");
      const std::string file = TempFile(items[i].encoder + ".avi");
      std::int32_t dropped = -1;
      ASSERT_EQ(RecordFile(engine, items[i].index, file, seconds, nullptr, true, &dropped), com::S_OK);
      const Decoded d = Decode(file);
      EXPECT_GE(d.frames, 0.95 * 30 * seconds);
      EXPECT_LE(dropped, 0.05 * 30 * seconds);
      EXPECT_GE(d.soundSeconds, 0.95 * seconds);
      EXPECT_NEAR(d.pictureSeconds, d.soundSeconds, 0.2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Quarters, RecordWithSound, ::testing::Range(0, 4));
