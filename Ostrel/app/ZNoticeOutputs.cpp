#include "Ostrel/app/ZNoticeOutputs.h"

#include "Ostrel/core/ZExecutableLookup.h"
#include "Platform/bundle/ZBundle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace {

std::shared_ptr<ZSoundPlayer> &playerStorage()
{
    static std::shared_ptr<ZSoundPlayer> player;
    return player;
}

std::shared_ptr<ZAttentionRequester> &requesterStorage()
{
    static std::shared_ptr<ZAttentionRequester> requester;
    return requester;
}

const char *const soundExtensions[] = {"oga", "ogg", "wav", "aiff", "aif"};

QString soundInFolder(const QString &folder, const QString &name)
{
    for (const char *extension : soundExtensions) {
        const QString path = folder + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(extension);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

} // namespace

ZSoundPlayer::~ZSoundPlayer() = default;

std::shared_ptr<ZSoundPlayer> ZSoundPlayer::sharedPlayer()
{
    std::shared_ptr<ZSoundPlayer> &player = playerStorage();
    if (!player)
        player = std::make_shared<ZSoundPlayer>();
    return player;
}

void ZSoundPlayer::setSharedPlayer(std::shared_ptr<ZSoundPlayer> player)
{
    playerStorage() = std::move(player);
}

QString ZSoundPlayer::pathForSoundNamed(const QString &name)
{
    // A name is one file name, never a path.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    if (const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle()) {
        const QString found = soundInFolder(bundle->resourcePath(), name);
        if (!found.isNull())
            return found;
    }
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QDir sounds(data + QStringLiteral("/sounds"));
        QString found = soundInFolder(sounds.path(), name);
        if (!found.isNull())
            return found;
        for (const QString &theme : sounds.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            found = soundInFolder(sounds.filePath(theme + QStringLiteral("/stereo")), name);
            if (!found.isNull())
                return found;
        }
    }
    return QString();
}

void ZSoundPlayer::playSoundNamed(const QString &name)
{
    const QString path = pathForSoundNamed(name);
    if (!path.isNull()) {
        for (const char *program : {"pw-play", "paplay", "aplay"}) {
            const ostrel::ZExecutableChoice choice = ostrel::findExecutable(QString(), QString::fromLatin1(program));
            if (!choice.path.isNull() && QProcess::startDetached(choice.path, {path}))
                return;
        }
    }
    QApplication::beep();
}

ZAttentionRequester::~ZAttentionRequester() = default;

std::shared_ptr<ZAttentionRequester> ZAttentionRequester::sharedRequester()
{
    std::shared_ptr<ZAttentionRequester> &requester = requesterStorage();
    if (!requester)
        requester = std::make_shared<ZAttentionRequester>();
    return requester;
}

void ZAttentionRequester::setSharedRequester(std::shared_ptr<ZAttentionRequester> requester)
{
    requesterStorage() = std::move(requester);
}

qint64 ZAttentionRequester::requestUserAttention(bool critical)
{
    // 0 keeps the request up until the window is activated.
    const int duration = critical ? 0 : 1000;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            QApplication::alert(window, duration);
            break;
        }
    }
    return m_next++;
}

void ZAttentionRequester::cancelUserAttentionRequest(qint64)
{
}
