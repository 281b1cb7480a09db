#pragma once

// How the library renders, shared with its tests and benchmark so that they can
// reproduce its output sample for sample with libopenmpt alone.
namespace qvz {

inline constexpr int kSampleRate = 48000;    // asked of SDL; the device may pick another rate
inline constexpr int kChannels = 2;          // interleaved float stereo
inline constexpr int kBufferFrames = 2048;   // about 43 ms: headroom when the machine is busy
inline constexpr int kStereoSeparation = 70; // percent; hard Amiga panning tires on headphones
inline constexpr int kStopFadeFrames = 480;  // 10 ms fade-out so that a stop does not click

} // namespace qvz
