#include "station_app/station_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/qt/window_image.h"
#include "station_app/other_adapter_tile.h"
#include "station_app/slot_tile.h"

namespace {

// Refreshes come at least this far apart: half a frame, so that news waits for its refresh half
// a frame at most and is on the screen within the frame, while a stream of news from many slots
// costs the window no more than this many refreshes.
constexpr int kRefreshGapMs = 8;
// The failures by cause the heading names, the most frequent first.
constexpr std::size_t kCausesShown = 3;

QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

QLabel* NewLabel(QWidget* parent, const char* name, int pixels, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

// A line across the window that must not be missed: its own colours, hidden until needed.
QLabel* NewBanner(QWidget* parent, const char* name, const QString& text, QColor background) {
  QLabel* banner = NewLabel(parent, name, 26, true);
  banner->setText(text);
  banner->setWordWrap(true);
  banner->setAutoFillBackground(true);
  banner->setMargin(8);
  QPalette palette = banner->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, TextColourOn(background));
  banner->setPalette(palette);
  banner->hide();
  return banner;
}

QString YieldText(const std::optional<double>& yield) {
  if (!yield) return QStringLiteral("\u2014");
  return QString::number(*yield * 100, 'f', 1) + QStringLiteral(" %");
}

QString CausesText(const std::vector<std::pair<std::string, int>>& causes) {
  if (causes.empty()) return QStringLiteral("Failures: none");
  QStringList named;
  for (std::size_t i = 0; i < causes.size() && i < kCausesShown; ++i) {
    named << Utf8(causes[i].first) + QLatin1Char(' ') + QString::number(causes[i].second);
  }
  if (causes.size() > kCausesShown) named << QStringLiteral("\u2026");
  return QStringLiteral("Failures: ") + named.join(QStringLiteral("  \u00B7  "));
}

int ColumnsFor(int columns, std::size_t tiles) {
  if (columns > 0) return columns;
  return std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles)))));
}

}  // namespace

StationWindow::StationWindow(StationControls& controls, StationHeading heading,
                             StationWindowOptions options, QWidget* parent)
    : QWidget(parent),
      controls_(controls),
      heading_(std::move(heading)),
      options_(std::move(options)) {
  // Before the image: naming the window asks the X server things, and the server is busy with
  // the image for a while once it has it.
  setWindowTitle(QStringLiteral("bleconf-station \u2014 ") + Utf8(heading_.fileName));
  if (options_.size.isValid()) {
    // Then at once, so that a screen-sized image is readied while the tiles are built.
    resize(options_.size);
    imageReadier_ = std::make_unique<WindowImageReadier>(*this, options_.size);
  }
  setFocusPolicy(Qt::StrongFocus);
  if (heading_.sounds && !options_.play) {
    // The sound system is reached at the first sound, never while the window starts.
    auto* tonePlayer = new TonePlayer(this);
    options_.play = [tonePlayer](TonePlayer::Sound sound) { tonePlayer->Play(sound); };
  }
  if (!options_.askToClose) {
    options_.askToClose = [](QWidget* parent, const QString& question) {
      return QMessageBox::question(parent, QStringLiteral("bleconf-station"), question,
                                   QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
    };
  }

  QLabel* title = NewLabel(this, "fileName", 30, true);
  title->setText(Utf8(heading_.fileName));
  QLabel* source = NewLabel(this, "source", 22, false);
  source->setText(Utf8(heading_.source));
  left_ = NewLabel(this, "identitiesLeft", 24, true);
  passed_ = NewLabel(this, "passed", 24, true);
  failed_ = NewLabel(this, "failed", 24, true);
  inDoubt_ = NewLabel(this, "inDoubt", 24, true);
  yield_ = NewLabel(this, "yield", 24, true);
  rate_ = NewLabel(this, "rate", 24, true);
  causes_ = NewLabel(this, "causes", 20, false);
  causes_->setWordWrap(true);
  poolAway_ =
      NewBanner(this, "poolAway", QStringLiteral("POOL AWAY: no new unit starts; results wait"),
                QColor(0xF0, 0xA0, 0x00));
  poolEmpty_ = NewBanner(this, "poolEmpty", QStringLiteral("POOL EMPTY"), QColor(0xC6, 0x28, 0x28));
  alert_ = NewBanner(this, "alert", QString(), QColor(0xC6, 0x28, 0x28));
  closing_ = NewBanner(this, "closing", QString(), QColor(0x1E, 0x63, 0xC8));

  auto* names = new QHBoxLayout;
  names->addWidget(title);
  names->addSpacing(24);
  names->addWidget(source);
  names->addStretch(1);
  names->addWidget(left_);
  auto* figures = new QHBoxLayout;
  for (QLabel* figure : {passed_, failed_, inDoubt_, yield_, rate_}) {
    figures->addWidget(figure);
    figures->addSpacing(28);
  }
  figures->addStretch(1);
  grid_ = new QGridLayout;
  grid_->setObjectName(QStringLiteral("tiles"));
  grid_->setSpacing(10);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 12);
  layout->addLayout(names);
  layout->addLayout(figures);
  layout->addWidget(causes_);
  for (QLabel* banner : {poolAway_, poolEmpty_, alert_, closing_}) layout->addWidget(banner);
  layout->addLayout(grid_, 1);

  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &StationWindow::Refresh);
  Refresh();
}

StationWindow::~StationWindow() = default;

void StationWindow::Notify() {
  // Only the first notification after a refresh posts one; the rest ride on it.
  if (notified_.exchange(true)) return;
  QMetaObject::invokeMethod(this, &StationWindow::Notified, Qt::QueuedConnection);
}

void StationWindow::Notified() {
  if (frame_.isActive()) return;
  const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kRefreshGapMs;
  if (since >= kRefreshGapMs) {
    Refresh();
  } else {
    frame_.start(static_cast<int>(kRefreshGapMs - since));
  }
}

void StationWindow::Refresh() {
  // Cleared before reading, so that news arriving while the view is read gets a refresh too.
  notified_ = false;
  frame_.stop();
  sinceRefresh_.start();
  const StationView view = controls_.View();

  bool sameSlots = tiles_.size() == view.tiles.size();
  for (std::size_t i = 0; sameSlots && i < tiles_.size(); ++i) {
    sameSlots = tiles_[i]->slot() == view.tiles[i].slot;
  }
  if (!sameSlots) RebuildSlots(view);
  if (!sameSlots || view.otherAdapters != othersShown_) RebuildOthers(view.otherAdapters);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    tiles_[i]->Show(view.tiles[i], i < view.presses.size() ? view.presses[i] : TilePresses{});
  }
  ShowHeading(view);
  PlaySounds(view);

  if (finishing_ && view.busy == 0) {
    // The units the operator waited for have ended: close as asked.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  } else if (finishing_) {
    closing_->setText(QStringLiteral("CLOSING once %1 unit%2 on the wire ha%3 finished")
                          .arg(view.busy)
                          .arg(view.busy == 1 ? QString() : QStringLiteral("s"))
                          .arg(view.busy == 1 ? QStringLiteral("s") : QStringLiteral("ve")));
  }
}

void StationWindow::RebuildSlots(const StationView& view) {
  // The other adapters' cells follow the slots': they are placed anew after them.
  for (OtherAdapterTile* tile : others_) delete tile;
  others_.clear();
  for (SlotTile* tile : tiles_) delete tile;
  tiles_.clear();
  const int columns = ColumnsFor(options_.columns, view.tiles.size());
  for (int column = 0; column < std::max(columns, grid_->columnCount()); ++column) {
    grid_->setColumnStretch(column, column < columns ? 1 : 0);
  }
  for (std::size_t i = 0; i < view.tiles.size(); ++i) {
    auto* tile = new SlotTile(view.tiles[i].slot, !heading_.probe, this);
    connect(tile, &SlotTile::startPressed, this, [this](int slot) { controls_.PressStart(slot); });
    connect(tile, &SlotTile::pausePressed, this, [this](int slot) { controls_.TogglePause(slot); });
    connect(tile, &SlotTile::retrySamePressed, this,
            [this](int slot) { controls_.RetrySame(slot); });
    connect(tile, &SlotTile::putAsidePressed, this, [this](int slot) { controls_.PutAside(slot); });
    const int index = static_cast<int>(i);
    grid_->addWidget(tile, index / columns, index % columns);
    tiles_.push_back(tile);
  }
}

void StationWindow::RebuildOthers(const std::vector<OtherAdapter>& others) {
  for (OtherAdapterTile* tile : others_) delete tile;
  others_.clear();
  // The grid's columns are the slots' alone, so that an adapter plugged in or pulled out never
  // moves a slot's tile.
  const int columns = ColumnsFor(options_.columns, tiles_.size());
  const int slots = static_cast<int>(tiles_.size());
  for (std::size_t i = 0; i < others.size(); ++i) {
    auto* tile = new OtherAdapterTile(others[i], this);
    const int index = slots + static_cast<int>(i);
    grid_->addWidget(tile, index / columns, index % columns);
    tile->show();
    others_.push_back(tile);
  }
  othersShown_ = others;
  // The rows of slots share the height; a row of muted tiles alone takes only what it needs.
  const int slotRows = (slots + columns - 1) / columns;
  for (int row = 0; row < grid_->rowCount(); ++row)
    grid_->setRowStretch(row, row < slotRows ? 1 : 0);
}

void StationWindow::ShowHeading(const StationView& view) {
  left_->setText(QStringLiteral("Identities left  ") + (view.identitiesLeft
                                                            ? QString::number(*view.identitiesLeft)
                                                            : QStringLiteral("\u2014")));
  passed_->setText(QStringLiteral("Pass  %1").arg(view.passed));
  failed_->setText(QStringLiteral("Fail  %1").arg(view.failed));
  inDoubt_->setText(QStringLiteral("In doubt  %1").arg(view.inDoubt));
  yield_->setText(QStringLiteral("First-pass yield  ") + YieldText(view.firstPassYield));
  rate_->setText(QStringLiteral("%1 units/h").arg(std::lround(view.unitsPerHour)));
  causes_->setText(CausesText(view.failuresByCause));
  poolAway_->setVisible(view.source == SourceStanding::kAway);
  poolEmpty_->setVisible(view.source == SourceStanding::kEmpty);
  alert_->setText(Utf8(view.alert));
  alert_->setVisible(!view.alert.empty());
  closing_->setVisible(finishing_);
}

void StationWindow::PlaySounds(const StationView& view) {
  const ResultNews::News news = resultNews_.Since(view.tiles);
  if (!heading_.sounds || !options_.play) return;
  if (news.pass) options_.play(TonePlayer::Sound::kPass);
  if (news.fail) options_.play(TonePlayer::Sound::kFail);
}

bool StationWindow::HasSlot(int slot) const {
  return std::any_of(tiles_.begin(), tiles_.end(),
                     [slot](const SlotTile* tile) { return tile->slot() == slot; });
}

void StationWindow::keyPressEvent(QKeyEvent* event) {
  // Without a probe the keyboard starts slots: a digit its slot, Space every slot.
  if (!heading_.probe && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (event->key() == Qt::Key_Space) {
      controls_.PressStartAll();
      return;
    }
    if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
      const int slot = event->key() - Qt::Key_0;
      if (HasSlot(slot)) controls_.PressStart(slot);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void StationWindow::showEvent(QShowEvent* event) {
  imageReadier_.reset();  // nothing is drawn into the image before the window is shown
  QWidget::showEvent(event);
}

void StationWindow::closeEvent(QCloseEvent* event) {
  const StationView view = controls_.View();
  if (view.busy == 0) {
    if (!finishing_) {
      finishing_ = true;
      Q_EMIT finishRequested();
    }
    event->accept();
    return;
  }
  event->ignore();
  if (finishing_) return;  // already closing once the units have ended
  const QString question =
      view.busy == 1 ? QStringLiteral("1 unit is on the wire. Close once it has finished?")
                     : QStringLiteral("%1 units are on the wire. Close once they have finished?")
                           .arg(view.busy);
  if (!options_.askToClose(this, question)) return;
  finishing_ = true;
  Q_EMIT finishRequested();
  Refresh();
}
