#include "station_app/slot_tile.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

// Pixel sizes for a tile read from two metres away.
constexpr int kWordPixels = 46;
constexpr int kDetailsPixels = 28;
constexpr int kAdvicePixels = 22;
constexpr int kButtonPixels = 22;
// The smallest type a text is shrunk to when it does not fit its tile at its own size.
constexpr int kLeastPixels = 12;
// What a button needs beside its text: its frame and padding.
constexpr int kButtonPadding = 24;

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QFont FontOf(int pixels, bool bold) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The type of `pixels` or, where `texts` side by side would be wider than `width` at that size,
// smaller until they fit: a tile's text is shown smaller rather than cut.
QFont FittedFont(const QStringList& texts, int pixels, bool bold, int width) {
  QFont font = FontOf(pixels, bold);
  const QFontMetrics metrics(font);
  int needed = 0;
  for (const QString& text : texts) needed += metrics.horizontalAdvance(text);
  if (needed > width && needed > 0) {
    font.setPixelSize(std::max(kLeastPixels, pixels * std::max(width, 0) / needed));
  }
  return font;
}

// The relative luminance of a colour, as the contrast of two colours is measured.
double Luminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

// What the operator needs to know of the unit on the slot, in large type, one item a line.
QString DetailsOf(const Tile& tile) {
  QStringList lines;
  switch (tile.state) {
    case TileState::kWorking:
      lines << QStringLiteral("step %1 of %2").arg(tile.step).arg(tile.steps);
      break;
    case TileState::kPass:
      if (tile.values.name) lines << QStringLiteral("Name  ") + Text(*tile.values.name);
      if (tile.values.mac) lines << QStringLiteral("MAC  ") + Text(*tile.values.mac);
      if (tile.values.minor) lines << QStringLiteral("Minor  ") + Text(*tile.values.minor);
      break;
    case TileState::kFail:
    case TileState::kInDoubt:
      lines << Text(tile.cause);
      break;
    case TileState::kLost:
      if (tile.heldInDoubt) lines << Text(tile.cause);
      break;
    default:
      break;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

QColor QColorOf(TileColour colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

QColor TextColourOn(const QColor& background) {
  const double luminance = Luminance(background);
  // The contrast ratio of black on it against that of white on it.
  const double onBlack = (luminance + 0.05) / 0.05;
  const double onWhite = 1.05 / (luminance + 0.05);
  return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

SlotTile::SlotTile(int slot, bool startButton, QWidget* parent) : QFrame(parent), slot_(slot) {
  setObjectName(QStringLiteral("tile%1").arg(slot));
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  setMinimumSize(340, 280);
  // Every tile takes its share of the row whatever it shows, so that no tile moves sideways or
  // changes width when a neighbour's text does; its height is what it shows at least.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  number_ = new QLabel(QString::number(slot), this);
  number_->setObjectName(QStringLiteral("number"));
  number_->setFont(FontOf(kWordPixels, true));
  number_->setMinimumWidth(70);
  word_ = new QLabel(this);
  word_->setObjectName(QStringLiteral("word"));
  word_->setFont(FontOf(kWordPixels, true));
  details_ = new QLabel(this);
  details_->setObjectName(QStringLiteral("details"));
  details_->setFont(FontOf(kDetailsPixels, true));
  details_->setWordWrap(true);
  details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  advice_ = new QLabel(this);
  advice_->setObjectName(QStringLiteral("advice"));
  advice_->setFont(FontOf(kAdvicePixels, false));
  advice_->setWordWrap(true);
  advice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  start_ = AddButton(QStringLiteral("Start"), "start");
  start_->setVisible(startButton);
  pause_ = AddButton(QStringLiteral("Pause"), "pause");
  retrySame_ = AddButton(QStringLiteral("Retry same identity"), "retrySame");
  putAside_ = AddButton(QStringLiteral("Put aside"), "putAside");

  auto* top = new QHBoxLayout;
  top->addWidget(number_);
  top->addWidget(word_, 1);
  auto* doubt = new QHBoxLayout;
  doubt->addWidget(retrySame_);
  doubt->addWidget(putAside_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addStretch(1);
  buttons->addWidget(pause_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 12);
  layout->addLayout(top);
  layout->addWidget(details_);
  layout->addWidget(advice_);
  layout->addStretch(1);
  layout->addLayout(doubt);
  layout->addLayout(buttons);

  connect(start_, &QPushButton::clicked, this, [this] { Q_EMIT startPressed(slot_); });
  connect(pause_, &QPushButton::clicked, this, [this] { Q_EMIT pausePressed(slot_); });
  connect(retrySame_, &QPushButton::clicked, this, [this] { Q_EMIT retrySamePressed(slot_); });
  connect(putAside_, &QPushButton::clicked, this, [this] { Q_EMIT putAsidePressed(slot_); });
  Show(Tile{slot, TileState::kEmpty, 0, 0, {}, {}}, {});
}

QPushButton* SlotTile::AddButton(const QString& text, const char* name) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::fromLatin1(name));
  button->setFont(FontOf(kButtonPixels, true));
  // Large enough to hit with a gloved finger on a touch screen.
  button->setMinimumSize(120, 60);
  // The keys belong to the window (Space starts every slot), never to a focused button.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void SlotTile::Show(const Tile& tile, const TilePresses& presses) {
  const QColor background = QColorOf(ColourOf(tile.state));
  const QColor text = TextColourOn(background);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  setPalette(palette);
  for (QLabel* label : {number_, word_, details_, advice_}) {
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    label->setPalette(labelPalette);
  }

  word_->setText(Text(SymbolOf(tile.state)) + QLatin1Char(' ') + Text(WordOf(tile.state)));
  const QString details = DetailsOf(tile);
  details_->setText(details);
  details_->setVisible(!details.isEmpty());
  const QString advice = Text(AdviceOf(tile));
  advice_->setText(advice);
  advice_->setVisible(!advice.isEmpty());

  start_->setEnabled(presses.mayStart);
  pause_->setEnabled(presses.mayPause);
  pause_->setText(tile.state == TileState::kPaused ? QStringLiteral("Resume")
                                                   : QStringLiteral("Pause"));
  const bool inDoubt = tile.state == TileState::kInDoubt;
  retrySame_->setVisible(inDoubt);
  putAside_->setVisible(inDoubt);
  // A tile not yet laid out has a width it will never be shown at: its resize event, on its way,
  // fits the texts to the width it gets.
  if (!testAttribute(Qt::WA_PendingResizeEvent)) FitTexts();
}

void SlotTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FitTexts();
}

void SlotTile::FitTexts() {
  const QMargins margins = layout()->contentsMargins();
  const int inner = width() - margins.left() - margins.right() - 2 * frameWidth();
  const int spacing = std::max(layout()->spacing(), 0);
  word_->setFont(
      FittedFont({word_->text()}, kWordPixels, true, inner - number_->minimumWidth() - spacing));
  const QFont doubt = FittedFont({retrySame_->text(), putAside_->text()}, kButtonPixels, true,
                                 inner - spacing - 2 * kButtonPadding);
  retrySame_->setFont(doubt);
  putAside_->setFont(doubt);
}
