/*
 * Plays the pass and fail sounds through a module loaded at run time. The first Play() runs
 * SetUp(), which writes both WAV files to a temporary folder, loads the module from the first
 * folder where that works and asks its one function for a ToneOutput; later calls go straight to
 * that object. When a step fails, GoSilent() keeps the reason and output_ stays empty, so Play()
 * does nothing from then on.
 */
#include "station_app/tone_player.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <string>
#include <utility>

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

TonePlayer::TonePlayer(QObject* parent)
    : TonePlayer(
          {QCoreApplication::applicationDirPath(),
           QCoreApplication::applicationDirPath() + QStringLiteral("/" BLECONF_TONES_FROM_PROGRAM)},
          parent) {}

TonePlayer::TonePlayer(QStringList moduleFolders, QObject* parent)
    : QObject(parent), moduleFolders_(std::move(moduleFolders)) {}

// output_ is declared after folder_ and so is destroyed first: the sounds end before their files
// are deleted.
TonePlayer::~TonePlayer() = default;

void TonePlayer::Play(Sound sound) {
  if (!setUp_) SetUp();
  if (output_ != nullptr) output_->Play(sound);
}

void TonePlayer::SetUp() {
  // Set before anything can fail, so that a failed set-up is not tried again at every sound.
  setUp_ = true;
  folder_ = std::make_unique<QTemporaryDir>();
  if (!folder_->isValid()) {
    GoSilent(QStringLiteral("cannot make a folder for the sounds: ") + folder_->errorString());
    return;
  }
  const QString passPath = folder_->filePath(QStringLiteral("pass.wav"));
  const QString failPath = folder_->filePath(QStringLiteral("fail.wav"));
  if (!WriteFile(passPath, PassTone()) || !WriteFile(failPath, FailTone())) {
    GoSilent(QStringLiteral("cannot write the sounds to ") + folder_->path());
    return;
  }
  // The module stays loaded until the program ends (QLibrary never unloads it by itself): the
  // sounds it made live in it.
  QLibrary module;
  QStringList refusals;
  for (const QString& folder : moduleFolders_) {
    module.setFileName(folder + QStringLiteral("/" BLECONF_TONES_MODULE));
    if (module.load()) break;
    // The reasons are reported only when no folder gave the module.
    refusals << module.errorString();
  }
  if (!module.isLoaded()) {
    GoSilent(refusals.join(QStringLiteral("; ")));
    return;
  }
  const auto make = reinterpret_cast<MakeToneOutput>(module.resolve(kMakeToneOutputName));
  if (make == nullptr) {
    GoSilent(module.errorString());
    return;
  }
  QString cause;
  output_.reset(make(passPath, failPath, cause));
  if (output_ == nullptr) GoSilent(cause);
}

void TonePlayer::GoSilent(const QString& cause) {
  silentBecause_ = cause;
  qWarning("bleconf-station: the station's sounds are off: %s", qPrintable(cause));
}
