// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/DiscRecord.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct PlayerModel;

// The catalog editor: the user names a disc, its artist and its tracks. It works on the record
// it is given (the program passes EditDisc) and changes only the names.
class TCDEditForm : public QDialog
{
    Q_OBJECT
public:
    explicit TCDEditForm(TDiscRecord& editDisc, QWidget* parent = nullptr);
    ~TCDEditForm() override;

    QFrame* Bevel1;
    QLabel* Label3;
    QLabel* Label1;
    QLabel* TrackTotal;
    QLabel* Label2;
    QLabel* Length;
    QLabel* Label4;
    QFrame* Bevel2;
    QLabel* Label7;
    QLabel* TrackLength;
    QLabel* Label8;
    QLineEdit* EdTitle;
    QLineEdit* EdSanatci;
    QLineEdit* EdTrack;
    QListWidget* TrackList;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void FormShow();
    void TrackListClick();
    void EdTitleExit();
    void EdSanatciExit();
    void EdTrackExit();
    // Up and Down walk the tracks without leaving the name field; true when the key was used.
    bool EdTrackKeyDown(int key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString lineFor(int track) const;
    void selectLine(int line);
    void placeAtScreenCentre(QWidget* parent);

    TDiscRecord& m_disc;
    bool m_filling = false;
    int m_rowAtPress = -1; // the selected line when the mouse went down on the list
};

// Runs one edit of the loaded disc: EditDisc gets a copy of Disc, the dialog runs modally, and
// "&Ok" stores the names through WriteCatalog under the DiscId the edit began with. When the
// same disc is still loaded afterwards (the poll loop may change DiscId while the dialog is
// open), Disc takes the edit and the function returns true: the caller then shows the names.
// A failed write throws EIniFileException and leaves Disc as it was.
bool EditCatalog(PlayerModel& player, QWidget* parent = nullptr);
