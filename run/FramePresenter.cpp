#include "run/FramePresenter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#if defined(VEMRA_HAVE_X11_PRESENT)
#include <poll.h>
#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#endif

namespace vemra {

#if defined(VEMRA_HAVE_X11_PRESENT)

struct FramePresenter::X {
    xcb_connection_t* c = nullptr;
    xcb_window_t parent = 0;
    xcb_window_t overlay = 0;
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 0;
    int width = 0;
    int height = 0;
    std::uint32_t eid = 0;
    xcb_special_event_t* special = nullptr;
    bool mapped = false;
    // Whether frames can be copied in part (the server's XFixes regions).
    bool regions = false;
    struct Cached {
        QString key;
        xcb_pixmap_t pixmap = 0;
        PictureParts parts;
    };
    // The description of the picture the window shows once the frames
    // queued so far are presented; none where it is not known (not
    // presented on this window since it was mapped, or a frame skipped).
    std::optional<PictureParts> shown;
    std::vector<Cached> cache;  // the most recently used first
    // Four times the frames queued ahead: six queued frames use at most six pictures, so an
    // eviction hits one that no recent frame used.
    static constexpr std::size_t cache_size = 24;

    void FreePictures()
    {
        for (const Cached& cached : cache) {
            xcb_free_pixmap(c, cached.pixmap);
        }
        cache.clear();
    }
};

namespace {

// Waits up to `ms` for events of the special queue, handing each to `handle`
// until it returns true.
template <typename Handle>
bool WaitFor(xcb_connection_t* c, xcb_special_event_t* special, int ms, Handle handle)
{
    // Polls instead of blocking, so that the time limit holds even when no event comes. Events
    // that `handle` turns down are consumed as well; those behind the accepted one stay in the
    // queue. A timeout and a broken connection both give false.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // Requests sit in xcb's buffer until flushed; without this the server might never see the
        // request whose event is awaited.
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_poll_for_special_event(c, special)) {
            const bool done = handle(event);
            std::free(event);
            if (done) {
                return true;
            }
        }
        if (xcb_connection_has_error(c)) {
            return false;
        }
        QThread::usleep(250);
    }
    return false;
}

std::uint64_t NowMonotonicUs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The result points into the event itself, so it must not be used after the event is freed. The
// mask drops the top bit of the type, which X sets on events sent by a client.
const xcb_present_complete_notify_event_t* AsCompletion(const xcb_generic_event_t* event)
{
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC
        || ge->event_type != XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
        return nullptr;
    }
    return reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
}

// The completion of a queued frame, or nothing for another event.
std::optional<FrameCompletion> QueuedCompletion(const xcb_generic_event_t* event,
                                                const std::map<std::uint32_t, std::pair<int, std::uint64_t>>& queued)
{
    const auto* done = AsCompletion(event);
    if (!done || done->kind != XCB_PRESENT_COMPLETE_KIND_PIXMAP) {
        return std::nullopt;
    }
    const auto it = queued.find(done->serial);
    if (it == queued.end()) {
        return std::nullopt;
    }
    FrameCompletion completion{it->second.first, it->second.second, done->msc, done->ust};
    // A frame the server skipped never reached the screen.
    if (done->mode == XCB_PRESENT_COMPLETE_MODE_SKIP) {
        completion.msc = std::max(completion.msc, completion.target_msc + 1);
    }
    return completion;
}

} // namespace

// Waits for the completion events of the covering window on a connection
// of its own to the display (Qt's connection hands its events to the event
// loop, which takes them up to a millisecond after they came), on a thread
// that does nothing else. The server sends every completion to each client
// that asked for them on the window, so the window's own connection gets
// the same events as before: the frames, their queue and their record are
// the window's alone, and the watcher only learns of them sooner.
struct FramePresenter::Watcher {
    xcb_connection_t* c = nullptr;
    xcb_special_event_t* special = nullptr;
    xcb_window_t window = 0;
    std::unique_ptr<QThread> thread;
    std::atomic<bool> stop{false};
    // The frames of the item presented (serial: frame, target); empty
    // between items. The handler is called under the same lock.
    std::mutex mutex;
    std::map<std::uint32_t, std::pair<int, std::uint64_t>> frames;
    FramePresenter* presenter = nullptr;

    ~Watcher()
    {
        if (thread) {
            stop = true;
            thread->wait();
        }
        if (c) {
            if (special) {
                xcb_unregister_for_special_event(c, special);
            }
            xcb_disconnect(c);
        }
    }

    bool Start(xcb_connection_t* own, xcb_window_t covering)
    {
        // The display of the program's own connection ($DISPLAY); the
        // window must exist there, or the watcher is not used.
        c = xcb_connect(nullptr, nullptr);
        if (!c || xcb_connection_has_error(c)) {
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_setup_t* own_setup = xcb_get_setup(own);
        if (!setup || !own_setup ||
            xcb_setup_roots_iterator(setup).data->root != xcb_setup_roots_iterator(own_setup).data->root) {
            return false;
        }
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_present_id);
        if (!ext || !ext->present) {
            return false;
        }
        xcb_present_query_version_reply_t* version = xcb_present_query_version_reply(
            c, xcb_present_query_version(c, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION), nullptr);
        if (!version) {
            return false;
        }
        std::free(version);
        const std::uint32_t eid = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_present_select_input_checked(c, eid, covering, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY));
        if (error) {
            std::free(error);
            return false;
        }
        special = xcb_register_for_special_xge(c, &xcb_present_id, eid, nullptr);
        if (!special) {
            return false;
        }
        xcb_flush(c);
        window = covering;
        thread.reset(QThread::create([this] { Run(); }));
        thread->start(QThread::TimeCriticalPriority);
        return true;
    }

    void Run()
    {
        const int fd = xcb_get_file_descriptor(c);
        while (!stop) {
            while (xcb_generic_event_t* event = xcb_poll_for_special_event(c, special)) {
                Take(event);
                std::free(event);
            }
            // Nothing else is asked for here; whatever comes is dropped.
            while (xcb_generic_event_t* other = xcb_poll_for_event(c)) {
                std::free(other);
            }
            if (xcb_connection_has_error(c)) {
                return;
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }

    void Take(const xcb_generic_event_t* event)
    {
        std::lock_guard lock(mutex);
        const std::optional<FrameCompletion> completion = QueuedCompletion(event, frames);
        if (!completion) {
            return;
        }
        frames.erase(AsCompletion(event)->serial);
        if (presenter->frame_completed_at_once) {
            presenter->frame_completed_at_once(*completion);
        }
    }
};

FramePresenter::FramePresenter(QWidget* window) : QObject(window), window_(window)
{
    poll_.setTimerType(Qt::PreciseTimer);
    // One millisecond is well below a frame (16.7 ms at 60 Hz), so a completion leaves time to
    // refill the queue before the next frame. StartItem starts the timer and Stop ends it.
    poll_.setInterval(1);
    connect(&poll_, &QTimer::timeout, this, &FramePresenter::Poll);
}

FramePresenter::~FramePresenter()
{
    StopWatcher();
    if (!x_ || !x_->c) {
        return;
    }
    x_->FreePictures();
    if (x_->special) {
        xcb_unregister_for_special_event(x_->c, x_->special);
    }
    if (x_->gc) {
        xcb_free_gc(x_->c, x_->gc);
    }
    if (x_->overlay) {
        xcb_destroy_window(x_->c, x_->overlay);
    }
    xcb_flush(x_->c);
}

bool FramePresenter::Available()
{
    if (!allowed) {
        return false;
    }
    if (available_ < 0) {
        // Set to "no" before asking, so that every failing branch below leaves a final answer and
        // the server is not asked again. `allowed` is tested earlier and does not touch this
        // stored answer.
        available_ = 0;
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        if (c) {
            // This reply belongs to xcb's own cache and must not be freed, unlike the version
            // reply below.
            const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_present_id);
            if (ext && ext->present) {
                xcb_present_query_version_reply_t* version = xcb_present_query_version_reply(
                    c, xcb_present_query_version(c, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
                    nullptr);
                if (version) {
                    available_ = 1;
                    std::free(version);
                }
            }
        }
    }
    return available_ == 1;
}

bool FramePresenter::Open()
{
    if (!Available()) {
        return false;
    }
    if (!x_) {
        x_ = std::make_unique<X>();
        x_->c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }
    xcb_connection_t* c = x_->c;
    const auto parent = static_cast<xcb_window_t>(window_->winId());
    const qreal ratio = window_->devicePixelRatioF();
    const int w = std::max(1, qRound(window_->width() * ratio));
    const int h = std::max(1, qRound(window_->height() * ratio));
    if (x_->overlay && x_->parent == parent) {
        if (w != x_->width || h != x_->height) {
            const std::uint32_t size[] = {std::uint32_t(w), std::uint32_t(h)};
            xcb_configure_window(c, x_->overlay, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            x_->width = w;
            x_->height = h;
            x_->FreePictures();
        }
        return true;
    }
    // No background: the server never clears the child window, so between
    // frames the screen keeps the last one. A watcher of an earlier window
    // is started again on this one.
    StopWatcher();
    x_->parent = parent;
    x_->overlay = xcb_generate_id(c);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, x_->overlay, parent, 0, 0, std::uint16_t(w),
                      std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP, values);
    x_->width = w;
    x_->height = h;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, x_->overlay), nullptr);
    if (!geometry) {
        available_ = 0;
        return false;
    }
    x_->depth = geometry->depth;
    std::free(geometry);
    x_->gc = xcb_generate_id(c);
    xcb_create_gc(c, x_->gc, x_->overlay, 0, nullptr);
    x_->eid = xcb_generate_id(c);
    xcb_present_select_input(c, x_->eid, x_->overlay, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    x_->special = xcb_register_for_special_xge(c, &xcb_present_id, x_->eid, nullptr);
    x_->regions = false;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // Regions came with version 2; asking for the version is what
        // enables the extension for this client.
        xcb_xfixes_query_version_reply_t* version =
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
        x_->regions = version && version->major_version >= 2;
        std::free(version);
    }
    xcb_flush(c);
    return x_->special != nullptr;
}

void FramePresenter::Cover(bool mapped)
{
    if (!x_ || !x_->overlay || x_->mapped == mapped) {
        return;
    }
    if (mapped) {
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        // Raised before it is mapped, so it appears above its sibling windows at once.
        xcb_configure_window(x_->c, x_->overlay, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_map_window(x_->c, x_->overlay);
    } else {
        xcb_unmap_window(x_->c, x_->overlay);
    }
    x_->mapped = mapped;
    xcb_flush(x_->c);
}

// Works in two rounds: one probe learns the current frame counter, then one notification is
// requested for each of the next `frames` counter values. Sixty completions span 59 periods, about
// 983 ms at 60 Hz. The period is zeroed first, so after a failure StartItem refuses to run.
double FramePresenter::MeasurePeriod(int frames)
{
    period_ms_ = 0.0;
    period_frames_.clear();
    if (!Open()) {
        return 0.0;
    }
    xcb_connection_t* c = x_->c;
    // A run starts from fresh pictures: the colours, the cross and the
    // layout may have changed since the last run, and the key of a picture
    // names only what changes within one.
    x_->FreePictures();
    // The current frame counter first, then one completion per frame.
    std::uint64_t now_msc = 0;
    // Probes and frames draw serials from the same counter, so a completion left over from an
    // earlier request cannot be taken for this one.
    const std::uint32_t probe = ++serial_;
    xcb_present_notify_msc(c, x_->overlay, probe, 0, 0, 0);
    const bool got = WaitFor(c, x_->special, 500, [&](const xcb_generic_event_t* event) {
        const auto* done = AsCompletion(event);
        if (done && done->serial == probe) {
            now_msc = done->msc;
            return true;
        }
        return false;
    });
    if (!got) {
        return 0.0;
    }
    const std::uint32_t first = serial_ + 1;
    for (int k = 1; k <= frames; ++k) {
        xcb_present_notify_msc(c, x_->overlay, ++serial_, now_msc + std::uint64_t(k), 0, 0);
    }
    const std::uint32_t last = serial_;
    // A timeout is not an error in itself: the completions that did arrive are still used, and
    // fewer than two of them give a period of 0. For 60 frames the limit is 6500 ms.
    WaitFor(c, x_->special, frames * 100 + 500, [&](const xcb_generic_event_t* event) {
        const auto* done = AsCompletion(event);
        if (done && done->serial >= first && done->serial <= last) {
            // The target is set to the counter value reached, so these frames do not count as
            // late.
            period_frames_.push_back(FrameCompletion{int(done->serial - first), done->msc, done->msc, done->ust});
            return done->serial == last;
        }
        return false;
    });
    period_ms_ = MeasuredPeriodMs(period_frames_);
    if (!period_frames_.empty()) {
        last_msc_ = period_frames_.back().msc;
    }
    return period_ms_;
}

void FramePresenter::FreshPictures()
{
    if (x_) {
        x_->FreePictures();
    }
}

bool FramePresenter::StartItem(ItemTimingRecorder* recorder, const PhaseFrames& phases)
{
    Stop();
    if (period_ms_ <= 0.0 || !Open()) {
        return false;
    }
    xcb_connection_t* c = x_->c;
    const std::uint32_t probe = ++serial_;
    std::uint64_t now_msc = 0;
    std::uint64_t now_ust = 0;
    xcb_present_notify_msc(c, x_->overlay, probe, 0, 0, 0);
    if (!WaitFor(c, x_->special, 500, [&](const xcb_generic_event_t* event) {
            const auto* done = AsCompletion(event);
            if (done && done->serial == probe) {
                now_msc = done->msc;
                now_ust = done->ust;
                return true;
            }
            return false;
        })) {
        return false;
    }
    recorder_ = recorder;
    phases_ = phases;
    last_msc_ = now_msc;
    last_ust_ = now_ust;
    base_msc_ = now_msc + lead_frames;
    next_frame_ = 0;
    response_frame_ = -1;
    queued_.clear();
    if (prompt_phase_completions && frame_completed_at_once && !watcher_) {
        StartWatcher();
    }
    running_ = true;
    last_presented_ = -1;
    Cover(true);
    // The window as it is now, before the item's first frame, presented at
    // the next blank: what the screen shows from then on is known, so that
    // the first frame is copied only where it differs. (The covering window
    // would otherwise show the screen as it was until the first frame.)
    x_->shown.reset();
    const Picture before = Upload(picture());
    PresentPicture(before, ++serial_, now_msc + 1, false);
    xcb_free_pixmap(c, before.pixmap);  // the server keeps it until presented
    QueueAhead();
    poll_.start();
    return true;
}

void FramePresenter::Stop()
{
    running_ = false;
    recorder_ = nullptr;
    poll_.stop();
    queued_.clear();
    if (watcher_) {
        std::lock_guard lock(watcher_->mutex);
        watcher_->frames.clear();
    }
    if (x_) {
        x_->shown.reset();
    }
    Cover(false);
}

bool FramePresenter::StartWatcher()
{
    StopWatcher();
    if (!x_ || !x_->overlay) {
        return false;
    }
    auto watcher = std::make_unique<Watcher>();
    watcher->presenter = this;
    if (!watcher->Start(x_->c, x_->overlay)) {
        return false;
    }
    watcher_ = std::move(watcher);
    return true;
}

void FramePresenter::StopWatcher()
{
    watcher_.reset();
}

bool FramePresenter::Watching() const
{
    return watcher_ != nullptr;
}

FramePresenter::Picture FramePresenter::Upload(QImage image)
{
    xcb_connection_t* c = x_->c;
    const QImage::Format format =
        x_->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.size() != QSize(x_->width, x_->height)) {
        image = image.copy(0, 0, x_->width, x_->height);
    }
    image = image.convertToFormat(format);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, x_->depth, pixmap, x_->overlay, std::uint16_t(x_->width),
                      std::uint16_t(x_->height));
    // In strips that fit the largest request the server takes.
    const auto stride = std::size_t(image.bytesPerLine());
    const std::size_t max_bytes = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int rows = std::max(1, int(std::min<std::size_t>(max_bytes / stride, 256)));
    for (int y = 0; y < x_->height; y += rows) {
        const int n = std::min(rows, x_->height - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, x_->gc, std::uint16_t(x_->width),
                      std::uint16_t(n), 0, std::int16_t(y), 0, x_->depth,
                      std::uint32_t(stride * std::size_t(n)), image.constScanLine(y));
    }
    return Picture{pixmap, x_->regions ? DescribePicture(image) : PictureParts{}};
}

FramePresenter::Picture FramePresenter::PictureFor(const QString& key)
{
    auto& cache = x_->cache;
    const auto hit = std::find_if(cache.begin(), cache.end(),
                                  [&](const X::Cached& cached) { return cached.key == key; });
    if (hit != cache.end()) {
        std::rotate(cache.begin(), hit, hit + 1);
        return Picture{cache.front().pixmap, cache.front().parts};
    }
    Picture made = Upload(picture());
    cache.insert(cache.begin(), X::Cached{key, made.pixmap, made.parts});
    if (cache.size() > X::cache_size) {
        xcb_free_pixmap(x_->c, cache.back().pixmap);
        cache.pop_back();
    }
    return made;
}

bool FramePresenter::StartsPhase(int from, int to) const
{
    for (const int f : {0, phases_.onset, phases_.offset, phases_.response}) {
        if (from < f && f <= to) {
            return true;
        }
    }
    return false;
}

void FramePresenter::PresentPicture(const Picture& shown, std::uint32_t serial, std::uint64_t target,
                                    bool in_part)
{
    xcb_connection_t* c = x_->c;
    xcb_xfixes_region_t update = 0;
    if (in_part && x_->regions && x_->shown) {
        if (const std::optional<std::vector<QRect>> rects = UpdateBetween(*x_->shown, shown.parts)) {
            std::vector<xcb_rectangle_t> xrects;
            xrects.reserve(rects->size());
            for (const QRect& r : *rects) {
                xrects.push_back(xcb_rectangle_t{std::int16_t(r.x()), std::int16_t(r.y()),
                                                 std::uint16_t(r.width()), std::uint16_t(r.height())});
            }
            update = xcb_generate_id(c);
            xcb_xfixes_create_region(c, update, std::uint32_t(xrects.size()), xrects.data());
            ++in_part_;
        }
    }
    // The server takes its own copy of the region with the request.
    xcb_present_pixmap(c, x_->overlay, shown.pixmap, serial, 0, update, 0, 0, 0, 0, 0,
                       XCB_PRESENT_OPTION_NONE, target, 0, 0, 0, nullptr);
    if (update) {
        xcb_xfixes_destroy_region(c, update);
    }
    x_->shown = shown.parts;
    if (!x_->regions) {
        x_->shown.reset();
    }
}

void FramePresenter::PresentFrame(int frame)
{
    const FrameStep s = step(frame);
    const Picture shown = PictureFor(picture_key());
    const std::uint32_t serial = ++serial_;
    const std::uint64_t target = base_msc_ + std::uint64_t(frame);
    // The watcher knows the frame before the server can complete it.
    if (watcher_ && prompt_phase_completions) {
        std::lock_guard lock(watcher_->mutex);
        watcher_->frames[serial] = {frame, target};
    }
    // A frame that starts a phase (or is the first shown of a phase whose
    // first frame was skipped) is copied where it differs from the frame
    // before it, so that its completion, and its marker, come at once. The
    // others are copied whole: whatever else reached the window (another
    // window over it for a moment) is gone again within a frame.
    PresentPicture(shown, serial, target, by_parts_everywhere || StartsPhase(last_presented_, frame));
    last_presented_ = frame;
    queued_[serial] = {frame, target};
    if (s.response_phase) {
        response_frame_ = frame;
    }
}

void FramePresenter::QueueAhead()
{
    while (running_ && response_frame_ < 0 && int(queued_.size()) < lead_frames) {
        // A frame whose time has passed is not presented late: the display
        // goes on with the frame that is still due.
        while (base_msc_ + std::uint64_t(next_frame_) <= last_msc_) {
            if (recorder_) {
                recorder_->FrameSkipped();
            }
            // With frame 0 due at 1006 and the last counter seen 1018, frames 10 to 12 (due 1016
            // to 1018) are passed over and frame 13, due at 1019, is next.
            ++next_frame_;
        }
        PresentFrame(next_frame_);
        ++next_frame_;
    }
    xcb_flush(x_->c);
}

bool FramePresenter::TakeCompletions()
{
    bool response = false;
    while (xcb_generic_event_t* event = xcb_poll_for_special_event(x_->c, x_->special)) {
        if (const std::optional<FrameCompletion> completion = QueuedCompletion(event, queued_)) {
            const auto* done = AsCompletion(event);
            queued_.erase(done->serial);
            // A frame the server skipped never reached the window: what the
            // window shows is no longer known until a frame queued from now
            // on is copied whole.
            if (done->mode == XCB_PRESENT_COMPLETE_MODE_SKIP) {
                x_->shown.reset();
            }
            if (done->msc >= last_msc_) {
                last_msc_ = done->msc;
                last_ust_ = done->ust;
            }
            all_.push_back(*completion);
            if (recorder_) {
                recorder_->FrameCompleted(*completion);
            }
            if (frame_completed) {
                frame_completed(*completion);
            }
            response = response || completion->frame == response_frame_;
        }
        std::free(event);
    }
    return response;
}

const std::pair<const std::uint32_t, std::pair<int, std::uint64_t>>* FramePresenter::NextPhaseFrame() const
{
    const std::pair<const std::uint32_t, std::pair<int, std::uint64_t>>* next = nullptr;
    for (const auto& entry : queued_) {
        const int f = entry.second.first;
        const bool starts = f == 0 || f == phases_.onset || f == phases_.offset || f == phases_.response;
        if (starts && (!next || entry.second.second < next->second.second)) {
            next = &entry;
        }
    }
    return next;
}

void FramePresenter::Poll()
{
    if (!x_ || !x_->special) {
        return;
    }
    bool response = TakeCompletions();
    // Without a watcher, a phase's first frame due within the next two and
    // a half ms: its completion is waited for here, so that it is taken
    // within a tenth of a millisecond of its arrival. The frames after it
    // are queued already.
    if (prompt_phase_completions && !watcher_ && !response && last_ust_ > 0 && period_ms_ > 0.0) {
        if (const auto* next = NextPhaseFrame()) {
            const std::uint32_t serial = next->first;
            const double due_us = double(last_ust_) +
                                  double(next->second.second - std::min(next->second.second, last_msc_)) *
                                      period_ms_ * 1000.0;
            const double now_us = double(NowMonotonicUs());
            if (due_us - now_us <= 2500.0) {
                const double give_up = std::max(due_us, now_us) + 3000.0;
                while (queued_.count(serial) && double(NowMonotonicUs()) < give_up && !response) {
                    QThread::usleep(50);
                    response = TakeCompletions();
                }
            }
        }
    }
    if (response) {
        Stop();
        if (response_shown) {
            response_shown();
        }
        return;
    }
    QueueAhead();
}

#else // no Present: the task timer repaints the surface

struct FramePresenter::X {};
struct FramePresenter::Watcher {};

FramePresenter::FramePresenter(QWidget* window) : QObject(window), window_(window) {}
FramePresenter::~FramePresenter() = default;
bool FramePresenter::Available() { return false; }
double FramePresenter::MeasurePeriod(int) { return 0.0; }
void FramePresenter::FreshPictures() {}
bool FramePresenter::StartItem(ItemTimingRecorder*, const PhaseFrames&) { return false; }
void FramePresenter::Stop() {}
bool FramePresenter::StartWatcher() { return false; }
void FramePresenter::StopWatcher() {}
bool FramePresenter::Watching() const { return false; }
void FramePresenter::Poll() {}
bool FramePresenter::TakeCompletions() { return false; }
const std::pair<const std::uint32_t, std::pair<int, std::uint64_t>>* FramePresenter::NextPhaseFrame() const
{
    return nullptr;
}
void FramePresenter::QueueAhead() {}
void FramePresenter::PresentFrame(int) {}
FramePresenter::Picture FramePresenter::Upload(QImage) { return {}; }
FramePresenter::Picture FramePresenter::PictureFor(const QString&) { return {}; }
bool FramePresenter::StartsPhase(int, int) const { return false; }
void FramePresenter::PresentPicture(const Picture&, std::uint32_t, std::uint64_t, bool) {}
bool FramePresenter::Open() { return false; }
void FramePresenter::Cover(bool) {}

#endif

} // namespace vemra
