#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class QSoundEffect;

// The station's two sounds, heard through Qt Multimedia. The sounds are station/line/tones' WAV
// bytes, written once to a private temporary folder for the sound effects to load. On a machine
// without an audio output (a headless test run) nothing is set up and Play does nothing: a
// missing sound never holds up the window.
class TonePlayer : public QObject {
 public:
  enum class Sound { kPass, kFail };

  explicit TonePlayer(QObject* parent = nullptr);
  ~TonePlayer() override;

  void Play(Sound sound);
  // Whether an audio output was found and the sounds were loaded.
  bool ready() const { return pass_ != nullptr; }

 private:
  QTemporaryDir folder_;
  QSoundEffect* pass_ = nullptr;
  QSoundEffect* fail_ = nullptr;
};
