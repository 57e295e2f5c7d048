#pragma once
// The texts the wave engine shows or stores, in one place so the engine and its tests
// agree on them to the letter. Only the output-probe text depends on the platform: the
// Linux program names no sound system of another platform.
#include <string_view>

namespace tv::texts {

#ifdef _WIN32
inline constexpr std::string_view kNoSoundSystem =
    "Windows sound system is not configured or disabled.";
#else
inline constexpr std::string_view kNoSoundSystem = "Sound system is not configured or disabled.";
#endif
inline constexpr std::string_view kNoMicrophone = "Microphone is not found.";

inline constexpr std::string_view kPlayHandle = "Problem creating play handle.";
inline constexpr std::string_view kRecordHandle = "Problem creating record handle.";
inline constexpr std::string_view kInPrepare = "In Prepare error.";
inline constexpr std::string_view kAddBuffer = "Add buffer error.";
inline constexpr std::string_view kStart = "Start error.";
inline constexpr std::string_view kInUnprepare = "In Unprepare error.";
inline constexpr std::string_view kOutPrepare = "Out Prepare error.";
inline constexpr std::string_view kWaveOut = "Wave out error.";
inline constexpr std::string_view kOutUnprepare = "Out Unprepare error.";
inline constexpr std::string_view kVolume = "Error changing the Volume";

// Shown once when the memory for the engine's buffers, a playback block or the trace
// cannot be had; the engine is then stopped cleanly.
inline constexpr std::string_view kNoMemory = "Not enough memory for the sound buffers.";

}  // namespace tv::texts
