#include "app/Unit8.h"

#include "base/KeepOnScreen.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent)
    : QDialog(parent)
{
    Form8 = this;
    setObjectName(QStringLiteral("Form8"));
    vemra::KeepOnScreen(this, vemra::ScreenFit::Inside);
    setWindowTitle(QStringLiteral("About"));

    text = new QLabel(this);
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setText(QStringLiteral(
        "Vemra\n"
        "Oculomotor delayed response task\n"
        "Version: %1\n\n"
        "A research instrument for spatial memory in peripheral vision: a circle flashes "
        "in the periphery while the person looks at a fixation cross, and after a delay "
        "the person shows where it was. Every item's error is scored, the results are "
        "described and tested statistically, archived and collected in a database.\n\n"
        "Licence: GNU General Public License, version 3 or later.")
                      .arg(QStringLiteral(VEMRA_VERSION)));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // A wrapped label is as high as its text needs at the width it gets: the
    // window takes the height its layout asks for at its fixed width, so that
    // no line of the text is cut off.
    setFixedWidth(420);
    setFixedHeight(layout->totalHeightForWidth(420));
}

TForm8::~TForm8()
{
    if (Form8 == this) {
        Form8 = nullptr;
    }
}
