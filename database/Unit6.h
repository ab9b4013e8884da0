// The database window: every stored research in a read-only grid, with export.
#pragma once

#include <QDialog>

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;
};

extern TForm6* Form6;
