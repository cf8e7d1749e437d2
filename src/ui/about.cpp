/*
 * Draws the program's icon at run time and lays out the fixed-size About window that carries it.
 * The constructor builds every widget once, with Qt's parent links owning them. ShowInFront then
 * shows, centres and raises that same window, and OK closes it. Closing only hides it, since
 * nothing here sets WA_DeleteOnClose, so it can be shown again.
 */
#include "ui/about.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace orvane::ui {

QIcon ProgramIcon() {
  QIcon icon;
  // 33 is the size the About window asks for, so its picture is drawn for that size rather than
  // scaled from another.
  for (int size : {16, 32, 33, 48, 64}) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined; clearing them keeps the corners outside the rounded
    // square transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A receiver mast sending three arcs over a green field.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 120, 60));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.15, s * 0.15);
    // The stroke grows with the icon: about 1.1 pixels at size 16 and 4.6 at 64.
    QPen pen(Qt::white, qMax<qreal>(1.0, s / 14));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF base(s * 0.3, s * 0.72);
    p.drawLine(base, QPointF(base.x(), s * 0.92));
    for (int arc = 1; arc <= 3; ++arc) {
      qreal r = s * 0.17 * arc;
      // Angles are in sixteenths of a degree, anticlockwise from three o'clock, so each arc is the
      // upper right quarter of a circle around the mast's top. At size 64 the radii are about
      // 10.9, 21.8 and 32.6.
      p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    }
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

TdlgAbout::TdlgAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("dlgAbout"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(369, 170);
  QPalette silver = palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(silver);
  setAutoFillBackground(true);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  auto* icon = new QLabel(panel);
  icon->setPixmap(ProgramIcon().pixmap(33, 33));
  icon->setFixedSize(33, 33);
  icon->setScaledContents(true);

  auto boldLabel = [panel](const QString& text, qreal scale) {
    auto* label = new QLabel(text, panel);
    QFont font = label->font();
    font.setBold(true);
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
  };
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(boldLabel(QStringLiteral("Orvane (WLAN VERSION)"), 1.3));
  texts->addWidget(boldLabel(QStringLiteral("Version " ORVANE_VERSION), 1.0));
  texts->addSpacing(4);
  texts->addWidget(boldLabel(QStringLiteral("QTX Survey Instruments"), 1.0));
  texts->addWidget(boldLabel(QStringLiteral("WLAN survey log conversion"), 1.0));
  texts->addWidget(boldLabel(QStringLiteral("Support: your QTX dealer"), 1.0));
  texts->addStretch();

  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->addWidget(icon, 0, Qt::AlignTop);
  panelLayout->addSpacing(8);
  panelLayout->addLayout(texts, 1);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &TdlgAbout::OKBtnClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(panel, 1);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void TdlgAbout::ShowInFront() {
  // Only a hidden window is centred; an open one stays where the user moved it.
  if (!isVisible()) {
    // Centred on the screen, as it was first laid out.
    if (QScreen* screen = this->screen()) {
      QRect area = screen->availableGeometry();
      // move() places the top left corner, hence the subtraction: a 1920 by 1040 area at (0, 0)
      // puts it at (775, 435).
      move(area.center() - rect().center());
    }
    show();
  }
  raise();
  activateWindow();
}

void TdlgAbout::OKBtnClick() {
  close();
}

}  // namespace orvane::ui
