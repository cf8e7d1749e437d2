// The Survey view's map: the coverage map chosen, or a sentence where there is none.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace orvane::ui {

class MapPanel : public QWidget {
 public:
  explicit MapPanel(QWidget* parent);
  void SetImage(const QImage& image);
  void SetText(const QString& text);
  const QImage& Image() const { return image_; }
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  QString text_;
};

}  // namespace orvane::ui
