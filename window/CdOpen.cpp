// SPDX-License-Identifier: GPL-3.0-or-later
// Other ways to a disc than the drive the player started with: a disc image chosen with Ctrl+O,
// and the disc that another start of the player hands over. Each opens as a dropped image does.
#include "desktop/InstanceGuard.h"
#include "player/MediaPlayer.h"
#include "record/LocalPath.h"
#include "window/Cd.h"
#include "window/FormControls.h"
#include "window/Guarded.h"
#include "window/WindowLog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>

namespace {

// What the display's tooltip says while there is no disc: where the music can come from.
const QString kNoDiscHint =
    QStringLiteral("CD yok. Bir CD kalıbı (.cue) açmak için Ctrl+O, ya da pencereye bırakın.");

bool sameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return a == b || (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath());
}

} // namespace

void TCDForm::setUpOpening()
{
    // Window-wide like the other keys; the dialogs keep their own.
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    open->setAutoRepeat(false);
    connect(open, &QShortcut::activated, this, &TCDForm::chooseDiscImage);
    connect(m_guard, &InstanceGuard::discRequested, this, &TCDForm::openHandedOverDisc);
}

void TCDForm::showNoDiscHint(bool show)
{
    Panel1->setToolTip(show ? kNoDiscHint : QString());
}

void TCDForm::chooseDiscImage()
{
    if (!m_makeDriver || findChild<QFileDialog*>())
        return;
    const QString current = CDPanel->FileName;
    const QString folder =
        LocalPath::isFile(current) ? QFileInfo(current).absolutePath() : QDir::homePath();
    // Window-modal and not waited for: the poll goes on while the user looks for a file.
    auto* dialog = new QFileDialog(this, QStringLiteral("CD kalıbı aç"), folder,
                                   QStringLiteral("CD kalıpları (*.cue *.CUE)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A dialog that hands over URLs (the desktop's, through its portal) keeps the bytes of a
    // name that is no UTF-8; the file name it gives would not.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& path) {
        const QList<QUrl> urls = dialog->selectedUrls();
        const QString kept = urls.size() == 1 ? LocalPath::fromFileUrl(urls.first()) : QString();
        loadSoon(kept.isEmpty() ? path : kept, {});
    });
    dialog->open();
}

void TCDForm::openHandedOverDisc(const QString& path, bool play)
{
    if (!m_makeDriver)
        return;
    qCInfo(lcWindow).noquote() << "Another start hands over the disc" << path
                               << (play ? "to play" : "");
    // The disc in use is not opened afresh: that would stop its music.
    if (sameFile(path, CDPanel->FileName)) {
        if (play)
            Guarded(m_transport.get(), &Transport::Give)(TransportCommand::Play);
        return;
    }
    // As if the player had been started with it: /play plays it once it has loaded.
    loadSoon(path, [this, play] { m_loop->setPlayArgument(play); });
}
