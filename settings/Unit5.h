// The settings window: the parameters of the next research. It owns the
// program's ResearchSettings, which the other windows read here, and keeps
// the rules between them. Every change takes effect at once; there is no OK
// or Cancel.
#pragma once

#include "base/DialogFolders.h"
#include "base/Dialogs.h"
#include "settings/ResearchSettings.h"
#include "settings/SettingsControls.h"

#include <QDialog>
#include <QPalette>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vemra {
class MarkerSettingsGroup;
class DisplayGeometryGroup;
}

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // Every change made in this window takes effect here at once.
    vemra::ResearchSettings settings;

    vemra::RadioGroup* radio1 = nullptr;  // form
    vemra::RadioGroup* radio2 = nullptr;  // second task

    // The "Set" rows.
    QFrame* Panel1 = nullptr;
    QPushButton* btn1 = nullptr;  // circle colour
    QPushButton* btn2 = nullptr;  // square (numbers) colour
    QPushButton* btn3 = nullptr;  // background colour
    QPushButton* btn4 = nullptr;  // cross colour
    QPushButton* btn5 = nullptr;  // own instructions

    // Up-down controls with their number boxes and labels.
    vemra::UpDown* UpDown6 = nullptr;  // items
    vemra::UpDown* UpDown5 = nullptr;  // second_cnt
    vemra::UpDown* UpDown1 = nullptr;  // diameter
    vemra::UpDown* UpDown2 = nullptr;  // timer1
    vemra::UpDown* UpDown3 = nullptr;  // timer2
    vemra::UpDown* UpDown4 = nullptr;  // timer3
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;

    QCheckBox* m_click = nullptr;
    QCheckBox* save_w = nullptr;
    QCheckBox* save_db = nullptr;

    QPushButton* btnOpen = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnHelp = nullptr;
    QLabel* Label11 = nullptr;  // under Open

    // This station's event markers, a group of their own.
    vemra::MarkerSettingsGroup* markers = nullptr;
    // The station's display geometry, kept apart from the research settings.
    vemra::DisplayGeometryGroup* display_geometry = nullptr;

public Q_SLOTS:
    void radio1Click();
    void radio2Click();
    void save_wClick();
    void m_clickClick();
    void save_dbClick();
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btnOpenClick();
    void btnCloseClick();
    void btnHelpClick();

public:
    // The open dialog `Open`, shared by own instructions and archive
    // loading: its filter and extension, the given title, and the folder of
    // the file last picked through it.
    vemra::FileDialogRequest OpenDialog(const QString& title, vemra::DialogFolder folder) const;
    // Remembers the folder of a file picked through the open dialog.
    void OpenDialogPicked(const QString& file_name, vemra::DialogFolder folder);

    // The correction of the second-task count, run however the window closes.
    void FormClose();
    // Closing goes through here, whichever way the window is closed.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void UpdateDiameterBound();
    void BuildControls();
    void SetLabel10Red(bool red);

    QPalette label10_palette_;
    QWidget* content_ = nullptr;
};

extern TForm5* Form5;
