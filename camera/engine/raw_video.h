#pragma once
// What the engine does to raw video frames itself, by a probe on the pad they pass:
// - video range widened to full range by lookup (GStreamer's 8-bit conversion of video range reads
//   luma 235 as 253, and its converter changes no range between two YUV formats; full range it
//   converts exactly), for decoders and encoders that take the range wrong;
// - frames laid out as AVI files hold raw YUV, planes one after another and rows unpadded, and
//   back to GStreamer's own layout (rows padded to 4 bytes, planes of an even height) when read.
#include <gst/gst.h>
#include <gst/video/video.h>

namespace capture {

// 8-bit YUV of video range that passes `pad` leaves in full range, and its caps say so.
void WidenVideoRangeAt(GstPad* pad);

// Where an encoder needs its picture in full range, video range is widened on its way: into the
// encoder when it writes JPEG's full range whatever range its caps say (on the frame its converter
// made), into its converter when the encoder takes no YUV at all (the converter's RGB or grey is then
// exact). `converter` feeds `encoder`, through a caps filter or none.
void GiveFullRange(GstElement* converter, GstElement* encoder);

// The layout of raw YUV (or grey) frames of `info` as files hold them: each row as long as its
// samples, the planes one after another. False for a format left as it is (RGB, whose rows files
// pad to 4 bytes as GStreamer does, and formats of samples other than single bytes).
bool FileLayout(const GstVideoInfo& info, GstVideoInfo* file);

// Frames that pass `pad` leave in the file layout.
void PackFramesAt(GstPad* pad);
// Frames of the file layout (smaller than GStreamer's own) that pass `pad` leave in GStreamer's.
void UnpackFramesAt(GstPad* pad);

}  // namespace capture
