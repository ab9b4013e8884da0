#include "settings/MarkerSettingsGroup.h"

#include "base/Dialogs.h"
#include "run/MarkerPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vemra {

MarkerSettingsGroup::MarkerSettingsGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Event markers"), parent)
{
    setObjectName(QStringLiteral("markerGroup"));
    enabled = new QCheckBox(QStringLiteral("Send event markers to the serial port"), this);
    enabled->setObjectName(QStringLiteral("markersEnabled"));
    device = new QComboBox(this);
    device->setObjectName(QStringLiteral("markerDevice"));
    device->setEditable(true);
    device->setToolTip(QStringLiteral("The trigger interface, e.g. /dev/ttyUSB0 or /dev/ttyACM0"));
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        device->addItem(info.systemLocation());
    }
    baud = new QComboBox(this);
    baud->setObjectName(QStringLiteral("markerBaud"));
    for (int rate : MarkerBaudRates()) {
        baud->addItem(QString::number(rate), rate);
    }
    pulse = new QCheckBox(QStringLiteral("Write 0 after each code, after"), this);
    pulse->setObjectName(QStringLiteral("markerPulse"));
    pulse_ms = new QSpinBox(this);
    pulse_ms->setObjectName(QStringLiteral("markerPulseMs"));
    pulse_ms->setRange(marker_pulse_min_ms, marker_pulse_max_ms);
    pulse_ms->setSuffix(QStringLiteral(" ms"));
    test = new QPushButton(QStringLiteral("Test markers"), this);
    test->setObjectName(QStringLiteral("markerTest"));
    test->setAutoDefault(false);
    note = new QLabel(this);
    note->setObjectName(QStringLiteral("markerNote"));
    note->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(enabled);
    auto* port = new QHBoxLayout;
    port->addWidget(new QLabel(QStringLiteral("Port:"), this));
    port->addWidget(device, 1);
    port->addWidget(new QLabel(QStringLiteral("Baud (8N1):"), this));
    port->addWidget(baud);
    layout->addLayout(port);
    auto* pulse_row = new QHBoxLayout;
    pulse_row->addWidget(pulse);
    pulse_row->addWidget(pulse_ms);
    pulse_row->addStretch(1);
    pulse_row->addWidget(test);
    layout->addLayout(pulse_row);
    auto* grid = new QGridLayout;
    constexpr int columns = 3;
    for (int i = 0; i < marker_event_count; ++i) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QStringLiteral("markerCode_") + MarkerEventName(MarkerEventAt(i)));
        box->setRange(1, 255);
        auto* caption = new QLabel(MarkerEventCaption(MarkerEventAt(i)) + QLatin1Char(':'), this);
        caption->setBuddy(box);
        grid->addWidget(caption, i / columns, 2 * (i % columns));
        grid->addWidget(box, i / columns, 2 * (i % columns) + 1);
        codes[std::size_t(i)] = box;
        connect(box, &QSpinBox::valueChanged, this, &MarkerSettingsGroup::Changed);
    }
    layout->addLayout(grid);
    layout->addWidget(note);

    ShowStation();
    connect(enabled, &QCheckBox::toggled, this, &MarkerSettingsGroup::Changed);
    connect(device, &QComboBox::currentTextChanged, this, &MarkerSettingsGroup::Changed);
    connect(baud, &QComboBox::currentIndexChanged, this, &MarkerSettingsGroup::Changed);
    connect(pulse, &QCheckBox::toggled, this, &MarkerSettingsGroup::Changed);
    connect(pulse_ms, &QSpinBox::valueChanged, this, &MarkerSettingsGroup::Changed);
    connect(test, &QPushButton::clicked, this, &MarkerSettingsGroup::TestClick);
}

void MarkerSettingsGroup::ShowStation()
{
    showing_ = true;
    const MarkerStation& station = RunMarkerStation();
    enabled->setChecked(station.enabled);
    device->setCurrentText(station.device);
    baud->setCurrentIndex(std::max(0, baud->findData(station.baud)));
    pulse->setChecked(station.pulse);
    pulse_ms->setValue(station.pulse_ms);
    pulse_ms->setEnabled(station.pulse);
    for (int i = 0; i < marker_event_count; ++i) {
        codes[std::size_t(i)]->setValue(station.codes[std::size_t(i)]);
    }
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
    pulse_ms->setEnabled(pulse->isChecked());
    if (showing_) {
        return;
    }
    MarkerStation& station = RunMarkerStation();
    if (!MarkerPortFromCommandLine()) {
        station.enabled = enabled->isChecked();
        station.device = device->currentText().trimmed();
        station.baud = baud->currentData().toInt();
    }
    station.pulse = pulse->isChecked();
    station.pulse_ms = pulse_ms->value();
    for (int i = 0; i < marker_event_count; ++i) {
        station.codes[std::size_t(i)] = codes[std::size_t(i)]->value();
    }
    SaveRunMarkerStation();
}

void MarkerSettingsGroup::TestClick()
{
    MarkerStation station = RunMarkerStation();
    if (!MarkerPortFromCommandLine()) {
        station.device = device->currentText().trimmed();
        station.baud = baud->currentData().toInt();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    const QString result = TestMarkerCodes(station, test_gap_ms, &ok);
    QApplication::restoreOverrideCursor();
    Dialogs::message(this, ok ? MessageIcon::Information : MessageIcon::Error, MessageButtons::Ok, result);
}

} // namespace vemra
