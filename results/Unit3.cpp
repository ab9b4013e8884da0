#include "results/Unit3.h"

#include "base/Dialogs.h"
#include "run/ResearchState.h"
#include "scoring/ResultFormat.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

using namespace vemra;

TForm3* Form3 = nullptr;

namespace {

// The items that can be drawn: a count beyond the stored positions and
// errors is never read past their end.
int DrawableItems(const ResearchState& r)
{
    const std::size_t stored = std::min({r.stimulus.size(), r.response.size(), r.item_error.size()});
    return std::clamp(r.item_count, 0, static_cast<int>(std::min<std::size_t>(stored, INT32_MAX)));
}

} // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent)
{
    Form3 = this;
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Item-specific details (animation)"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint)
                   & ~Qt::WindowContextHelpButtonHint);
    setToolTip(QStringLiteral("Click for show next task"));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    setFont(f);

    hlabel = new QLabel(this);
    hlabel->setObjectName(QStringLiteral("hlabel"));
    hlabel->setWordWrap(true);
    hlabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont lf(QStringLiteral("MS Sans Serif"));
    lf.setStyleHint(QFont::SansSerif);
    lf.setPixelSize(32);
    hlabel->setFont(lf);
    hlabel->setText(QStringLiteral(
        "Click anywhere on the form to see each item. The stimulus is shown in a white circle "
        "with a black border. The user response is shown with a black cross. Item number and "
        "Error size is displayed on the form header (top left)"));
    hlabel->setGeometry(0, 0, 600, 400);
    hlabel->installEventFilter(this);
}

TForm3::~TForm3()
{
    if (Form3 == this) {
        Form3 = nullptr;
    }
}

void TForm3::FormShow()
{
    FitToScreen();
    setWindowTitle(QStringLiteral("Item-specific details"));
    shown_ = -1;
    hlabel->show();
    ReplayIndex = 0;
    FormResize();
    update();
}

QMargins TForm3::FrameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

void TForm3::FitToScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // The outer frame takes the screen's available area, as the task
    // window's does, so that items are replayed on the surface they were
    // shown on.
    const QRect area = screen->availableGeometry();
    fitted_margins_ = FrameMargins();
    setFixedSize(area.marginsRemoved(fitted_margins_).size());
    move(area.topLeft());
}

void TForm3::FormResize()
{
    if (hlabel->isHidden()) {
        return;
    }
    const int w = width() * 9 / 10;
    hlabel->resize(w, hlabel->height());
    hlabel->move(width() / 2 - w / 2, height() / 2 - hlabel->height() / 2);
}

void TForm3::FormClick()
{
    if (ReplayIndex < DrawableItems(Research())) {
        ShowNextItem();
        return;
    }
    Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok,
                     CompletionText(Research().total_error));
    shown_ = -1;
    repaint();
    close();
}

void TForm3::ShowNextItem()
{
    const ResearchState& r = Research();
    const int i = ReplayIndex;
    if (i < 0 || i >= DrawableItems(r)) {
        return;
    }
    hlabel->hide();
    shown_ = i;
    update();
    setWindowTitle(ItemCaption(i, static_cast<int>(r.item_error.size()), r.item_error[i]));
    ReplayIndex = i + 1;
}

QString TForm3::ItemCaption(int index, int count, double error)
{
    return QStringLiteral("Item= %1/%2   Error (pixels): %3")
        .arg(index + 1)
        .arg(count)
        .arg(FormatNumber(error, item_error_format));
}

QString TForm3::CompletionText(double total_error)
{
    return QStringLiteral("Item-specific details (animation) is complete.\n\nTotal error= ")
        + FormatNumber(total_error, total_error_format);
}

void TForm3::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void TForm3::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    RefitWhenFramed();
    FormResize();
}

void TForm3::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    RefitWhenFramed();
}

void TForm3::RefitWhenFramed()
{
    // A window manager adds its frame only once the window is on the
    // screen: the first showing is fitted again when the frame is known.
    if (isVisible() && FrameMargins() != fitted_margins_) {
        FitToScreen();
    }
}

void TForm3::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    const ResearchState& r = Research();
    if (shown_ < 0 || shown_ >= DrawableItems(r)) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::white);
    const int radius = r.circle_diameter / 2;
    const Point s = r.stimulus[shown_];
    // The circle's bounding square runs from (x - r, y - r) up to, but not
    // including, (x + r, y + r); an outline covers one pixel more than the
    // rectangle's width.
    if (radius > 0) {
        painter.drawEllipse(QRect(s.x - radius, s.y - radius, 2 * radius - 1, 2 * radius - 1));
    }
    // The response cross: arms of 25 pixels, each far end excluded.
    const Point p = r.response[shown_];
    painter.drawLine(p.x - 25, p.y, p.x + 24, p.y);
    painter.drawLine(p.x, p.y - 25, p.x, p.y + 24);
}

void TForm3::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        FormClick();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void TForm3::keyPressEvent(QKeyEvent* event)
{
    // The window closes through the completion message or its own close
    // button only: Esc does not end a replay half-way.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Without the mouse: Space, Enter or the right arrow key is a click.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        if (!event->isAutoRepeat()) {
            FormClick();
        }
        event->accept();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the label counts as a click on the window.
    if (watched == hlabel && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton
            && hlabel->rect().contains(mouse->position().toPoint())) {
            FormClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
