// The about window: the program's name, version and purpose.
#pragma once

#include <QDialog>

class QLabel;

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    QLabel* text = nullptr;
};

extern TForm8* Form8;
