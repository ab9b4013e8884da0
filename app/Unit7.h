// The help window: the program's user guide.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    QPlainTextEdit* memo = nullptr;

    // The user guide as the window shows it.
    static QString HelpText();

    // Shows the help window beside `owner`'s window, which stays open:
    // while that window is modal, the help window is its transient, so that
    // it is not blocked by it.
    void ShowBeside(QWidget* owner);
    // Lets the help window outlive `owner`'s window when that one closes.
    void ReleaseFrom(QWidget* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void FormCreate();
};

extern TForm7* Form7;
