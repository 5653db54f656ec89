/*
 * Defines the messaging exception names; the text of each constant equals its identifier, so
 * logged names can be searched directly.
 */
#include "ZMessage/service/ZMessagingExceptions.h"

const QString ZMessagingException = QStringLiteral("ZMessagingException");
const QString ZTLSNotSupportedException = QStringLiteral("ZTLSNotSupportedException");
const QString ZAuthNotSupportedException = QStringLiteral("ZAuthNotSupportedException");
const QString ZAuthenticateFailedException = QStringLiteral("ZAuthenticateFailedException");
