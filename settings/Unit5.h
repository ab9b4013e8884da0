// The settings window: the parameters of the next research. It owns the
// program's ResearchSettings, which the other windows read here.
#pragma once

#include "settings/ResearchSettings.h"

#include <QDialog>

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // Every change made in this window takes effect here at once.
    vemra::ResearchSettings settings;
};

extern TForm5* Form5;
