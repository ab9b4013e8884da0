#include "settings/Unit5.h"

#include "run/ResearchState.h"

#include <QGuiApplication>
#include <QScreen>

TForm5* Form5 = nullptr;

TForm5::TForm5(QWidget* parent)
    : QDialog(parent)
{
    Form5 = this;
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Oculomotor delayed response task settings"));

    // The task window covers the whole screen the program runs on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->geometry().size();
        settings.diameter_bound = vemra::DiameterBound(size.width(), size.height());
    }
    if (vemra::Research().database_unavailable) {
        settings.save_db = false;
    }
}

TForm5::~TForm5()
{
    if (Form5 == this) {
        Form5 = nullptr;
    }
}
