#pragma once

#include <string>

// The station window's sounds, as the whole bytes of a short PCM WAV file (RIFF, mono, 16-bit
// little-endian samples), so that every view plays the same sounds from memory: the Qt view
// through its sound player, the Win32 view with PlaySound(SND_MEMORY). Made once per call, from
// nothing but arithmetic.
inline constexpr int kToneSampleRate = 22050;

// A module passed: two short beeps, the second higher than the first.
std::string PassTone();
// A module failed: one low, rough buzz, longer than the beeps.
std::string FailTone();
