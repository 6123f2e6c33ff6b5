#pragma once

#include <QString>

// The station's two sounds.
enum class ToneSound { kPass, kFail };

// What the tones module (bleconf-station-tones, tone_effects.cpp) gives the station window: the
// sounds, heard through Qt Multimedia. The window loads the module when its first sound plays
// (TonePlayer), so that a start of the window, and a station that never sounds, never load Qt
// Multimedia and the sound system behind it.
class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  virtual void Play(ToneSound sound) = 0;
};

// The module's one function, exported under kMakeToneOutputName: the sounds of the WAV files at
// `passPath` and `failPath`; nullptr when there is no audio output to hear them on, with the
// reason in `cause`.
using MakeToneOutput = ToneOutput* (*)(const QString& passPath, const QString& failPath,
                                       QString& cause);
inline constexpr char kMakeToneOutputName[] = "bleconf_make_tone_output";
