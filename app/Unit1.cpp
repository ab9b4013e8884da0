#include "app/Unit1.h"

#include "base/ArchiveFile.h"
#include "base/DialogFolders.h"
#include "base/Dialogs.h"
#include "base/KeepOnScreen.h"
#include "base/Locale.h"
#include "base/NewFile.h"
#include "app/MainRules.h"
#include "app/Unit7.h"
#include "database/DefaultDatabase.h"
#include "database/Outbox.h"
#include "database/ResearchDatabase.h"
#include "database/ServerWait.h"
#include "database/StatusTexts.h"
#include "database/Unit6.h"
#include "results/Unit3.h"
#include "results/Unit4.h"
#include "run/Journal.h"
#include "run/ResearchState.h"
#include "run/Sequencer.h"
#include "run/Unit2.h"
#include "scoring/Archive.h"
#include "settings/StationGeometry.h"
#include "settings/Unit5.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>

using namespace vemra;

// Set by the constructor and cleared by the destructor, so it is null outside the window's
// lifetime.
TForm1* Form1 = nullptr;

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint,
                        QStyle::StandardPixmap picture, const char* name)
{
    auto* b = new QPushButton(parent->style()->standardIcon(picture), caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setFixedSize(150, 40);
    b->setIconSize(QSize(24, 24));
    b->setToolTip(hint);
    // A flat button draws no frame: the one with the keyboard focus gets
    // one, so that Tab shows where Space or Enter will act.
    b->setStyleSheet(QStringLiteral("QPushButton:focus { border: 2px solid palette(highlight); "
                                    "border-radius: 3px; }"));
    return b;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
{
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    vemra::KeepOnScreen(this, vemra::ScreenFit::Inside);
    setWindowTitle(QStringLiteral("Vemra. Oculomotor delayed response task"));
    setMinimumSize(600, 400);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    btn6 = MakeButton(this, QStringLiteral("&Database"), QStringLiteral("View all results in the database"),
                      QStyle::SP_DriveHDIcon, "btn6");
    btn1 = MakeButton(this, QStringLiteral("S&tart"), QStringLiteral("Start Task"),
                      QStyle::SP_MediaPlay, "btn1");
    btn4 = MakeButton(this, QStringLiteral("&Options"), QStringLiteral("Set research options"),
                      QStyle::SP_FileDialogDetailedView, "btn4");
    btn2 = MakeButton(this, QStringLiteral("&Analyze"),
                      QStringLiteral("Visual preview (animation) of each task"),
                      QStyle::SP_MediaSeekForward, "btn2");
    btn5 = MakeButton(this, QStringLiteral("&Save"), QStringLiteral("Save last research to arhive"),
                      QStyle::SP_DialogSaveButton, "btn5");
    btn3 = MakeButton(this, QStringLiteral("&Results"), QStringLiteral("Display results and statistics"),
                      QStyle::SP_FileDialogInfoView, "btn3");
    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setTextFormat(Qt::PlainText);
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btn2->setEnabled(false);
    btn5->setEnabled(false);
    btn3->setEnabled(false);
    outbox_status = new QLabel(this);
    outbox_status->setObjectName(QStringLiteral("outbox_status"));

    connect(btn1, &QPushButton::clicked, this, &TForm1::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm1::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TForm1::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TForm1::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TForm1::btn5Click);
    connect(btn6, &QPushButton::clicked, this, &TForm1::btn6Click);

    FormCreate();
}

// The window can be destroyed without a closeEvent, so the connection is closed here too. The
// global is cleared only while it still points to this window, which leaves a newer window's
// pointer alone.
TForm1::~TForm1()
{
    con.close();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::FormCreate()
{
    resize(600, 400);

    const bool connected = ConnectDatabase();
    ResearchState& state = Research();
    state.database_unavailable = !connected;
    state.database_read_only = connected && con.readOnly();
    if (state.database_unavailable) {
        btn6->setEnabled(false);
    }

    if (SeparatorConflicts(DecimalSeparator())) {
        state.separator_conflict = true;
        Dialogs::message(
            this, MessageIcon::Error, MessageButtons::Ok,
            QStringLiteral(
                "On this computer, the decimal separator is set to \";\".\n"
                "This application uses the \";\" character when opening and saving files. "
                "Therefore, you will not be able to successfully save or open text files.\n"
                "If you want to use all the features of this application, we recommend that "
                "you change the decimal separator within the Control Panel."));
    }
    // Researches that a crash, a power cut or a logout interrupted.
    for (const RecoveredResearch& recovered : RecoverJournals(ResearchDataFolder())) {
        Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok, RecoveryMessage(recovered));
    }
    // Researches kept while the database could not be reached.
    DeliverOutbox(this, true);
    FormResize();
}

namespace {

// What work on the server beside the event loop came to.
struct ServerWork {
    bool reached = false;  // the connection opened, and the work ran
    QString error;         // why it did not open
    bool cut = false;      // the examiner cancelled
};

// Runs `work` on a connection of its own to the server at `location`, on a
// thread of its own, while a progress window with Cancel shows `text` and
// the windows keep answering. Cancel cuts the connection.
ServerWork OnServerBesideTheEventLoop(QWidget* parent, const QString& text, const QString& location,
                                      const QString& server, const std::function<void(ResearchDatabase&)>& work)
{
    ServerWork done;
    ServerCut cut;
    Dialogs::progressInBackground(
        parent, text,
        [&](const Dialogs::ProgressReport&) {
            static std::atomic<int> connections{0};
            const ServerCut::Scope cut_scope(cut);
            ResearchDatabase db(QStringLiteral("vemra-beside-%1").arg(++connections));
            if (db.open(location)) {
                done.reached = true;
                work(db);
            } else {
                done.error = QStringLiteral("the database %1 cannot be reached: %2").arg(server, db.lastError());
            }
        },
        [&cut] { cut.cut(); });
    done.cut = cut.wasCut();
    return done;
}

// SendOutbox beside the event loop. An entry whose transaction was cut
// stays in the outbox, and one whose commit went through is found by its
// uuid at the next sending, so that none is stored twice.
OutboxDelivery SendOutboxInBackground(QWidget* parent, const QString& location, const QString& server,
                                      const QString& folder)
{
    OutboxDelivery delivery;
    const ServerWork work = OnServerBesideTheEventLoop(
        parent, QStringLiteral("Storing the researches kept on this computer..."), location, server,
        [&](ResearchDatabase& db) { delivery = SendOutbox(db, folder); });
    if (!work.reached) {
        delivery.error = work.error;
    }
    delivery.waiting = static_cast<int>(OutboxEntries(folder).size());
    if (work.cut && delivery.waiting > 0) {
        delivery.error = QStringLiteral("the sending was cancelled");
    }
    return delivery;
}

} // namespace

vemra::InsertResult TForm1::StoreResearchRow(QWidget* parent, const ResearchRow& row)
{
    if (con.engine() != DatabaseEngine::PostgreSql) {
        return StoreResearch(con, row);
    }
    InsertResult result;
    const ServerWork work =
        OnServerBesideTheEventLoop(parent, QStringLiteral("Storing the research in the database..."), con.location(),
                                   con.displayName(), [&](ResearchDatabase& db) { result = StoreResearch(db, row); });
    if (!work.reached) {
        result.unreachable = true;
        result.error = work.error;
    }
    if (work.cut && result.id < 0) {
        result.unreachable = true;
        result.error = QStringLiteral("the storing was cancelled");
    }
    return result;
}

QString TForm1::DeliverOutbox(QWidget* parent, bool off_gui_thread)
{
    OutboxDelivery delivery;
    if (!Research().database_unavailable && con.isOpen() && !OutboxFolder().isEmpty()) {
        if (off_gui_thread && con.engine() == DatabaseEngine::PostgreSql &&
            !OutboxEntries(OutboxFolder()).isEmpty()) {
            delivery = SendOutboxInBackground(parent, con.location(), con.displayName(), OutboxFolder());
        } else {
            delivery = SendOutbox(con, OutboxFolder());
        }
    }
    ShowOutboxStatus();
    for (const QString& warning : {DamagedEntriesMessage(delivery), UnreadableEntriesMessage(delivery)}) {
        if (!warning.isEmpty()) {
            Dialogs::message(parent, MessageIcon::Warning, MessageButtons::Ok, warning);
        }
    }
    const QString stored = DeliveredMessage(delivery);
    if (!stored.isEmpty()) {
        Dialogs::message(parent, MessageIcon::Information, MessageButtons::Ok, stored);
    }
    return OutboxHoldsUp(delivery, static_cast<int>(OutboxEntries(OutboxFolder()).size()));
}

void TForm1::ShowOutboxStatus()
{
    outbox_status->setText(OutboxStatusText(static_cast<int>(OutboxEntries(OutboxFolder()).size())));
    outbox_status->adjustSize();
    FormResize();
}

bool TForm1::ConnectDatabase()
{
    con.close();
    // The very first start of an installed program on this account makes
    // its database in the user's data folder, and says so once.
    QString created;
    if (DatabaseLocationIsDefault()) {
        const DefaultDatabase database = ProgramDefaultDatabase();
        QString error;
        switch (PrepareFirstStart(database, &error)) {
        case FirstStart::Created:
            created = database.file;
            break;
        case FirstStart::Failed:
            Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok, ConnectFailureText(error));
            return false;
        case FirstStart::NotFirst:
            break;
        }
    }
    if (con.open(DatabaseLocation())) {
        if (!created.isEmpty()) {
            Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok, FirstStartText(created));
        }
        // Found, but no research can be stored there in this run.
        if (con.readOnly()) {
            Dialogs::message(this, MessageIcon::Warning, MessageButtons::Ok, ReadOnlyWarningText(con));
        }
        return true;
    }
    Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok, OpenFailureText(con));
    return false;
}

void TForm1::FormResize()
{
    const int w = frameGeometry().width();
    const int h = frameGeometry().height();
    const int bw = btn1->width();
    const int bh = btn1->height();
    const int right = (w / 3) * 2 - bw / 2;
    const int left = w / 3 - bw / 2;
    const int row1 = h / 4 - bh / 2;
    const int row2 = h / 2 - bh / 2;
    const int row3 = (h / 4) * 3 - bh / 2;
    btn1->move(right, row1);
    btn2->move(right, row2);
    btn3->move(right, row3);
    btn6->move(left, row1);
    btn4->move(left, row2);
    btn5->move(left, row3);
    // The status line along the bottom of the client area.
    const int line = statusLine->sizeHint().height();
    statusLine->setGeometry(8, height() - line - 6, std::max(0, width() - 16), line);
    // Above it, how many researches wait in the outbox.
    const int waiting = outbox_status->sizeHint().height();
    outbox_status->setGeometry(8, height() - line - 6 - waiting, std::max(0, width() - 16), waiting);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centring happens on the first show only, so hiding and showing the window again keeps the
    // place the user moved it to. The available geometry leaves out areas such as the taskbar.
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    FormResize();
}

void TForm1::btn1Click()
{
    const ResearchSettings& settings = Form5->settings;
    if (StartRefusedByInterval(settings)) {
        Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok,
                         QStringLiteral("You have selected too many second task stimuli (squares or "
                                        "digits) for the desired delay interval.\n"
                                        "Increase the delay interval or decrease the number of "
                                        "second task stimuli."));
        return;
    }
    if (StartAsksOverwrite(Research(), settings)) {
        const auto answer = Dialogs::message(
            this, MessageIcon::Information, MessageButtons::YesNo,
            QStringLiteral("You did not save the last research.\n"
                           "The following research will overwrite existing research data.\n"
                           "Continue?"));
        if (answer != MessageAnswer::Yes) {
            return;
        }
    }
    // Without the station's geometry the research runs in pixels only,
    // which the examiner is told once.
    static bool told_pixels_only = false;
    if (!told_pixels_only && StationSettings() && !StationGeometryOf(Form2->screen()).isComplete()) {
        told_pixels_only = true;
        Dialogs::message(this, MessageIcon::Information, MessageButtons::Ok, PixelsOnlyMessage());
    }
    // The marker port, when markers are on: one that cannot be opened is
    // reported here, before the person sits down.
    if (!Form2->PrepareMarkers()) {
        return;
    }
    Dialogs::showModal(Form2);
}

void TForm1::btn2Click()
{
    Dialogs::showModal(Form3);
}

void TForm1::btn3Click()
{
    Dialogs::showModal(Form4);
}

void TForm1::btn4Click()
{
    Dialogs::showModal(Form5);
}

void TForm1::btn6Click()
{
    // The window then shows the researches kept until now.
    DeliverOutbox(this, true);
    Dialogs::showModal(Form6);
}

// Prefers the fixed Windows folder when it exists, then the system's documents folder, then the
// home folder.
QString TForm1::InitialSaveFolder()
{
    const QString classic = QStringLiteral("c:\\My Documents");
    if (QFileInfo(classic).isDir()) {
        return classic;
    }
    // Where the documents folder does not exist, the home folder serves, so
    // that the dialog never starts in a folder that is not there.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void TForm1::btn5Click()
{
    ResearchState& state = Research();
    // The name of the person whose research the archive text holds: after
    // an older research has been opened, subject_name is that research's
    // person, while Save still writes the last research run.
    const QString archived = ArchiveSubjectName(state.ArchiveText);
    const QString person = (state.ArchiveText.isEmpty() ? state.subject_name : archived).trimmed();
    // The dialog starts where the last archive was saved or opened.
    const QString last = LastFolder(DialogFolder::Archive);
    const QString folder = !last.isEmpty()               ? last
                           : save_file_name.isEmpty() ? InitialSaveFolder()
                                                      : QFileInfo(save_file_name).absolutePath();
    QString proposed = save_file_name.isEmpty() ? QString()
                                                : QDir(folder).filePath(QFileInfo(save_file_name).fileName());
    if (!person.isEmpty()) {
        proposed = QDir(folder).filePath(person);
    }

    FileDialogRequest request;
    request.title = QStringLiteral("Snimite rezultate za arhivu");
    request.filter = QStringLiteral("Text Files (*.txt)");
    request.defaultSuffix = QStringLiteral("txt");
    request.directory = folder;
    request.fileName = proposed;
    const std::optional<QString> chosen = Dialogs::saveFileName(this, request);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    const QString path = WithDefaultSuffix(*chosen, request.defaultSuffix);
    save_file_name = path;

    QString error;
    if (!WriteArchiveText(path, state.ArchiveText, &error)) {
        statusLine->clear();
        Dialogs::message(this, MessageIcon::Error, MessageButtons::Ok,
                         QStringLiteral("The research could not be saved to %1.\n%2")
                             .arg(QDir::toNativeSeparators(path), error));
        return;
    }
    state.research_saved = true;
    // The archive's name is on the disk before the research's journal goes.
    SyncFolder(QFileInfo(path).absolutePath());
    ResearchKeptSafely(SafeCopy::Archive);
    RememberFolder(DialogFolder::Archive, path);
    statusLine->setText(SavedFileStatus(path));
}

// Returns true at once when there is nothing to ask. Otherwise only an explicit Yes lets the
// window close.
bool TForm1::FormCloseQuery()
{
    if (!ExitAsksUnsaved(Research(), Form5->settings)) {
        return true;
    }
    return Dialogs::message(this, MessageIcon::Information, MessageButtons::YesNo,
                            QStringLiteral("You did not save the last research to a file.\n"
                                           "Exit without saving?")) == MessageAnswer::Yes;
}

void TForm1::FormClose()
{
    con.close();
    // The help window may be open beside the main window; the program ends
    // when the main window closes.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Skipping this window keeps close() from being called on it again while its own
        // closeEvent is still running.
        if (w != this && w->isVisible()) {
            w->close();
        }
    }
}

// The question comes before any clean-up: a refused close ignores the event and returns with the
// database still connected and the other windows open.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}
