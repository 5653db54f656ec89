/*
 * Judges a batch of new messages by calling isJunkMessage() for each in turn and turning a
 * standard or ZException into that message's failed verdict, so the rest are still judged.
 */
#include "Ostrel/rules/junk/JunkEngine.h"

#include "Platform/core/ZException.h"

QList<ZJunkVerdict> JunkEngine::judgeNewMessages(const QList<std::shared_ptr<ZMessage>> &messages)
{
    QList<ZJunkVerdict> verdicts;
    verdicts.reserve(messages.size());
    for (const auto &message : messages) {
        ZJunkVerdict verdict;
        try {
            verdict.junk = isJunkMessage(message, ZJunkRecheck::No);
        } catch (const ZException &exception) {
            verdict.failed = true;
            verdict.failure = exception.reason();
        } catch (const std::exception &exception) {
            verdict.failed = true;
            verdict.failure = QString::fromLocal8Bit(exception.what());
        }
        // Also reached after a caught exception, which keeps verdict i with message i.
        verdicts << verdict;
    }
    return verdicts;
}
