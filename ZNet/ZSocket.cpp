/*
 * Gives the socket classes their common base, whose operations all end in subclassResponsibility
 * and so have no result of their own. A concrete socket has to override each one its callers use;
 * a forgotten override shows only when it is called.
 */
#include "ZNet/ZSocket.h"

#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZObjectExtensions.h"

Z_DEFINE_CLASS(ZSocket, ZObject, 0)
{
    cls.addMethod("isReadable", &ZSocket::isReadable);
    cls.addMethod("isWritable", &ZSocket::isWritable);
    cls.addMethod("close", &ZSocket::close);
    cls.addMethod("abort", &ZSocket::abort);
}

ZSocket::ZSocket()
{
    showState();
}

ZSocket::~ZSocket() = default;

bool ZSocket::isReadable()
{
    zb::subclassResponsibility(this, zsel("isReadable"));
}

bool ZSocket::isWritable()
{
    zb::subclassResponsibility(this, zsel("isWritable"));
}

qint64 ZSocket::readBytes(void *, qint64)
{
    zb::subclassResponsibility(this, zsel("readBytes:length:"));
}

void ZSocket::writeBytes(const void *, qint64)
{
    zb::subclassResponsibility(this, zsel("writeBytes:length:"));
}

void ZSocket::close()
{
    zb::subclassResponsibility(this, zsel("close"));
}

void ZSocket::abort()
{
    zb::subclassResponsibility(this, zsel("abort"));
}

bool ZSocket::showState()
{
    // Initialized by the first call, which the constructor makes, so changing the default after
    // the first socket exists has no effect.
    static const bool flag =
        ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ZSocketShowState"));
    return flag;
}
