#include "base/KeepOnScreen.h"

#include "base/ScreenArea.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <optional>
#include <utility>

#if defined(VEMRA_HAVE_X11)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace vemra {

namespace {

#if defined(VEMRA_HAVE_X11)
xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t FrameExtentsAtom(xcb_connection_t* connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        static const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            atom = reply->atom;
            free(reply);
        }
    }
    return atom;
}

// The frame extents that the window manager publishes on the window, read
// from the X server itself: Qt's own margins can lag behind the framing, or
// come from a frame caught half built.
bool PublishedFrameExtents(const QWidget* window, QMargins* margins)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created)) {
        return false;
    }
    const xcb_atom_t atom = FrameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->internalWinId()), atom,
                         XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    if (!reply) {
        return false;
    }
    bool found = reply->type == XCB_ATOM_CARDINAL && reply->format == 32
                 && xcb_get_property_value_length(reply) == 4 * 4;
    if (found) {
        uint32_t extents[4];  // left, right, top, bottom
        std::memcpy(extents, xcb_get_property_value(reply), sizeof extents);
        *margins = QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                            static_cast<int>(extents[1]), static_cast<int>(extents[3]));
        // A window manager that withdraws a window leaves no frame extents
        // on it: they tell nothing of the frame it will have.
        found = !margins->isNull();
    }
    free(reply);
    return found;
}
#else
bool PublishedFrameExtents(const QWidget*, QMargins*)
{
    return false;
}
#endif

// The window's own frame margins where they are known: those its window
// manager publishes, else Qt's while the window is shown and framed (a frame
// with a negative side is one Qt measured half built, and is not known).
std::optional<QMargins> OwnFrameMargins(const QWidget* window)
{
    QMargins published;
    if (PublishedFrameExtents(window, &published)) {
        return published;
    }
    if (!window->isVisible()) {
        return std::nullopt;
    }
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const bool whole = margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0
                       && margins.bottom() >= 0;
    if (!whole || margins.isNull()) {
        return std::nullopt;
    }
    return margins;
}

class ScreenKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    ScreenKeeper(QWidget* window, ScreenFit fit, std::function<void()> placed)
        : QObject(window), window_(window), fit_(fit), placed_(std::move(placed))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ScreenKeeper() override
    {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    // The window manager frames a window without telling Qt (a frame put
    // round the client where it stands moves nothing), so its events on the
    // window are watched here: once they have been handled, the window is
    // placed again where its frame turned out other than it was placed with.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
#if defined(VEMRA_HAVE_X11)
        if (type != "xcb_generic_event_t" || !window_->testAttribute(Qt::WA_WState_Created)) {
            return false;
        }
        const auto window = static_cast<xcb_window_t>(window_->internalWinId());
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        bool framing = false;
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            framing = e->window == window && e->atom == FrameExtentsAtom(X11Connection());
            break;
        }
        case XCB_REPARENT_NOTIFY:
            framing = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window;
            break;
        case XCB_CONFIGURE_NOTIFY:
            framing = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == window;
            break;
        case XCB_MAP_NOTIFY:
            framing = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window;
            break;
        default:
            break;
        }
        if (framing && !check_pending_) {
            check_pending_ = true;
            QMetaObject::invokeMethod(
                this, [this] { check_pending_ = false; PlaceIfFramedOtherwise(); },
                Qt::QueuedConnection);
        }
#else
        Q_UNUSED(type);
        Q_UNUSED(message);
#endif
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || placing_) {
            return false;
        }
        switch (event->type()) {
        case QEvent::Show: {
            // The window's own handling first, then the placing.
            mends_left_ = 3;
            superseded_ = QRect();
            placing_ = true;
            const QPoint before = window_->pos();
            QCoreApplication::sendEvent(window_, event);
            PutClientInsideMovedFrame(before);
            placing_ = false;
            Place();
            return true;
        }
        case QEvent::Move:
        case QEvent::Resize:
            PlaceIfFramedOtherwise();
            return false;
        default:
            return false;
        }
    }

private:
    // The window manager has framed the window since it was placed, or has
    // since given it the size of a placing that was superseded (a request
    // that it handled late). The latter is mended a few times a showing, so
    // that a window manager that holds to that size is not fought forever;
    // any other size the window is given is its own affair.
    void PlaceIfFramedOtherwise()
    {
        if (placing_ || !window_->isVisible()) {
            return;
        }
        const std::optional<QMargins> own = OwnFrameMargins(window_);
        if (!own) {
            return;
        }
        if (*own != placed_with_) {
            Place();
        } else if (superseded_.isValid() && window_->size() == superseded_.size()
                   && mends_left_ > 0) {
            --mends_left_;
            Place();
        }
    }

    // The window's own handling of a showing places its frame (a move). Qt
    // moves the client there while it knows no frame of the window, as on
    // its first showing, and the frame there once it does: unmended, the
    // window would move by its frame's top and left edges from its first
    // showing to the next. So where the handling moved a window whose frame
    // Qt does not know, the client goes inside the frame it will have.
    void PutClientInsideMovedFrame(const QPoint& before)
    {
        if (window_->pos() == before || window_->frameGeometry() != window_->geometry()) {
            return;
        }
        const QMargins frame = ExpectedFrameMargins(window_);
        window_->move(window_->pos() + QPoint(frame.left(), frame.top()));
    }

    void Place()
    {
        placing_ = true;
        placed_with_ = ExpectedFrameMargins(window_);
        const QRect before = window_->geometry();
        PlaceOnScreen(window_, fit_);
        if (window_->size() != before.size()) {
            superseded_ = before;
        }
        placing_ = false;
        if (placed_) {
            placed_();
        }
    }

    QWidget* window_;
    ScreenFit fit_;
    std::function<void()> placed_;
    QMargins placed_with_;
    bool placing_ = false;
    bool check_pending_ = false;
    QRect superseded_;  // the client rectangle of the last placing that resized
    int mends_left_ = 0;
};

} // namespace

QMargins ExpectedFrameMargins(const QWidget* window)
{
    if (const std::optional<QMargins> own = OwnFrameMargins(window)) {
        return *own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && other->isWindow()) {
            if (const std::optional<QMargins> margins = OwnFrameMargins(other)) {
                return *margins;
            }
        }
    }
    return QMargins();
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

void KeepOnScreen(QWidget* window, ScreenFit fit, std::function<void()> placed)
{
    window->installEventFilter(new ScreenKeeper(window, fit, std::move(placed)));
}

} // namespace vemra
