/*
 * Edits the one marker station that RunMarkerStation() returns by reference. ShowStation copies
 * the station into the controls, and Changed copies the controls back and saves at once, so there
 * is no separate step to accept. The flag showing_ keeps the first from setting off the second.
 * When the command line chose the port, the on/off box, device and speed are locked and left out
 * of the copying back, while the pulse and the codes can still be edited. TestClick works on a
 * copy of the station.
 */
#include "settings/MarkerSettingsGroup.h"

#include "base/Dialogs.h"
#include "run/MarkerPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>

namespace vemra {

MarkerSettingsGroup::MarkerSettingsGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Event markers"), parent)
{
    setObjectName(QStringLiteral("markerGroup"));
    enabled = new QCheckBox(QStringLiteral("Send event markers"), this);
    enabled->setObjectName(QStringLiteral("markersEnabled"));
    device = new QComboBox(this);
    device->setObjectName(QStringLiteral("markerDevice"));
    device->setEditable(true);
    device->setToolTip(QStringLiteral("The trigger interface, e.g. /dev/ttyUSB0 or /dev/ttyACM0"));
    // The list is filled once, when the group is built. The box is editable, so the path of a port
    // that is not listed can be typed.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        device->addItem(info.systemLocation());
    }
    baud = new QComboBox(this);
    baud->setObjectName(QStringLiteral("markerBaud"));
    for (int rate : MarkerBaudRates()) {
        baud->addItem(QString::number(rate), rate);
    }
    pulse = new QCheckBox(QStringLiteral("Write 0 after each code, after:"), this);
    pulse->setObjectName(QStringLiteral("markerPulse"));
    pulse_ms = new QSpinBox(this);
    pulse_ms->setObjectName(QStringLiteral("markerPulseMs"));
    pulse_ms->setRange(marker_pulse_min_ms, marker_pulse_max_ms);
    pulse_ms->setSuffix(QStringLiteral(" ms"));
    test = new QPushButton(QStringLiteral("Test markers"), this);
    test->setObjectName(QStringLiteral("markerTest"));
    // In a dialog an auto-default button can be pressed by Return, which would start a test while
    // someone is typing in a field.
    test->setAutoDefault(false);
    note = new QLabel(this);
    note->setObjectName(QStringLiteral("markerNote"));
    note->setWordWrap(true);

    code_event = new QComboBox(this);
    code_event->setObjectName(QStringLiteral("markerEvent"));
    // Entry i of this list belongs to codes[i] of the station, so the items must stay in the order
    // of MarkerEventAt.
    for (int i = 0; i < marker_event_count; ++i) {
        code_event->addItem(MarkerEventCaption(MarkerEventAt(i)));
    }
    code = new QSpinBox(this);
    code->setObjectName(QStringLiteral("markerCode"));
    // A code is a single byte, and 0 is left out because the pulse option writes it after each
    // code.
    code->setRange(1, 255);
    code->setToolTip(QStringLiteral("The byte written at this event, 1 to 255"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(enabled, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Port:"), this), 1, 0);
    layout->addWidget(device, 1, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Baud (8N1):"), this), 2, 0);
    layout->addWidget(baud, 2, 1, 1, 2);
    layout->addWidget(pulse, 3, 0, 1, 2);
    layout->addWidget(pulse_ms, 3, 2);
    layout->addWidget(new QLabel(QStringLiteral("Code of:"), this), 4, 0);
    layout->addWidget(code_event, 4, 1);
    layout->addWidget(code, 4, 2);
    layout->addWidget(test, 5, 0, 1, 3, Qt::AlignLeft);
    layout->addWidget(note, 6, 0, 1, 3);
    layout->setColumnStretch(1, 1);

    ShowStation();
    connect(enabled, &QCheckBox::toggled, this, &MarkerSettingsGroup::Changed);
    connect(device, &QComboBox::currentTextChanged, this, &MarkerSettingsGroup::Changed);
    connect(baud, &QComboBox::currentIndexChanged, this, &MarkerSettingsGroup::Changed);
    connect(pulse, &QCheckBox::toggled, this, &MarkerSettingsGroup::Changed);
    connect(pulse_ms, &QSpinBox::valueChanged, this, &MarkerSettingsGroup::Changed);
    connect(test, &QPushButton::clicked, this, &MarkerSettingsGroup::TestClick);
    // Choosing another event changes no setting: it reloads the controls so that the code box
    // shows that event's code. Connecting this to Changed would store the previous event's code
    // under the new one.
    connect(code_event, &QComboBox::currentIndexChanged, this, [this] { ShowStation(); });
    connect(code, &QSpinBox::valueChanged, this, &MarkerSettingsGroup::Changed);
}

void MarkerSettingsGroup::ShowStation()
{
    // Setting a control emits its change signal, and Changed would then write all controls into
    // the same station that is being read here, including those not yet loaded.
    showing_ = true;
    const MarkerStation& station = RunMarkerStation();
    enabled->setChecked(station.enabled);
    device->setCurrentText(station.device);
    // findData gives -1 for a speed that is not in the list; the first entry is shown then.
    baud->setCurrentIndex(std::max(0, baud->findData(station.baud)));
    pulse->setChecked(station.pulse);
    pulse_ms->setValue(station.pulse_ms);
    pulse_ms->setEnabled(station.pulse);
    code->setValue(station.codes[std::size_t(std::max(0, code_event->currentIndex()))]);
    // The command line's port is this run's alone.
    const bool from_command_line = MarkerPortFromCommandLine();
    for (QWidget* w : {static_cast<QWidget*>(enabled), static_cast<QWidget*>(device),
                       static_cast<QWidget*>(baud)}) {
        w->setEnabled(!from_command_line);
    }
    note->setText(from_command_line
                      ? QStringLiteral("This run writes its markers to the port given by --markers.")
                      : QString());
    note->setVisible(from_command_line);
    showing_ = false;
}

void MarkerSettingsGroup::Changed()
{
    // Stands before the showing_ test so that the interval box follows the pulse box during
    // loading too.
    pulse_ms->setEnabled(pulse->isChecked());
    if (showing_) {
        return;
    }
    MarkerStation& station = RunMarkerStation();
    // Keeps the three locked controls from overwriting the station's own port settings during a
    // run whose port came from the command line.
    if (!MarkerPortFromCommandLine()) {
        station.enabled = enabled->isChecked();
        station.device = device->currentText().trimmed();
        station.baud = baud->currentData().toInt();
    }
    station.pulse = pulse->isChecked();
    station.pulse_ms = pulse_ms->value();
    station.codes[std::size_t(std::max(0, code_event->currentIndex()))] = code->value();
    // Runs at every change, so typing a device path saves after each character.
    SaveRunMarkerStation();
}

void MarkerSettingsGroup::TestClick()
{
    // A copy, so the port and speed set for the test do not alter the station. The enabled box is
    // not looked at: a port can be tested while markers are off.
    MarkerStation station = RunMarkerStation();
    if (!MarkerPortFromCommandLine()) {
        station.device = device->currentText().trimmed();
        station.baud = baud->currentData().toInt();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    const QString result = TestMarkerCodes(station, test_gap_ms, &ok);
    // The wait cursor has to go before the message opens, or it would stay over the dialog until
    // that is closed.
    QApplication::restoreOverrideCursor();
    Dialogs::message(this, ok ? MessageIcon::Information : MessageIcon::Error, MessageButtons::Ok, result);
}

} // namespace vemra
