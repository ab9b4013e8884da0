// The item replay window: each item's stimulus and response, one click at a
// time, with the item's number and error in the caption; after the last
// item the total error, and the window closes.
#pragma once

#include <QDialog>
#include <QMargins>

class QLabel;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    QLabel* hlabel = nullptr;

    // The 0-based index of the next item to show.
    int ReplayIndex = 0;

    void FormShow();
    void FormResize();
    void FormClick();
    void ShowNextItem();

    // The caption for item index i of `count` items with that error.
    static QString ItemCaption(int index, int count, double error);
    // The completion message for a research's total error.
    static QString CompletionText(double total_error);

    // The item whose drawing the window shows, -1 for none.
    int shownItem() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The frame's widths around the client area, as far as they are known.
    QMargins FrameMargins() const;
    // The outer frame at the screen's top left corner with the screen's size.
    void FitToScreen();
    void RefitWhenFramed();
    QMargins fitted_margins_;

    // The current item is drawn from the research state in every repaint,
    // so covering and uncovering the window keeps it.
    int shown_ = -1;
};

extern TForm3* Form3;
