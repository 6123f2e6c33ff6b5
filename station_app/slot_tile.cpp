#include "station_app/slot_tile.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "station/view/measures.h"
#include "station/view/tile_look.h"

namespace {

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

void ShowButton(QPushButton* button, const ButtonLook& look) {
  button->setText(Text(look.caption));
  button->setEnabled(look.enabled);
  button->setVisible(look.shown);
}

}  // namespace

QColor QColorOf(TileColour colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

SlotTile::SlotTile(int slot, bool startButton, QWidget* parent)
    : QFrame(parent), slot_(slot), startButton_(startButton) {
  setObjectName(QStringLiteral("tile%1").arg(slot));
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setLineWidth(kTileBorder);
  setMinimumSize(340, 280);
  // Every tile takes its share of the row whatever it shows, so that no tile moves sideways or
  // changes width when a neighbour's text does; its height is what it shows at least.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  number_ = new QLabel(this);
  number_->setObjectName(QStringLiteral("number"));
  number_->setFont(FontOf(kWordPixels, true));
  number_->setMinimumWidth(kNumberWidth);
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

  start_ = AddButton("start");
  pause_ = AddButton("pause");
  retrySame_ = AddButton("retrySame");
  putAside_ = AddButton("putAside");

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
  layout->setContentsMargins(kTilePadX, kTilePadTop, kTilePadX, kTilePadBottom);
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

QPushButton* SlotTile::AddButton(const char* name) {
  auto* button = new QPushButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setFont(FontOf(kButtonPixels, true));
  // Large enough to hit with a gloved finger on a touch screen.
  button->setMinimumSize(120, kButtonHeight);
  // The keys belong to the window (Space starts every slot), never to a focused button.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void SlotTile::Show(const Tile& tile, const TilePresses& presses) {
  const TileLook look = PresentTile(tile, presses, startButton_);
  const QColor background = QColorOf(look.background);
  const QColor text = QColorOf(look.text);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  setPalette(palette);
  for (QLabel* label : {number_, word_, details_, advice_}) {
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    label->setPalette(labelPalette);
  }

  number_->setText(Text(look.number));
  word_->setText(Text(look.word));
  details_->setText(Text(look.details));
  details_->setVisible(!look.details.empty());
  advice_->setText(Text(look.advice));
  advice_->setVisible(!look.advice.empty());
  ShowButton(start_, look.start);
  ShowButton(pause_, look.pause);
  ShowButton(retrySame_, look.retrySame);
  ShowButton(putAside_, look.putAside);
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
