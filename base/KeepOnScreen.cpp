#include "base/KeepOnScreen.h"

#include "base/ScreenArea.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vemra {

namespace {

QMargins OwnFrameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget* window, ScreenFit fit) : QObject(window), window_(window), fit_(fit) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || placing_) {
            return false;
        }
        switch (event->type()) {
        case QEvent::Show: {
            // The window's own handling first, then the placing.
            placing_ = true;
            QCoreApplication::sendEvent(window_, event);
            placing_ = false;
            Place();
            return true;
        }
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager has framed the window since it was placed.
            if (window_->isVisible() && OwnFrameMargins(window_) != placed_with_) {
                Place();
            }
            return false;
        default:
            return false;
        }
    }

private:
    void Place()
    {
        placing_ = true;
        placed_with_ = ExpectedFrameMargins(window_);
        PlaceOnScreen(window_, fit_);
        placing_ = false;
    }

    QWidget* window_;
    ScreenFit fit_;
    QMargins placed_with_;
    bool placing_ = false;
};

} // namespace

QMargins ExpectedFrameMargins(const QWidget* window)
{
    const QMargins own = OwnFrameMargins(window);
    if (!own.isNull()) {
        return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && other->isWindow()) {
            const QMargins margins = OwnFrameMargins(other);
            if (!margins.isNull()) {
                return margins;
            }
        }
    }
    return own;
}

QRect AvailableArea(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void PlaceOnScreen(QWidget* window, ScreenFit fit)
{
    const QRect area = AvailableArea(window);
    if (area.isEmpty()) {
        return;
    }
    const QMargins frame = ExpectedFrameMargins(window);
    const QRect client = fit == ScreenFit::Cover
                             ? FillClient(frame, area)
                             : FitClientInside(window->geometry(), frame, area,
                                               window->minimumSize());
    if (client != window->geometry()) {
        window->setGeometry(client);
    }
}

void KeepOnScreen(QWidget* window, ScreenFit fit)
{
    window->installEventFilter(new ScreenKeeper(window, fit));
}

} // namespace vemra
