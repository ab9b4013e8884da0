// The settings window's group for the station's display geometry: the
// visible width and height of the screen the task window opens on and the
// viewing distance, in millimetres, each checked in its field and kept for
// the screen as soon as it is accepted, and a check on the screen itself:
// a 100 mm line across, one down and a bank card's outline, drawn at the
// entered size, to hold a ruler or a card against.
#pragma once

#include "scoring/VisualAngle.h"
#include "settings/StationGeometry.h"

#include <QGroupBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScreen;

namespace vemra {

// The full-screen picture of the size check; a click or a key closes it.
class SizeCheckView : public QWidget {
    Q_OBJECT
public:
    SizeCheckView(QScreen* screen, double width_mm, double height_mm);
    // The pixels per millimetre it draws with, across and down.
    double pixelsPerMmX() const { return per_mm_x_; }
    double pixelsPerMmY() const { return per_mm_y_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double per_mm_x_ = 0.0;
    double per_mm_y_ = 0.0;
};

class DisplayGeometryGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayGeometryGroup(QWidget* parent = nullptr);

    // Shows the geometry kept for this screen.
    void ShowScreen(QScreen* screen);
    // The geometry as the fields show it.
    DisplayGeometry Geometry() const { return geometry_; }

    QLineEdit* width_mm = nullptr;
    QLineEdit* height_mm = nullptr;
    QLineEdit* viewing_distance_mm = nullptr;
    QLabel* size_note = nullptr;  // where the size comes from, or that it is needed
    QLabel* problem = nullptr;    // why a value was refused
    QPushButton* check = nullptr;
    QPointer<SizeCheckView> check_view;

public Q_SLOTS:
    void widthEdited();
    void heightEdited();
    void distanceEdited();
    void checkClick();

private:
    // Reads a field; false, with the field restored and the message shown,
    // when its text is no number in range. An empty field is 0.
    bool ReadField(QLineEdit* field, double previous, bool distance, double* value);
    void SizeEdited();
    void ShowProblem(const QString& message);
    void ShowValues();
    void Keep();

    QPointer<QScreen> screen_;
    ScreenIdentity identity_;
    DisplayGeometry geometry_;
    bool size_confirmed_ = false;
};

// The number as a field shows it: whole millimetres without decimals.
QString MillimetreText(double value);
// A field's text as millimetres, with the system's decimal separator or a
// point; empty text is 0, anything else not a number is nullopt.
std::optional<double> ParseMillimetres(const QString& text);

} // namespace vemra
