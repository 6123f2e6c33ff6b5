#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "station_app/tone_output.h"

// The station's two sounds, played through the tones module (tone_output.h), which is loaded
// when the first sound plays: until then neither Qt Multimedia nor the sound system is loaded.
// The sounds are station/line/tones' WAV bytes, written then to a private temporary folder for
// the module to load. Without the module, or on a machine without an audio output (a headless
// test run), Play does nothing and the window runs on silent: a missing sound never holds up or
// breaks the window.
class TonePlayer : public QObject {
 public:
  using Sound = ToneSound;

  // Looks for the module beside the program, then where it is installed.
  explicit TonePlayer(QObject* parent = nullptr);
  // Looks for the module in `moduleFolders`, in this order.
  TonePlayer(QStringList moduleFolders, QObject* parent);
  ~TonePlayer() override;

  void Play(Sound sound);
  // After the first Play: whether the sounds are heard; if not, why (also written to the
  // program's error output once).
  bool ready() const { return output_ != nullptr; }
  const QString& silentBecause() const { return silentBecause_; }

 private:
  // Writes the sounds and loads the module; leaves output_ empty and says why when it cannot.
  void SetUp();
  void GoSilent(const QString& cause);

  QStringList moduleFolders_;
  bool setUp_ = false;
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<ToneOutput> output_;
  QString silentBecause_;
};
