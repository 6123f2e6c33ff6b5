/*
 * Builds a fixed picture of one adapter in the constructor: colours and frame first, then a column
 * of labels from one helper. Nothing updates a tile afterwards; StationWindow deletes the tiles
 * and makes new ones when the adapters differ. The labels are children of the tile and go with it.
 */
#include "station_app/other_adapter_tile.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Smaller than a slot's type: the operator's eye goes to the slots.
constexpr int kNamePixels = 26;
constexpr int kNotePixels = 18;

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, int pixels, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, OtherAdapterTile::TextColour());
  label->setPalette(palette);
  return label;
}

}  // namespace

QColor OtherAdapterTile::Background() {
  return QColor(0xE6, 0xE6, 0xE6);
}

QColor OtherAdapterTile::TextColour() {
  return QColor(0x5A, 0x5A, 0x5A);
}

OtherAdapterTile::OtherAdapterTile(const OtherAdapter& adapter, QWidget* parent)
    : QFrame(parent), adapter_(adapter) {
  setObjectName(QStringLiteral("otherAdapter"));
  // Without this the Window colour set below would not be painted and the parent would show
  // through.
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  setMinimumSize(200, 110);
  // Nothing on it is the operator's to press or to type into.
  setFocusPolicy(Qt::NoFocus);
  // Mouse events over the tile and its labels go to the widget beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Background());
  palette.setColor(QPalette::WindowText, TextColour());
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->addWidget(
      NewLabel(this, "portName", QString::fromStdString(adapter.name), kNamePixels, true));
  layout->addWidget(
      NewLabel(this, "notASlot", QStringLiteral("not a slot of this station"), kNotePixels, false));
  QLabel* location = NewLabel(this, "usbLocation",
                              QStringLiteral("usb:") + QString::fromStdString(adapter.usbLocation),
                              kNotePixels, false);
  // An empty location would leave a bare "usb:"; hidden explicitly, the label stays hidden when
  // the tile is shown and takes no room.
  location->setVisible(!adapter.usbLocation.empty());
  layout->addWidget(location);
  // Takes the spare height, so the labels stay at the top beside a taller slot tile (minimum 280
  // against 110 here).
  layout->addStretch(1);
}
