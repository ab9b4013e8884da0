/*
 * Shows a read-only text guide in a dialog that can stay open beside another window. The
 * constructor loads the text from an embedded resource through HelpText. ShowBeside ties the
 * dialog to an owner's native window and ReleaseFrom undoes that tie, so callers pair the two with
 * the same owner.
 */
#include "app/Unit7.h"

#include "base/KeepOnScreen.h"

#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QWindow>
#include <QVBoxLayout>

TForm7* Form7 = nullptr;

// The guide is a resource of a static library: registered on first use,
// since nothing else pulls its object file into the program.
static void LoadHelpResource()
{
    // Qt requires this macro to be used outside any namespace, which is why the function is a
    // static one at global scope.
    Q_INIT_RESOURCE(app);
}

TForm7::TForm7(QWidget* parent)
    : QDialog(parent)
{
    Form7 = this;
    setObjectName(QStringLiteral("Form7"));
    vemra::KeepOnScreen(this, vemra::ScreenFit::Inside);
    setWindowTitle(QStringLiteral("Help"));
    resize(640, 480);

    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both colours are set together, so a dark desktop theme cannot leave light text on the white
    // background.
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    memo->setPalette(palette);
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    memo->setFont(font);
    memo->setPlainText(HelpText());
    // Esc released in the memo closes the window as well.
    memo->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo);

    FormCreate();
}

TForm7::~TForm7()
{
    if (Form7 == this) {
        Form7 = nullptr;
    }
}

void TForm7::FormCreate()
{
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

// Returns an empty string when the resource cannot be opened, and the window then shows an empty
// memo.
QString TForm7::HelpText()
{
    LoadHelpResource();
    QFile file(QStringLiteral(":/vemra/HelpText.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// Key events go to the focused memo first, so the dialog's own handler may not see them. Returning
// true ends the handling of the Esc release here; everything else takes the normal path.
bool TForm7::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm7::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void TForm7::ShowBeside(QWidget* owner)
{
    // Asking for the id forces the native window to be created; before that, windowHandle() would
    // return null and no transient parent could be set ahead of show().
    winId();
    QWindow* help = windowHandle();
    QWindow* over = owner ? owner->window()->windowHandle() : nullptr;
    if (help && over) {
        help->setTransientParent(over);
    }
    show();
    raise();
    activateWindow();
}

void TForm7::ReleaseFrom(QWidget* owner)
{
    QWindow* help = windowHandle();
    QWindow* over = owner ? owner->window()->windowHandle() : nullptr;
    // Detaches only from this owner, so a tie made since then to another window survives.
    if (help && over && help->transientParent() == over) {
        help->setTransientParent(nullptr);
    }
}
