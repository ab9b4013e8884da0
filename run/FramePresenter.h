// Presents the run surface frame by frame through the X Present extension:
// a child window over the task window's client area receives one image per
// display frame, each queued ahead for its frame counter (target MSC), and
// the server's completion event of every frame (UST in µs, MSC) comes back
// to the item's timing record. Qt never paints the child window, so nothing
// but the queued frames reaches the screen while it is mapped; input events
// pass through it to the task window.
//
// Where there is no X connection, or the server has no Present extension,
// Available() is false and the task timer repaints the surface instead.
#pragma once

#include "run/FrameTiming.h"
#include "run/FrameUpdate.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace vemra {

class FramePresenter : public QObject {
    Q_OBJECT
public:
    // `window` is the task window; its client area is covered.
    explicit FramePresenter(QWidget* window);
    ~FramePresenter() override;

    // Whether frames can be presented here (asks the server once), and
    // allowed: a benchmark turns it off to measure the task timer's path on
    // the same display.
    bool Available();
    bool allowed = true;
    // The frame period measured from the completions of `frames` successive
    // frames at the start of a run (blocks for that long); 0 on failure.
    // Every phase of the run is counted in frames of this period, a
    // stimulus of up to 5 s in some 300: the times the display reports
    // jitter by a millisecond or so, which over a fifth of a second left the
    // period half a percent off and a 2 s stimulus a frame too long, so the
    // measure spans a second.
    double MeasurePeriod(int frames = 60);
    // A run starts from fresh pictures (MeasurePeriod starts from them as
    // well): the colours, the cross and the layout may have changed since
    // the last run, and the key of a picture names only what changes
    // within one.
    void FreshPictures();
    double PeriodMs() const { return period_ms_; }
    double RefreshHz() const { return period_ms_ > 0.0 ? 1000.0 / period_ms_ : 0.0; }
    // The completions that measured the period.
    const std::vector<FrameCompletion>& PeriodFrames() const { return period_frames_; }

    // Frames queued ahead of the display.
    static constexpr int lead_frames = 6;

    // What the window gives for every frame: the step of item frame f
    // (which updates the widgets to that frame), a key that is equal for
    // equal pictures, the picture itself, and the arrival of the response
    // phase's frame on the screen.
    std::function<FrameStep(int frame)> step;
    std::function<QString()> picture_key;
    std::function<QImage()> picture;
    std::function<void()> response_shown;
    // Every completion of an item's frames, as it comes in (the event
    // markers of the frames that show a change).
    std::function<void(const FrameCompletion&)> frame_completed;
    // Whether the completions of the frames that start a phase (0, onset,
    // offset, response) are to be taken in the moment they arrive rather
    // than at the next round of the event loop (up to a millisecond later),
    // when their events are marked. A watcher on a connection of its own to
    // the display then waits for every completion on a thread of its own
    // and hands it to frame_completed_at_once the moment it arrives, before
    // the window's frame_completed has it. Where no watcher can be started,
    // the window itself waits for them, up to two and a half ms before each
    // such frame's blank.
    bool prompt_phase_completions = false;
    // Called on the watcher's thread (so it must be safe to call from any
    // thread) with each completion of an item's frames; set before the
    // first item. A call is over before Stop() returns, and none comes for
    // a frame of an item that was stopped.
    std::function<void(const FrameCompletion&)> frame_completed_at_once;
    // Whether the watcher is waiting for the completions.
    bool Watching() const;

    // Starts presenting an item at its frame 0 (lead_frames from now);
    // completions go to `recorder`. Returns false when it cannot.
    bool StartItem(ItemTimingRecorder* recorder, const PhaseFrames& phases);
    // Stops presenting (going back, closing) and uncovers the window.
    void Stop();
    bool Running() const { return running_; }

    // Tests: every frame, not only those that start a phase, is copied
    // only where it differs from the frame before it, so that whatever a
    // copy left out stays on the screen until the end of the item.
    bool by_parts_everywhere = false;
    // The frames copied in part since the presenter was made, and the
    // phases of the item presented.
    int FramesCopiedInPart() const { return in_part_; }
    const PhaseFrames& Phases() const { return phases_; }

    // Every completion of the run, for tests and benchmarks.
    const std::vector<FrameCompletion>& AllCompletions() const { return all_; }
    void ClearCompletions() { all_.clear(); }

private:
    struct X;
    struct Watcher;
    void Poll();
    bool StartWatcher();
    void StopWatcher();
    // Takes the completions that have arrived; returns whether the
    // response phase's frame was among them.
    bool TakeCompletions();
    // The queued frame that starts a phase and is due next, or null.
    const std::pair<const std::uint32_t, std::pair<int, std::uint64_t>>* NextPhaseFrame() const;
    void QueueAhead();
    void PresentFrame(int frame);
    // A picture on the server, with the description of what it shows.
    struct Picture {
        std::uint32_t pixmap = 0;
        PictureParts parts;
    };
    Picture Upload(QImage image);
    // The picture of the window as it is, made once for each key.
    Picture PictureFor(const QString& key);
    // Whether a phase starts after item frame `from` up to frame `to`.
    bool StartsPhase(int from, int to) const;
    // Presents `shown` at `target`, in part where `in_part` and what the
    // window shows before it is known.
    void PresentPicture(const Picture& shown, std::uint32_t serial, std::uint64_t target, bool in_part);
    bool Open();
    void Cover(bool mapped);

    QWidget* window_;
    std::unique_ptr<X> x_;
    std::unique_ptr<Watcher> watcher_;
    int available_ = -1;  // unknown
    double period_ms_ = 0.0;
    std::vector<FrameCompletion> period_frames_;
    std::vector<FrameCompletion> all_;
    QTimer poll_;

    bool running_ = false;
    ItemTimingRecorder* recorder_ = nullptr;
    PhaseFrames phases_;
    std::uint64_t base_msc_ = 0;
    std::uint64_t last_msc_ = 0;
    std::uint64_t last_ust_ = 0;  // the completion time of last_msc_
    int next_frame_ = 0;
    int response_frame_ = -1;  // queued response-phase frame, -1 before
    std::map<std::uint32_t, std::pair<int, std::uint64_t>> queued_;  // serial: frame, target
    std::uint32_t serial_ = 0;
    int last_presented_ = -1;  // the item's last frame queued, -1 before
    int in_part_ = 0;
};

} // namespace vemra
