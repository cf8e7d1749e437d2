#include "ui/map_panel.h"

#include <QPainter>

namespace orvane::ui {

MapPanel::MapPanel(QWidget* parent) : QWidget(parent) {
  setMinimumSize(240, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void MapPanel::SetImage(const QImage& image) {
  image_ = image;
  text_.clear();
  update();
}

void MapPanel::SetText(const QString& text) {
  image_ = QImage();
  text_ = text;
  update();
}

void MapPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  if (image_.isNull()) {
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text_);
    return;
  }
  const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect at(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(at, image_);
}

}  // namespace orvane::ui
