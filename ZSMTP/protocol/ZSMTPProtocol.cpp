#include "ZSMTP/protocol/ZSMTPProtocol.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZMonitorStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSecureTCPSocket.h"
#include "ZSMTP/protocol/ZSMTPHeaderFoldingStream.h"
#include "ZSMTP/protocol/ZSMTPMessageSource.h"
#include "ZSMTP/protocol/ZSMTPOutputStream.h"
#include "ZSMTP/protocol/ZSMTPResponse.h"

#include <cctype>
#include <mutex>

const QString ZSMTPClearTextLoginRefusedKey = QStringLiteral("ClearTextLoginRefused");

Z_DEFINE_CLASS(ZSMTPProtocol, ZProtocol, 0) {}

namespace {
// How much of a line that is not a reply the greeting failure shows.
constexpr qsizetype maxShownGreetingChars = 200;

bool isWordByte(char c)
{
    const auto b = quint8(c);
    if (b >= 0x80) return true;
    return !(std::isspace(b) || std::ispunct(b) || b < 0x20);
}

// Whether the text holds "ESMTP" (any case) as a word of its own.
bool announcesESMTP(const QByteArray &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !isWordByte(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && isWordByte(text[i]))
            ++i;
        if (i - start == 5 && text.sliced(start, 5).compare("ESMTP", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::shared_ptr<ZArgument> atomArgument(const QString &atom)
{
    auto argument = ZArgument::argument();
    argument->addAtom(atom.isNull() ? QStringLiteral("") : atom);
    return argument;
}

// The parameters of MAIL or RCPT ("NAME=value" for each value given), or
// none at all.
std::shared_ptr<ZArgument> parameterArgument(const char *first, const QString &firstValue,
                                             const char *second, const QString &secondValue)
{
    if (firstValue.isNull() && secondValue.isNull()) return nullptr;
    auto argument = ZArgument::argument();
    if (!firstValue.isNull()) argument->addAtom(QLatin1String(first) + firstValue);
    if (!secondValue.isNull()) argument->addAtom(QLatin1String(second) + secondValue);
    return argument;
}

// Refuses a path holding a line break before anything is written: it goes
// into the command text itself.
QString commandWithPath(const char *command, const QString &path)
{
    return QLatin1String(command) + (path.isNull() ? QStringLiteral("") : path);
}
} // namespace

ZSMTPProtocol::ZSMTPProtocol()
{
    static std::once_flag digests;
    std::call_once(digests, [] { zb::initializeZBasicMessageDigests(); });
}

ZSMTPProtocol::~ZSMTPProtocol() = default;

std::shared_ptr<ZResponse> ZSMTPProtocol::createResponse()
{
    return std::make_shared<ZSMTPResponse>();
}

void ZSMTPProtocol::processGreeting()
{
    for (qint64 lines = 0;; ++lines) {
        if (lines >= maxResponsesPerReply()) {
            disconnect();
            handleResult(byeResponseWithReason(zFormat(
                ZLocalizedString("Protocol",
                                 "The server sent more than %ld responses in reply to one command"),
                maxResponsesPerReply())));
        }
        std::shared_ptr<ZResponse> line = readResponse();
        if (!line->isSynthetic() && line->code() < 0) {
            // Not an SMTP reply at all (a POP3 or IMAP server, say): its
            // "reply" would never end.
            const QString text = line->responseString().left(maxShownGreetingChars);
            QVariantMap info;
            info.insert(ZSyntheticResponseKey, false);
            info.insert(ZResponseStringKey, text);
            throw ZException(
                ZProtocolConnectionException,
                zFormat(
                    ZLocalizedString("Protocol", "The server did not greet as an SMTP server: %@"),
                    text),
                info);
        }
        if (!line->isOK()) zm::raiseProtocolException(ZProtocolConnectionException, line.get());
        if (!_supportsEHLO && announcesESMTP(line->remainingDataByTrimmingNewline(true)))
            _supportsEHLO = true;
        if (line->isLast()) return;
    }
}

bool ZSMTPProtocol::supportsExtension(const QString &keyword) const
{
    return _extMap && _extMap->contains(keyword);
}

bool ZSMTPProtocol::supportsAuth(quint64 type) const
{
    switch (type) {
    case ZSMTPAuthPlain:
        return supportsMechanism(QStringLiteral("PLAIN"));
    case ZSMTPAuthLogin:
        return supportsMechanism(QStringLiteral("LOGIN"));
    case ZSMTPAuthCramMD5:
        return supportsMechanism(QStringLiteral("CRAM-MD5"));
    default:
        return false;
    }
}

bool ZSMTPProtocol::supportsMechanism(const QString &mechanism) const
{
    return _extMap && _extMap->containsParameter(QStringLiteral("AUTH"), mechanism);
}

void ZSMTPProtocol::helo(const QString &domain)
{
    sendCommand(QStringLiteral("HELO"), atomArgument(domain));
}

void ZSMTPProtocol::ehlo(const QString &domain)
{
    const ZResponseList reply = sendCommand(QStringLiteral("EHLO"), atomArgument(domain));
    _extMap = ZSMTPExtensions::fromReply(reply);
    _supportsEHLO = true;
}

void ZSMTPProtocol::startTLS(bool verifyCertificate, const QString &hostName)
{
    startTLSWithCommand(QStringLiteral("STARTTLS"), verifyCertificate, hostName);
    // What the server said before the handshake may have been changed by
    // someone in the middle: only the EHLO over TLS counts from here.
    _supportsEHLO = false;
    _extMap.reset();
}

bool ZSMTPProtocol::isSecure() const
{
    auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(socket());
    return secure && secure->SSL();
}

void ZSMTPProtocol::mail(const QString &path, const QString &ret, const QString &envid)
{
    sendCommand(commandWithPath("MAIL FROM:", path),
                parameterArgument("RET=", ret, "ENVID=", envid));
}

void ZSMTPProtocol::rcpt(const QString &path, const QString &notify, const QString &orcpt)
{
    sendCommand(commandWithPath("RCPT TO:", path),
                parameterArgument("NOTIFY=", notify, "ORCPT=", orcpt));
}

void ZSMTPProtocol::dataWithMessage(const ZSMTPMessageSource &message,
                                    const QStringList &ignoringHeaders)
{
    auto smtpStream = ZSMTPOutputStream::streamWithStream(outputStream());
    // The writer's header lines are folded on the way, so none is cut.
    std::shared_ptr<ZStream> front = ZSMTPHeaderFoldingStream::streamWithStream(smtpStream);
    if (auto delegate = monitorDelegate(); delegate && _monitorIncrements > 0)
        front = ZMonitorOutputStream::streamWithStream(front, delegate, _monitorIncrements);

    sendCommand(QStringLiteral("DATA"));
    try {
        message.writeToStream(front, ignoringHeaders);
        front->flush();
        // A lone CR at the end already went out as CR LF.
        if (smtpStream->lastByte() != '\n' && smtpStream->lastByte() != '\r')
            smtpStream->writeData("\r\n");
        outputStream()->flush();
    } catch (const ZException &e) {
        if (zb::isName(e, ZUserAbortException)) throw;
        if (znet::isSocketException(e)) handleResult(byeResponseWithSocketException(e));
        // The server holds part of a message: without the final "." it
        // drops it when the connection ends, so nothing half-written is sent.
        disconnect();
        throw;
    } catch (...) {
        disconnect();
        throw;
    }
    sendCommand(QStringLiteral("."));
}

void ZSMTPProtocol::rset()
{
    sendCommand(QStringLiteral("RSET"));
}

void ZSMTPProtocol::noop()
{
    sendCommand(QStringLiteral("NOOP"));
}

void ZSMTPProtocol::quit()
{
    std::optional<ZException> failure;
    try {
        const ZResponseList reply = responsesForCommand(QStringLiteral("QUIT"));
        handleResult(reply.isEmpty() ? nullptr : reply.last());
    } catch (const ZException &e) {
        failure = e;
    }
    disconnect();
    if (!failure) return;
    // The server went away first, or said 421: nothing to report at the end.
    if (zb::isName(*failure, ZProtocolConnectionException) ||
        zb::isName(*failure, ZSocketReadFailedException))
        return;
    if (znet::isSocketException(*failure)) handleResult(byeResponseWithSocketException(*failure));
    throw *failure;
}
