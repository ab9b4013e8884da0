/*
 * Shows one screen's size and viewing distance for editing, and keeps each accepted value straight
 * away. ShowScreen loads the geometry of a screen, and an edit then runs from the field's slot
 * through ReadField, which parses and range-checks the text, to Keep, which saves and redraws.
 * Size edits pass through SizeEdited on the way, where they are compared with what the display
 * reports and given their source. geometry_ is the shared state: the fields are refilled from it,
 * so a refused text never reaches it. SizeCheckView is a separate full-screen window that draws
 * lengths at the size held in geometry_.
 */
#include "settings/DisplayGeometryGroup.h"

#include "base/Dialogs.h"
#include "base/Locale.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace vemra {

namespace {

// The common bank card format in millimetres. The text painted in SizeCheckView repeats these two
// numbers, so they have to change together.
constexpr double kCardWidthMm = 85.60;
constexpr double kCardHeightMm = 53.98;

const QString kNeedsValue = QStringLiteral("No size from the display: enter it.");

// A field without a value says so, and is tinted; its size stays.
void MarkNeeded(QLineEdit* field, bool needed)
{
    // Starts from the style's standard palette, not the field's own, so that a tint set earlier
    // disappears once a value is there.
    QPalette palette = field->style() ? field->style()->standardPalette() : field->palette();
    if (needed) {
        palette.setColor(QPalette::Base, QColor(255, 240, 176));
    }
    field->setPalette(palette);
    field->setPlaceholderText(needed ? QStringLiteral("needed") : QString());
}

} // namespace

QString MillimetreText(double value)
{
    if (!(value > 0.0)) {
        return {};
    }
    QString text = QString::number(value, 'f', 1);
    // Must come before the point is replaced by the system's separator, as it looks for a literal
    // ".0".
    if (text.endsWith(QLatin1String(".0"))) {
        text.chop(2);
    }
    return text.replace(QLatin1Char('.'), DecimalSeparator());
}

// Only the form of the text is judged here. A negative number is returned as it is, and ReadField
// applies the range.
std::optional<double> ParseMillimetres(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) {
        return 0.0;
    }
    t.replace(DecimalSeparator(), QStringLiteral("."));
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Both sizes must be above zero because they are divisors; checkClick makes sure of that. Without
// a screen the two scales stay 0 and the lines shrink to points.
SizeCheckView::SizeCheckView(QScreen* screen, double width_mm, double height_mm)
{
    // The window has no parent to delete it, so closing it does. The owner's QPointer then becomes
    // null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Screen size check"));
    if (screen) {
        setScreen(screen);
        // Places the window on the chosen screen before showFullScreen, so that it fills that
        // screen and not another.
        setGeometry(screen->geometry());
        const QSize pixels = screen->geometry().size();
        // Device-independent pixels, as the painter draws.
        per_mm_x_ = pixels.width() / width_mm;
        // Each axis has its own scale, so a wrong width shows in the horizontal line alone. A
        // screen 1920 pixels and 480 mm wide gives 4 pixels per mm: the 100 mm line is 400 pixels
        // long and the card 342.4 wide.
        per_mm_y_ = pixels.height() / height_mm;
    }
    setCursor(Qt::ArrowCursor);
}

void SizeCheckView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QPen pen(Qt::black);
    pen.setWidth(2);
    painter.setPen(pen);
    const QPointF centre = QRectF(rect()).center();
    const double across = 100.0 * per_mm_x_;
    const double down = 100.0 * per_mm_y_;
    // 100 mm across above the centre, 100 mm down left of it, each with
    // end marks, and the card's outline right of the centre.
    const double y = centre.y() - down / 2.0 - 40.0;
    painter.drawLine(QPointF(centre.x() - across / 2.0, y), QPointF(centre.x() + across / 2.0, y));
    painter.drawLine(QPointF(centre.x() - across / 2.0, y - 10.0), QPointF(centre.x() - across / 2.0, y + 10.0));
    painter.drawLine(QPointF(centre.x() + across / 2.0, y - 10.0), QPointF(centre.x() + across / 2.0, y + 10.0));
    const double x = centre.x() - across / 2.0 - 40.0;
    painter.drawLine(QPointF(x, centre.y() - down / 2.0), QPointF(x, centre.y() + down / 2.0));
    painter.drawLine(QPointF(x - 10.0, centre.y() - down / 2.0), QPointF(x + 10.0, centre.y() - down / 2.0));
    painter.drawLine(QPointF(x - 10.0, centre.y() + down / 2.0), QPointF(x + 10.0, centre.y() + down / 2.0));
    // The box's top left corner lies 40 pixels below the left end of the horizontal line.
    painter.drawRect(QRectF(centre.x() - across / 2.0, centre.y() - down / 2.0, kCardWidthMm * per_mm_x_,
                            kCardHeightMm * per_mm_y_));
    painter.drawText(QRectF(0, rect().bottom() - 80, width(), 60), Qt::AlignCenter,
                     QStringLiteral("The lines are 100 mm long and the box is a bank card (85.60 × 53.98 mm).\n"
                                    "If they measure otherwise, correct the screen's size. Click or press a key to close."));
}

void SizeCheckView::mouseReleaseEvent(QMouseEvent*)
{
    close();
}

void SizeCheckView::keyPressEvent(QKeyEvent*)
{
    close();
}

DisplayGeometryGroup::DisplayGeometryGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Display geometry (this station)"), parent)
{
    setObjectName(QStringLiteral("display_geometry"));
    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(4);
    // Puts an edit and its label in two neighbouring grid columns, so a field given column 0 fills
    // 0 and 1, and the next in the row starts at 2.
    auto field = [&](int row, int column, const QString& label, const QString& name, const QString& hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setToolTip(hint);
        edit->setFixedWidth(70);
        grid->addWidget(edit, row, column);
        grid->addWidget(new QLabel(label, this), row, column + 1);
        return edit;
    };
    width_mm = field(0, 0, QStringLiteral("Width (mm)"), QStringLiteral("width_mm"),
                     QStringLiteral("The visible width of the screen the task window opens on, in millimetres"));
    height_mm = field(0, 2, QStringLiteral("Height (mm)"), QStringLiteral("height_mm"),
                      QStringLiteral("The visible height of the screen the task window opens on, in millimetres"));
    viewing_distance_mm = field(1, 0, QStringLiteral("Viewing distance (mm)"), QStringLiteral("viewing_distance_mm"),
                                QStringLiteral("From the person's eye to the fixation cross in the screen's "
                                               "centre, in millimetres. Allowed range: 250..3000"));
    check = new QPushButton(QStringLiteral("Check size"), this);
    check->setObjectName(QStringLiteral("check_size"));
    check->setToolTip(QStringLiteral("Draws 100 mm lines and a bank card's outline at the entered size, "
                                     "to hold a ruler or a card against"));
    grid->addWidget(check, 1, 2, 1, 2, Qt::AlignLeft);
    // The note and a refused value's message share one line.
    size_note = new QLabel(this);
    problem = new QLabel(this);
    QPalette red = problem->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    problem->setPalette(red);
    problem->hide();
    // Long texts are cut rather than widening the window.
    for (QLabel* label : {size_note, problem}) {
        // With the Ignored policy the label's text width no longer counts in the layout.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(1);
    }
    grid->addWidget(size_note, 2, 0, 1, 4);
    grid->addWidget(problem, 2, 0, 1, 4);
    connect(width_mm, &QLineEdit::editingFinished, this, &DisplayGeometryGroup::widthEdited);
    connect(height_mm, &QLineEdit::editingFinished, this, &DisplayGeometryGroup::heightEdited);
    connect(viewing_distance_mm, &QLineEdit::editingFinished, this, &DisplayGeometryGroup::distanceEdited);
    connect(check, &QPushButton::clicked, this, &DisplayGeometryGroup::checkClick);
}

// Shows either the message or the size note, never both, since they lie in the same grid cell. An
// empty message brings the note back.
void DisplayGeometryGroup::ShowProblem(const QString& message)
{
    problem->setText(message);
    problem->setVisible(!message.isEmpty());
    size_note->setVisible(message.isEmpty());
}

void DisplayGeometryGroup::ShowScreen(QScreen* screen)
{
    // Without a screen the primary one is used, so the identity and geometry below belong to the
    // same screen that Keep saves for.
    screen_ = screen ? screen : QGuiApplication::primaryScreen();
    identity_ = IdentifyScreen(screen_);
    geometry_ = StationGeometryOf(screen_);
    // A Yes to the size question holds for one screen only; showing a screen again allows the
    // question again.
    size_confirmed_ = false;
    ShowProblem(QString());
    ShowValues();
}

void DisplayGeometryGroup::ShowValues()
{
    width_mm->setText(MillimetreText(geometry_.width_mm));
    height_mm->setText(MillimetreText(geometry_.height_mm));
    viewing_distance_mm->setText(MillimetreText(geometry_.viewing_distance_mm));
    // Written as a negated "greater than" so that NaN counts as missing too.
    const bool no_size = !(geometry_.width_mm > 0.0 && geometry_.height_mm > 0.0);
    MarkNeeded(width_mm, !(geometry_.width_mm > 0.0));
    MarkNeeded(height_mm, !(geometry_.height_mm > 0.0));
    MarkNeeded(viewing_distance_mm, !(geometry_.viewing_distance_mm > 0.0));
    QString note;
    if (no_size) {
        note = kNeedsValue;
    } else if (geometry_.size_source == size_source_display) {
        note = QStringLiteral("Size from the display.");
    } else {
        note = QStringLiteral("Size entered.");
    }
    if (!(geometry_.viewing_distance_mm > 0.0)) {
        note += QStringLiteral(" Enter the distance.");
    }
    size_note->setToolTip(QStringLiteral("Screen %1, %2 × %3 pixels")
                              .arg(identity_.name).arg(identity_.width_px).arg(identity_.height_px));
    size_note->setText(note);
    check->setEnabled(!no_size);
}

// Writes to value only on success, so the callers change geometry_ only with an accepted number.
// Every call also replaces the message of the one before, and a good value clears it.
bool DisplayGeometryGroup::ReadField(QLineEdit* field, double previous, bool distance, double* value)
{
    const std::optional<double> read = ParseMillimetres(field->text());
    QString message;
    if (!read) {
        message = QStringLiteral("\"%1\" is not a number of millimetres.").arg(field->text().trimmed());
    } else if (*read != 0.0) {
        message = distance ? ViewingDistanceProblem(*read) : ScreenSizeProblem(*read);
    }
    ShowProblem(message);
    if (!message.isEmpty()) {
        // setText does not emit editingFinished, so restoring the old value does not start another
        // edit.
        field->setText(MillimetreText(previous));
        return false;
    }
    *value = *read;
    return true;
}

void DisplayGeometryGroup::widthEdited()
{
    double value = 0.0;
    // Return emits editingFinished even when nothing was typed. A value equal to the kept one
    // stops here, with no question and no saving.
    if (ReadField(width_mm, geometry_.width_mm, false, &value) && value != geometry_.width_mm) {
        geometry_.width_mm = value;
        SizeEdited();
    }
}

void DisplayGeometryGroup::heightEdited()
{
    double value = 0.0;
    if (ReadField(height_mm, geometry_.height_mm, false, &value) && value != geometry_.height_mm) {
        geometry_.height_mm = value;
        SizeEdited();
    }
}

// Runs after a side has been stored in geometry_, and settles both sides and their source before
// anything is saved.
void DisplayGeometryGroup::SizeEdited()
{
    const std::optional<QSizeF> reported = UsableReportedSize(identity_);
    // Asks only when both sides are given, so a first side entered alone raises no question. With
    // a reported 480 × 270 mm, entering a width of 600 leads to the question: Yes keeps 600 × 270,
    // No puts both sides back to 480 × 270.
    if (!size_confirmed_ && geometry_.width_mm > 0.0 && geometry_.height_mm > 0.0 &&
        DisagreesWithReport(identity_, geometry_.width_mm, geometry_.height_mm)) {
        const MessageAnswer answer = Dialogs::message(
            this, MessageIcon::Confirmation, MessageButtons::YesNo,
            QStringLiteral("The display reports its size as %1 × %2 mm; the entered %3 × %4 mm differs by "
                           "more than 10 %.\nIs the entered size right?")
                .arg(MillimetreText(reported->width()), MillimetreText(reported->height()),
                     MillimetreText(geometry_.width_mm), MillimetreText(geometry_.height_mm)));
        if (answer == MessageAnswer::Yes) {
            // Asked once: the other side may follow without a question.
            size_confirmed_ = true;
        } else {
            geometry_.width_mm = reported->width();
            geometry_.height_mm = reported->height();
        }
    }
    // The exact comparison works after a No, because the reported numbers were copied unchanged.
    // Typing the reported size by hand also makes the display the source again.
    if (reported && geometry_.width_mm == reported->width() && geometry_.height_mm == reported->height()) {
        geometry_.size_source = size_source_display;
    } else if (geometry_.width_mm > 0.0 && geometry_.height_mm > 0.0) {
        geometry_.size_source = size_source_entered;
    } else {
        geometry_.size_source.clear();
    }
    Keep();
}

void DisplayGeometryGroup::distanceEdited()
{
    double value = 0.0;
    if (ReadField(viewing_distance_mm, geometry_.viewing_distance_mm, true, &value) &&
        value != geometry_.viewing_distance_mm) {
        geometry_.viewing_distance_mm = value;
        Keep();
    }
}

// Without station settings nothing is saved and the edited geometry_ stays as it is in this group.
// ShowValues runs in both cases, so the fields, tints and note follow.
void DisplayGeometryGroup::Keep()
{
    if (StationSettings()) {
        SaveStationGeometryOf(screen_, geometry_);
        // An empty side falls back on the display's report, as at the next start.
        geometry_ = StationGeometryOf(screen_);
    }
    ShowValues();
}

void DisplayGeometryGroup::checkClick()
{
    if (!(geometry_.width_mm > 0.0 && geometry_.height_mm > 0.0)) {
        return;
    }
    // Closes an earlier check first, so that one picture at most is open, drawn with the current
    // size.
    if (check_view) {
        check_view->close();
    }
    check_view = new SizeCheckView(screen_, geometry_.width_mm, geometry_.height_mm);
    check_view->showFullScreen();
}

} // namespace vemra
