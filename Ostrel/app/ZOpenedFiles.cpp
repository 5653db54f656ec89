#include "Ostrel/app/ZOpenedFiles.h"

#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <system_error>

ZOpenedFiles::ZOpenedFiles(CurrentAccount currentAccount, Editor editor)
    : m_currentAccount(std::move(currentAccount)), m_editor(std::move(editor))
{
}

bool ZOpenedFiles::openFile(const QString &path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path.toStdString(), error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory)
            ZLog("%@: %@", QStringLiteral("openFile"), QString::fromStdString(error.message()));
        return false;
    }
    if (status.type() == std::filesystem::file_type::directory)
        return false;
    m_filenames.append(path);
    if (!m_pending) {
        m_pending = true;
        QTimer::singleShot(0, this, [this] { openQueuedFiles(); });
    }
    return true;
}

void ZOpenedFiles::openQueuedFiles()
{
    m_pending = false;
    const QStringList paths = std::exchange(m_filenames, {});
    const std::shared_ptr<ZMailAccount> account = m_currentAccount ? m_currentAccount() : nullptr;
    if (!account || paths.isEmpty()) {
        QApplication::beep();
        return;
    }
    const auto multipart = ZMultipart::multipartWithSubType(QStringLiteral("mixed"), {});
    for (const QString &path : paths) {
        const std::shared_ptr<ZFileWrapper> wrapper = ZFileWrapper::fileWrapperWithPath(path);
        if (!wrapper)
            continue;
        if (std::shared_ptr<ZBodyPart> part = ostrel::bodyPartWithFileWrapper(*wrapper))
            multipart->addBodyPart(part);
    }
    if (multipart->numberOfBodyParts() == 0)
        return;
    auto message = std::make_shared<ZMessage>();
    message->setMultipart(multipart);
    message->saveChanges();
    if (m_editor)
        m_editor(message, account);
}
