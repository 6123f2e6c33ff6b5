// The station's sounds as WAV files: a header that any player reads, and sounds that a person
// tells apart: two rising beeps for a pass, one low buzz for a failure, none clicking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "station/line/tones.h"

namespace {

std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  }
  return value;
}

// The samples of a canonical 44-byte-header PCM WAV, after checking its header.
std::vector<int> SamplesOf(const std::string& wav) {
  EXPECT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Little(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Little(wav, 16, 4), 16u);  // the format chunk's size
  EXPECT_EQ(Little(wav, 20, 2), 1u);   // PCM
  EXPECT_EQ(Little(wav, 22, 2), 1u);   // mono
  EXPECT_EQ(Little(wav, 24, 4), static_cast<std::uint32_t>(kToneSampleRate));
  EXPECT_EQ(Little(wav, 28, 4), static_cast<std::uint32_t>(kToneSampleRate * 2));
  EXPECT_EQ(Little(wav, 32, 2), 2u);
  EXPECT_EQ(Little(wav, 34, 2), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(Little(wav, 40, 4), wav.size() - 44);
  std::vector<int> samples;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    samples.push_back(static_cast<std::int16_t>(Little(wav, at, 2)));
  }
  return samples;
}

struct Burst {
  std::size_t begin = 0;
  std::size_t end = 0;  // past the last loud sample
  double hertz = 0;     // from the zero crossings
};

// The stretches of sound, parted by at least 20 ms of near silence.
std::vector<Burst> BurstsOf(const std::vector<int>& samples) {
  const std::size_t gap = kToneSampleRate / 50;
  std::vector<Burst> bursts;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < 300) continue;
    if (bursts.empty() || i - bursts.back().end > gap) bursts.push_back({i, i + 1, 0});
    bursts.back().end = i + 1;
  }
  for (Burst& burst : bursts) {
    int crossings = 0;
    for (std::size_t i = burst.begin + 1; i < burst.end; ++i) {
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    const double seconds = static_cast<double>(burst.end - burst.begin) / kToneSampleRate;
    burst.hertz = crossings / 2.0 / seconds;
  }
  return bursts;
}

double Milliseconds(std::size_t samples) {
  return 1000.0 * static_cast<double>(samples) / kToneSampleRate;
}

TEST(Tones, APassIsTwoShortBeepsTheSecondHigher) {
  const std::vector<int> samples = SamplesOf(PassTone());
  const std::vector<Burst> bursts = BurstsOf(samples);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_GT(Milliseconds(bursts[1].begin - bursts[0].end), 30);
  EXPECT_GT(bursts[1].hertz, bursts[0].hertz * 1.2);
  EXPECT_GT(bursts[0].hertz, 600);
  EXPECT_LT(Milliseconds(samples.size()), 600);
}

TEST(Tones, AFailureIsOneLowBuzzLongerThanAnyBeep) {
  const std::vector<Burst> beeps = BurstsOf(SamplesOf(PassTone()));
  const std::vector<int> samples = SamplesOf(FailTone());
  const std::vector<Burst> bursts = BurstsOf(samples);
  ASSERT_EQ(bursts.size(), 1u);
  EXPECT_LT(bursts[0].hertz, 300);
  for (const Burst& beep : beeps) {
    EXPECT_GT(bursts[0].end - bursts[0].begin, 2 * (beep.end - beep.begin));
  }
  EXPECT_LT(Milliseconds(samples.size()), 1000);
}

TEST(Tones, SoundsStartAndEndQuietAndNeverClip) {
  for (const std::string& wav : {PassTone(), FailTone()}) {
    const std::vector<int> samples = SamplesOf(wav);
    ASSERT_FALSE(samples.empty());
    EXPECT_LT(std::abs(samples.front()), 200);
    EXPECT_LT(std::abs(samples.back()), 200);
    int loudest = 0;
    for (const int sample : samples) loudest = std::max(loudest, std::abs(sample));
    EXPECT_LT(loudest, 32000);
    EXPECT_GT(loudest, 8000);  // loud enough to be heard on a line
  }
}

}  // namespace
