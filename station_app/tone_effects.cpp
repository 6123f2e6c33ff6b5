// The tones module, bleconf-station-tones: the station's sounds as Qt Multimedia's sound
// effects, made by the one function the window looks up in it (tone_output.h).
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "station_app/tone_output.h"

namespace {

class ToneEffects final : public ToneOutput {
 public:
  ToneEffects(const QAudioDevice& output, const QString& passPath, const QString& failPath)
      : pass_(output), fail_(output) {
    pass_.setSource(QUrl::fromLocalFile(passPath));
    fail_.setSource(QUrl::fromLocalFile(failPath));
  }

  // A sound still loading (the first one) is heard once it has loaded.
  void Play(ToneSound sound) override { (sound == ToneSound::kPass ? pass_ : fail_).play(); }

 private:
  QSoundEffect pass_;
  QSoundEffect fail_;
};

}  // namespace

extern "C" Q_DECL_EXPORT ToneOutput* bleconf_make_tone_output(const QString& passPath,
                                                              const QString& failPath,
                                                              QString& cause) {
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull()) {
    cause = QStringLiteral("no audio output");
    return nullptr;
  }
  return new ToneEffects(output, passPath, failPath);
}
