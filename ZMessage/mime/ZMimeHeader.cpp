/*
 * Forwards the parameter operations of a structured header field to a parameter list that does not
 * exist until a parameter is set, non-empty bytes are read or a list is handed in. Without a list,
 * reads give null or empty results and removal does nothing. For output, the main value a subclass
 * passes in is joined with the list's display text or its folded bytes.
 */
#include "ZMessage/mime/ZMimeHeader.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZHeaderNames.h"

Z_DEFINE_CLASS(ZMimeHeader, ZObject, 0) {}

QString ZMimeHeader::parameterForName(const QString &name, const QString &mimeCharset) const
{
    return m_list ? m_list->parameterForName(name, mimeCharset) : QString();
}

void ZMimeHeader::setParameter(const QString &value, const QString &name,
                               ZParameterEncoding encoding)
{
    if (!m_list)
        m_list = std::make_shared<ZMimeParameterList>();
    m_list->setParameter(value, name, encoding);
}

void ZMimeHeader::removeParameterForName(const QString &name)
{
    if (m_list && !name.isNull())
        m_list->removeParameterForName(name);
}

ZMimeParameters ZMimeHeader::parameters() const
{
    return m_list ? m_list->parameters() : ZMimeParameters();
}

void ZMimeHeader::setParameters(const ZMimeParameters &parameters, ZParameterEncoding encoding)
{
    // Goes through setParameter one by one, so a null value in the map removes that parameter.
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        setParameter(it.value(), it.key(), encoding);
}

void ZMimeHeader::readParameters(const QByteArray &bytes)
{
    // A new list replaces the old one whole; empty bytes leave the old one in place.
    if (!bytes.isEmpty())
        m_list = std::make_shared<ZMimeParameterList>(bytes);
}

QString ZMimeHeader::stringWithParameters(const QString &mainValue) const
{
    const QString parameters = m_list ? m_list->string() : QString();
    if (parameters.isEmpty())
        return mainValue;
    return mainValue + parameters;
}

QByteArray ZMimeHeader::dataWithParameters(const QString &mainValue,
                                           const QString &fieldName) const
{
    if (mainValue.isNull())
        return QByteArray();
    QByteArray data = zm::lossyASCIIData(mainValue);
    if (m_list) {
        // Counting the field name and main value makes the first fold fall right: with 30 of 76
        // bytes used, a 44-byte item still fits after "; ", a 45-byte one does not.
        const QByteArray folded =
            m_list->foldedDataWithUsedLength(ZHeaderPrefixLength(fieldName) + quint64(data.size()));
        if (!folded.isNull())
            data += folded;
    }
    return data;
}
