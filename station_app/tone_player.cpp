#include "station_app/tone_player.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <string>

#include "station/line/tones.h"

namespace {

// Writes `bytes` to `path`; false when the file cannot be written whole.
bool WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto size = static_cast<qint64>(bytes.size());
  return file.write(bytes.data(), size) == size;
}

}  // namespace

TonePlayer::TonePlayer(QObject* parent) : QObject(parent) {
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull() || !folder_.isValid()) return;
  const QString passPath = folder_.filePath(QStringLiteral("pass.wav"));
  const QString failPath = folder_.filePath(QStringLiteral("fail.wav"));
  if (!WriteFile(passPath, PassTone()) || !WriteFile(failPath, FailTone())) return;
  pass_ = new QSoundEffect(output, this);
  pass_->setSource(QUrl::fromLocalFile(passPath));
  fail_ = new QSoundEffect(output, this);
  fail_->setSource(QUrl::fromLocalFile(failPath));
}

TonePlayer::~TonePlayer() = default;

void TonePlayer::Play(Sound sound) {
  QSoundEffect* effect = sound == Sound::kPass ? pass_ : fail_;
  if (effect == nullptr) return;
  effect->play();
}
