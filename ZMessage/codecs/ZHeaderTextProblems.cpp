/*
 * The destructor does the logging, so a decoding call that returns early or throws still reports
 * what it met.
 */
#include "ZMessage/codecs/ZHeaderTextProblems.h"

#include "Platform/core/ZLog.h"

namespace zm {

ZHeaderTextProblems::~ZHeaderTextProblems()
{
    if (m_first.isNull())
        return;
    if (m_more == 0)
        ZLog("%@", m_first);
    else
        ZLog("%@ (and %ld more in this header)", m_first, m_more);
}

} // namespace zm
