/*
 * Takes one line from the inherited line reader as one response, passing false so that the line
 * end stays in the bytes.
 */
#include "ZMessage/service/ZResponseInputStream.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZResponseInputStream, ZLineInputStream, 0) {}

ZResponseInputStream::ZResponseInputStream(std::shared_ptr<ZStream> stream)
    : ZLineInputStream(std::move(stream))
{}

ZResponseInputStream::~ZResponseInputStream() = default;

QByteArray ZResponseInputStream::readResponseData()
{
    return readLineDataTrimmingNewline(false);
}
