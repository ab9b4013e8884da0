// Two small controls of the settings window: a radio group that knows its
// item index and item texts, and an up-down control whose number box shows
// the value but cannot be typed into.
#pragma once

#include <QGroupBox>
#include <QSpinBox>
#include <QStringList>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

namespace vemra {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    // -1 while no item is chosen.
    int itemIndex() const;
    // Chooses an item as a click would, with the same notification.
    void setItemIndex(int index);
    // The text of the chosen item, empty while none is chosen.
    QString itemText() const;
    const QStringList& items() const { return items_; }
    QRadioButton* button(int index) const;

Q_SIGNALS:
    // Each time another item becomes the chosen one.
    void itemChosen(int index);

private:
    QStringList items_;
    QButtonGroup* group_ = nullptr;
};

// The value can only be changed with the arrows (mouse, arrow keys, wheel),
// so it always lies inside the current range.
class UpDown : public QSpinBox {
    Q_OBJECT
public:
    UpDown(int min, int max, int step, int value, QWidget* parent = nullptr);

    // The number box beside the arrows, read-only.
    QLineEdit* edit() const { return lineEdit(); }
};

} // namespace vemra
