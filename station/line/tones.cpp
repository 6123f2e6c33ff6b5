#include "station/line/tones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

int Samples(double milliseconds) {
  return static_cast<int>(std::lround(milliseconds * kToneSampleRate / 1000.0));
}

// Appends a tone of `partials` (each a multiple of `hertz` with its weight), faded in and out
// over `fadeMs` so that it starts and stops without a click.
void AppendTone(std::vector<double>& wave, double hertz, double milliseconds, double fadeMs,
                std::initializer_list<std::pair<int, double>> partials) {
  const int count = Samples(milliseconds);
  const int fade = std::max(1, Samples(fadeMs));
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kToneSampleRate;
    double value = 0;
    for (const auto& [multiple, weight] : partials) {
      value += weight * std::sin(2 * kPi * hertz * multiple * t);
    }
    const double envelope =
        std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
    wave.push_back(value * envelope);
  }
}

void AppendSilence(std::vector<double>& wave, double milliseconds) {
  wave.insert(wave.end(), Samples(milliseconds), 0.0);
}

void PutLittleEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The WAV file of `wave` (values within -1..1) at `volume` of full scale.
std::string WavOf(const std::vector<double>& wave, double volume) {
  constexpr int kBytesPerSample = 2;
  const auto dataSize = static_cast<std::uint32_t>(wave.size() * kBytesPerSample);
  std::string bytes;
  bytes.reserve(44 + dataSize);
  bytes += "RIFF";
  PutLittleEndian(bytes, 36 + dataSize, 4);
  bytes += "WAVEfmt ";
  PutLittleEndian(bytes, 16, 4);  // the format chunk's size
  PutLittleEndian(bytes, 1, 2);   // PCM
  PutLittleEndian(bytes, 1, 2);   // mono
  PutLittleEndian(bytes, kToneSampleRate, 4);
  PutLittleEndian(bytes, kToneSampleRate * kBytesPerSample, 4);  // bytes per second
  PutLittleEndian(bytes, kBytesPerSample, 2);                    // bytes per frame
  PutLittleEndian(bytes, 16, 2);                                 // bits per sample
  bytes += "data";
  PutLittleEndian(bytes, dataSize, 4);
  for (const double value : wave) {
    const double clamped = std::clamp(value * volume, -1.0, 1.0);
    const auto sample = static_cast<std::int16_t>(std::lround(clamped * 32767));
    PutLittleEndian(bytes, static_cast<std::uint16_t>(sample), 2);
  }
  return bytes;
}

}  // namespace

std::string PassTone() {
  std::vector<double> wave;
  AppendTone(wave, 1046.5, 110, 5, {{1, 1.0}});  // C6
  AppendSilence(wave, 60);
  AppendTone(wave, 1568.0, 170, 5, {{1, 1.0}});  // G6, a fifth above
  AppendSilence(wave, 20);
  return WavOf(wave, 0.5);
}

std::string FailTone() {
  // Odd partials make it a square-like buzz that carries over a line's noise at a low pitch.
  std::vector<double> wave;
  AppendTone(wave, 150.0, 480, 12, {{1, 0.62}, {3, 0.22}, {5, 0.12}, {7, 0.04}});
  AppendSilence(wave, 20);
  return WavOf(wave, 0.6);
}
