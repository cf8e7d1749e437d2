// The bookkeeping's view of the window's list widgets.
#pragma once

#include <QListWidget>
#include <QSignalBlocker>
#include <functional>

#include "ui/selection_book.h"

namespace orvane::ui {

class QtList : public virtual ListControl {
 public:
  explicit QtList(QListWidget* list) : list_(list) {}

  void Clear() override {
    QSignalBlocker quiet(list_);
    list_->clear();
  }
  int Add(const std::string& text) override {
    QSignalBlocker quiet(list_);
    list_->addItem(QString::fromStdString(text));
    return list_->count() - 1;
  }
  void Remove(int row) override {
    QSignalBlocker quiet(list_);
    delete list_->takeItem(row);
    // Nothing stays highlighted: the next click picks the row the user means.
    list_->setCurrentRow(-1);
    list_->clearSelection();
  }
  int Count() const override { return list_->count(); }
  std::string Text(int row) const override {
    QListWidgetItem* item = list_->item(row);
    return item ? item->text().toStdString() : std::string();
  }
  int Highlighted() const override {
    QListWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? list_->row(item) : -1;
  }

 protected:
  QListWidget* list_;
};

class QtCheckList : public QtList, public CheckListControl {
 public:
  explicit QtCheckList(QListWidget* list) : QtList(list) {}

  int Add(const std::string& text) override {
    QSignalBlocker quiet(list_);
    auto* item = new QListWidgetItem(QString::fromStdString(text), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return list_->count() - 1;
  }
  void SetTick(int row, bool on) override {
    QSignalBlocker quiet(list_);
    if (QListWidgetItem* item = list_->item(row))
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  bool Tick(int row) const override {
    QListWidgetItem* item = list_->item(row);
    return item && item->checkState() == Qt::Checked;
  }
  // The field travels with its item when the user drags the row elsewhere.
  void SetField(int row, int field) override {
    QSignalBlocker quiet(list_);
    if (QListWidgetItem* item = list_->item(row)) item->setData(kFieldRole, field);
  }
  int Field(int row) const override {
    QListWidgetItem* item = list_->item(row);
    bool ok = false;
    int field = item ? item->data(kFieldRole).toInt(&ok) : -1;
    return ok ? field : -1;
  }
  void ShowsFieldsOf(const std::string& typeName) override {
    if (onOwner) onOwner(QString::fromStdString(typeName));
  }
  static constexpr int kFieldRole = Qt::UserRole;
  // Told the type's name whenever the list starts showing another type's fields, or none.
  std::function<void(const QString&)> onOwner;
};

}  // namespace orvane::ui
