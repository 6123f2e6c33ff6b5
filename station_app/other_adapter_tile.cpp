/*
 * Builds the muted tile once, in the constructor: PresentOtherAdapter turns the adapter into texts
 * and colours, and NewLabel makes a label of each text. Nothing updates a tile afterwards;
 * StationWindow deletes and remakes these tiles when the adapters change.
 */
#include "station_app/other_adapter_tile.h"

#include <QLabel>
#include <QVBoxLayout>
#include <string>

#include "station/view/measures.h"
#include "station/view/other_adapter_look.h"
#include "station_app/slot_tile.h"

namespace {

QLabel* NewLabel(QWidget* parent, const char* name, const std::string& text, int pixels, bool bold,
                 const QColor& colour) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

OtherAdapterTile::OtherAdapterTile(const OtherAdapter& adapter, QWidget* parent)
    : QFrame(parent), adapter_(adapter) {
  const OtherAdapterLook look = PresentOtherAdapter(adapter);
  setObjectName(QStringLiteral("otherAdapter"));
  // Without this the Window colour set below would not be painted, and the parent would show
  // through.
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setLineWidth(kOtherBorder);
  setMinimumSize(200, 110);
  // Nothing on it is the operator's to press or to type into.
  setFocusPolicy(Qt::NoFocus);
  // Covers the child labels too: a click on them goes to the widget beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = this->palette();
  const QColor text = QColorOf(look.text);
  palette.setColor(QPalette::Window, QColorOf(look.background));
  // The plain box frame is drawn in this colour as well.
  palette.setColor(QPalette::WindowText, text);
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kTilePadX, kTilePadTop, kTilePadX, kTilePadTop);
  layout->addWidget(NewLabel(this, "portName", look.name, kOtherNamePixels, true, text));
  layout->addWidget(NewLabel(this, "notASlot", look.notASlot, kOtherNotePixels, false, text));
  QLabel* location = NewLabel(this, "usbLocation", look.usbLocation, kOtherNotePixels, false, text);
  // A hidden label takes no room in the layout, so an unknown location leaves no gap.
  location->setVisible(!look.usbLocation.empty());
  layout->addWidget(location);
  // Takes up the spare height, keeping the labels at the top beside taller tiles.
  layout->addStretch(1);
}
