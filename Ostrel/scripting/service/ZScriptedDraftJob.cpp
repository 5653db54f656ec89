/*
 * Reads a draft's attachments one after another on a job thread, makes the message from them and
 * passes the result to the main thread by a queued call. readFiles drives the work: outcome()
 * gives a message or an error, the shared handover carries it across, and the queued function
 * takes it out and calls finish. abort only sets an atomic flag that the file reader is given.
 */
#include "Ostrel/scripting/service/ZScriptedDraftJob.h"

#include "Ostrel/desktop/scripting/ZScriptedAttachment.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"

#include <QCoreApplication>
#include <QList>
#include <exception>

Z_DEFINE_CLASS(ZScriptedDraftJob, ZObject, 0)
{
    // These names must match the selectors ZScriptingFacade::getURL gives the job.
    cls.addMethod("readFiles", &ZScriptedDraftJob::readFiles);
    cls.addMethod("abort", &ZScriptedDraftJob::abort);
}

ZScriptedDraftJob::ZScriptedDraftJob(ZMailToDraft draft, qint64 maxFileBytes, Finish finish)
    : m_draft(std::move(draft)), m_maxFileBytes(maxFileBytes), m_handover(std::make_shared<Handover>())
{
    m_handover->finish = std::move(finish);
}

void ZScriptedDraftJob::abort()
{
    m_aborted = true;
}

ZScriptedDraftJob::Outcome ZScriptedDraftJob::outcome()
{
    QList<ZScriptedAttachment> files;
    for (const QString &path : std::as_const(m_draft.attachments)) {
        ZScriptedAttachment file = ostrel::readScriptedAttachment(path, m_maxFileBytes, &m_aborted);
        if (file.errorNumber != 0)
            return {nullptr, file.errorNumber, file.errorText};
        files << std::move(file);
    }
    // A message of many megabytes is made here too, not on the main thread.
    try {
        // A ZException or standard exception becomes an outcome, so the script still gets an
        // answer.
        return {ZScriptingFacade::messageForDraft(m_draft, files), 0, {}};
    } catch (const ZException &e) {
        return {nullptr, 8, zFormat("Unexpected error occurred while attaching the files: %@", e.reason())};
    } catch (const std::exception &e) {
        return {nullptr, 8,
                zFormat("Unexpected error occurred while attaching the files: %@", QString::fromLocal8Bit(e.what()))};
    }
}

void ZScriptedDraftJob::readFiles()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || !m_handover || !m_handover->finish)
        return;
    Outcome result = outcome();
    {
        std::lock_guard guard(m_handover->lock);
        m_handover->outcome = std::move(result);
    }
    // The queued function shares the handover, not the job, which may be gone when the main loop
    // gets here.
    QMetaObject::invokeMethod(
        application,
        [handover = m_handover] {
            std::optional<Outcome> taken;
            {
                std::lock_guard guard(handover->lock);
                // The swap empties the slot; finish then runs with the lock already released.
                taken.swap(handover->outcome);
            }
            if (taken)
                handover->finish(*taken);
        },
        Qt::QueuedConnection);
}
