// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/CdAudioDriver.h"
#include "player/MediaPlayer.h"
#include "record/LocalPath.h"
#include "record/RegularFile.h"
#include "record/UserError.h"
#include "shared/PlayerModel.h"
#include "window/Cd.h"
#include "window/Guarded.h"
#include "window/WindowLog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <utility>

namespace {

// The cue sheet a drop names: a file's URL, as file managers give it, or its path or file:
// URI as text. Empty for anything else, drives and their cdda: URIs included.
QString droppedCueSheet(const QMimeData* data)
{
    if (!data)
        return {};
    QString path;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (!urls.isEmpty() && urls.first().isLocalFile())
            path = LocalPath::fromFileUrl(urls.first());
    } else if (data->hasText()) {
        path = DeviceFromArgument(data->text().trimmed());
    }
    return QFileInfo(path).suffix().compare(u"cue", Qt::CaseInsensitive) == 0 ? path : QString();
}

} // namespace

void TCDForm::setDriverMaker(DriverMaker maker)
{
    m_makeDriver = std::move(maker);
    setAcceptDrops(bool(m_makeDriver));
}

void TCDForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_makeDriver && !droppedCueSheet(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TCDForm::dropEvent(QDropEvent* event)
{
    const QString path = droppedCueSheet(event->mimeData());
    if (!m_makeDriver || path.isEmpty())
        return;
    event->acceptProposedAction();
    loadSoon(path, {});
}

// After the event that asked for it has ended: the file manager that dragged the file, or the
// copy that handed it over, waits for its answer, and an error box must not hold it up.
void TCDForm::loadSoon(const QString& path, std::function<void()> opened)
{
    QTimer::singleShot(0, this, [this, path, opened = std::move(opened)] {
        try {
            LoadDisc(path);
            if (opened)
                opened();
        } catch (const std::exception& error) {
            ErrorReportingApplication::ReportError(error);
        }
    });
}

void TCDForm::LoadDisc(const QString& path)
{
    // A drive may be plugged in later; a cue sheet must be there. It is looked at without
    // waiting, as the image's own opening does: a FIFO named like a sheet is no missing file.
    if (!path.startsWith(QLatin1String("/dev/"))) {
        const RegularFile sheet = RegularFile::open(LocalPath::toNative(path));
        if (sheet.problem != RegularFile::Problem::None)
            throw UserError(sheet.problemText(QStringLiteral("The file"), path));
    }
    qCInfo(lcWindow).noquote() << "Loading the disc" << path;
    // The new disc opens first: a sheet that cannot be played is told of and changes nothing,
    // and the disc in use plays on.
    std::unique_ptr<CdAudioDriver> driver = m_makeDriver(path);
    if (const int code = driver->open())
        throw TMediaPlayer::DriverError(*driver, code);
    // The drive in use goes as an ejected disc would: the next poll opens the image again and
    // loads its disc as the first poll after start-up does.
    m_loop->ClearDisc();
    CDPanel->ReplaceDriver(std::move(driver));
    CDPanel->FileName = CDPanel->driver().deviceName();
    m_model.PlayerState = psInitial;
    m_loop->SetTransportButtons(psNoDisc);
    m_loop->SetPollRate(m_model.PlayerState);
}
