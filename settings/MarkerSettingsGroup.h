// The settings window's group "Event markers": this station's marker port
// (device, speed, on or off), the pulse option and the code of every event,
// kept in the user's configuration file as they change, and the button
// that tests the port.
#pragma once

#include "run/Markers.h"

#include <QGroupBox>


class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace vemra {

class MarkerSettingsGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit MarkerSettingsGroup(QWidget* parent = nullptr);

    QCheckBox* enabled = nullptr;   // "Send event markers"
    QComboBox* device = nullptr;    // editable: the ports found, or any path
    QComboBox* baud = nullptr;
    QCheckBox* pulse = nullptr;     // a 0 after each code
    QSpinBox* pulse_ms = nullptr;
    // The code of one event at a time: the event chosen, its code beside.
    QComboBox* code_event = nullptr;
    QSpinBox* code = nullptr;
    QPushButton* test = nullptr;    // "Test markers"
    QLabel* note = nullptr;         // the port of the command line, when it chose one

    // Shows RunMarkerStation().
    void ShowStation();
    // The gap between the codes of the test, ms.
    int test_gap_ms = 300;

private:
    void Changed();
    void TestClick();
    bool showing_ = false;
};

} // namespace vemra
