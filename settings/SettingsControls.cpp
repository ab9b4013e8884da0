/*
 * Wraps Qt's button group and spin box so that the settings window can work with item indexes and
 * with values that stay in range.
 */
#include "settings/SettingsControls.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vemra {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent)
    , items_(items)
    , group_(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        // The position in the list serves as the button's id, which is what itemIndex() and
        // itemChosen report.
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    // A change of choice toggles two buttons, the old one off and the new one on; only the second
    // is passed on.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            Q_EMIT itemChosen(id);
        }
    });
}

int RadioGroup::itemIndex() const
{
    return group_->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // An index without a button is ignored, and the current choice stays.
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
    }
}

QString RadioGroup::itemText() const
{
    const int index = itemIndex();
    return index >= 0 && index < items_.size() ? items_.at(index) : QString();
}

QRadioButton* RadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton*>(group_->button(index));
}

UpDown::UpDown(int min, int max, int step, int value, QWidget* parent)
    : QSpinBox(parent)
{
    // The range must come before the value: a spin box starts with 0..99 and would cut 3000 down
    // to 99.
    setRange(min, max);
    setSingleStep(step);
    setValue(value);
    setGroupSeparatorShown(false);
    setAlignment(Qt::AlignRight);
    lineEdit()->setReadOnly(true);
}

} // namespace vemra
