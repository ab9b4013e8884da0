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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void FormCreate();
};

extern TForm7* Form7;
