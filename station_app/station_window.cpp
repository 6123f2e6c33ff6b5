#include "station_app/station_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "platform/qt/window_image.h"
#include "station/view/heading_look.h"
#include "station/view/measures.h"
#include "station/view/tile_grid.h"
#include "station_app/other_adapter_tile.h"
#include "station_app/slot_tile.h"

namespace {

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
QLabel* NewBanner(QWidget* parent, const char* name) {
  QLabel* banner = NewLabel(parent, name, kBannerPixels, true);
  banner->setWordWrap(true);
  banner->setAutoFillBackground(true);
  banner->setMargin(kBannerPadding);
  banner->hide();
  return banner;
}

void ShowBanner(QLabel* banner, const BannerLook& look) {
  banner->setText(Utf8(look.text));
  QPalette palette = banner->palette();
  palette.setColor(QPalette::Window, QColorOf(look.background));
  palette.setColor(QPalette::WindowText, QColorOf(look.textColour));
  banner->setPalette(palette);
  banner->setVisible(look.shown);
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
  setWindowTitle(Utf8(WindowTitle(heading_.fileName)));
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
      return QMessageBox::question(parent, Utf8(std::string(kProgramName)), question,
                                   QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No) == QMessageBox::Yes;
    };
  }

  QLabel* title = NewLabel(this, "fileName", kTitlePixels, true);
  title->setText(Utf8(heading_.fileName));
  QLabel* source = NewLabel(this, "source", kSourcePixels, false);
  source->setText(Utf8(heading_.source));
  left_ = NewLabel(this, "identitiesLeft", kFigurePixels, true);
  passed_ = NewLabel(this, "passed", kFigurePixels, true);
  failed_ = NewLabel(this, "failed", kFigurePixels, true);
  inDoubt_ = NewLabel(this, "inDoubt", kFigurePixels, true);
  yield_ = NewLabel(this, "yield", kFigurePixels, true);
  rate_ = NewLabel(this, "rate", kFigurePixels, true);
  causes_ = NewLabel(this, "causes", kCausesPixels, false);
  causes_->setWordWrap(true);
  poolAway_ = NewBanner(this, "poolAway");
  poolEmpty_ = NewBanner(this, "poolEmpty");
  alert_ = NewBanner(this, "alert");
  closing_ = NewBanner(this, "closing");

  auto* names = new QHBoxLayout;
  names->addWidget(title);
  names->addSpacing(24);
  names->addWidget(source);
  names->addStretch(1);
  names->addWidget(left_);
  auto* figures = new QHBoxLayout;
  for (QLabel* figure : {passed_, failed_, inDoubt_, yield_, rate_}) {
    figures->addWidget(figure);
    figures->addSpacing(kFigureSpacing);
  }
  figures->addStretch(1);
  grid_ = new QGridLayout;
  grid_->setObjectName(QStringLiteral("tiles"));
  grid_->setSpacing(kTileSpacing);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin);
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
  const qint64 gap = std::chrono::milliseconds(kRefreshGap).count();
  const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : gap;
  if (since >= gap) {
    Refresh();
  } else {
    frame_.start(static_cast<int>(gap - since));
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
  }
}

void StationWindow::RebuildSlots(const StationView& view) {
  // The other adapters' cells follow the slots': they are placed anew after them.
  for (OtherAdapterTile* tile : others_) delete tile;
  others_.clear();
  for (SlotTile* tile : tiles_) delete tile;
  tiles_.clear();
  const int columns = GridColumns(options_.columns, view.tiles.size());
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
    const GridCell cell = CellOf(i, columns);
    grid_->addWidget(tile, cell.row, cell.column);
    tiles_.push_back(tile);
  }
}

void StationWindow::RebuildOthers(const std::vector<OtherAdapter>& others) {
  for (OtherAdapterTile* tile : others_) delete tile;
  others_.clear();
  // The grid's columns are the slots' alone, so that an adapter plugged in or pulled out never
  // moves a slot's tile.
  const int columns = GridColumns(options_.columns, tiles_.size());
  for (std::size_t i = 0; i < others.size(); ++i) {
    auto* tile = new OtherAdapterTile(others[i], this);
    const GridCell cell = CellOf(tiles_.size() + i, columns);
    grid_->addWidget(tile, cell.row, cell.column);
    tile->show();
    others_.push_back(tile);
  }
  othersShown_ = others;
  // The rows of slots share the height; a row of muted tiles alone takes only what it needs.
  const int slotRows = SlotRows(tiles_.size(), columns);
  for (int row = 0; row < grid_->rowCount(); ++row)
    grid_->setRowStretch(row, row < slotRows ? 1 : 0);
}

void StationWindow::ShowHeading(const StationView& view) {
  const HeadingLook look = PresentHeading(view, finishing_);
  left_->setText(Utf8(look.identitiesLeft));
  passed_->setText(Utf8(look.passed));
  failed_->setText(Utf8(look.failed));
  inDoubt_->setText(Utf8(look.inDoubt));
  yield_->setText(Utf8(look.yield));
  rate_->setText(Utf8(look.rate));
  causes_->setText(Utf8(look.causes));
  ShowBanner(poolAway_, look.poolAway);
  ShowBanner(poolEmpty_, look.poolEmpty);
  ShowBanner(alert_, look.alert);
  ShowBanner(closing_, look.closing);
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
  if (!options_.askToClose(this, Utf8(CloseQuestion(view.busy)))) return;
  finishing_ = true;
  Q_EMIT finishRequested();
  Refresh();
}
