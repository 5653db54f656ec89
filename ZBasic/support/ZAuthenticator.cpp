#include "ZBasic/support/ZAuthenticator.h"

#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZBasic/text/ZURLExtensions.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

Z_DEFINE_CLASS(ZAuthenticator, ZObject, 0) {}

namespace {
std::mutex s_defaultLock;
std::shared_ptr<ZAuthenticator> s_default; // guarded by s_defaultLock
} // namespace

ZAuthenticator::~ZAuthenticator() = default;

std::shared_ptr<ZAuthenticator> ZAuthenticator::defaultAuthenticator()
{
    std::lock_guard lock(s_defaultLock);
    return s_default;
}

void ZAuthenticator::setDefaultAuthenticator(const std::shared_ptr<ZAuthenticator> &authenticator)
{
    std::lock_guard lock(s_defaultLock);
    s_default = authenticator;
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::requestPasswordInfoForURL(const ZURL &url,
                                                                         const QString &title,
                                                                         const QString &message,
                                                                         bool savePassword)
{
    std::unique_lock request(_lock, std::defer_lock);
    if (zIsMainThread()) {
        // The request being answered may be waiting for this very thread.
        while (!request.try_lock()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        request.lock();
    }
    {
        std::lock_guard state(m_stateLock);
        _URL = url;
        _title = title;
        _message = message;
        _savePassword = savePassword;
    }
    return passwordInfo();
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::passwordInfo()
{
    zb::subclassResponsibility(this, zsel("passwordInfo"));
}

ZURL ZAuthenticator::URL() const
{
    std::lock_guard state(m_stateLock);
    return _URL;
}

QString ZAuthenticator::scheme() const
{
    return URL().scheme();
}

QString ZAuthenticator::userName() const
{
    return zb::decodeURLPart(URL().user());
}

QString ZAuthenticator::hostName() const
{
    return URL().host();
}

std::optional<int> ZAuthenticator::port() const
{
    const int p = URL().port();
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

QString ZAuthenticator::title() const
{
    std::lock_guard state(m_stateLock);
    return _title;
}

QString ZAuthenticator::message() const
{
    std::lock_guard state(m_stateLock);
    return _message;
}

bool ZAuthenticator::savePassword() const
{
    std::lock_guard state(m_stateLock);
    return _savePassword;
}
