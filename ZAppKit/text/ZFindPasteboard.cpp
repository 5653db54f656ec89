/*
 * Reads and writes one find buffer, choosing between the clipboard's and the process's by the same
 * test both ways, so a reader looks where the writer put the data.
 */
#include "ZAppKit/text/ZFindPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <memory>

namespace {

std::unique_ptr<QMimeData> &processFindBuffer()
{
    static std::unique_ptr<QMimeData> buffer;
    return buffer;
}

} // namespace

namespace zak {

const QMimeData *findPasteboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsFindBuffer())
        return clipboard->mimeData(QClipboard::FindBuffer);
    return processFindBuffer().get();
}

void setFindPasteboard(QMimeData *data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Both branches take ownership; reset deletes the contents held before.
    if (clipboard && clipboard->supportsFindBuffer())
        clipboard->setMimeData(data, QClipboard::FindBuffer);
    else
        processFindBuffer().reset(data);
}

} // namespace zak
