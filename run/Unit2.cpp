#include "run/Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent)
    : QDialog(parent)
{
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("New Task"));
}

TForm2::~TForm2()
{
    if (Form2 == this) {
        Form2 = nullptr;
    }
}
