#include "database/Unit6.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent)
    : QDialog(parent)
{
    Form6 = this;
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Database Vemra"));
}

TForm6::~TForm6()
{
    if (Form6 == this) {
        Form6 = nullptr;
    }
}
