// A viewer window prints a message with a web part whose page never
// finishes loading (a picture from a server that never answers): it waits
// a bounded time, then prints what is there, the subject on the pages.
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/mime/ZMessage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The test first makes sure that the page really hangs on its picture, then times the print call
// alone and looks into the PDF it wrote. Printing has to return by its own limit, as the server
// gives the page no chance to finish.
TEST(ZViewerPrintTest, AWebPartThatNeverFinishesPrintsWithinTheWait)
{
    ASSERT_TRUE(ostrel::ZShouldUseWebKit()) << "the plug-in beside the tests loads";
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    // Takes every connection and never answers.
    QTcpServer silent;
    // No port is given, so the system picks a free one and the address is built from it below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    const QByteArray picture = "http://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/never.png";
    const auto message = std::make_shared<ZMessage>(
        nullptr, "Subject: Stalled picture\r\nMessage-ID: <stalled@example.org>\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Text before the picture</p><img src=\""
                     + picture + "\">\r\n");

    // A guarded pointer: it turns null when the document is deleted, which the wait at the end
    // relies on.
    QPointer<ZOViewerDocument> viewer = ZOViewerDocument::openMessage(message);
    ASSERT_TRUE(viewer && viewer->window());
    viewer->pane()->setShowsHTML(true);
    viewer->pane()->setLoadsRemoteURLs(true);
    ASSERT_EQ(viewer->messageView()->webViews().size(), 1);
    // A connection shows that the page got as far as asking for the picture, so what holds up
    // loading is the missing answer and not a slow start.
    ASSERT_TRUE(zServeUntil([&] { return !held.isEmpty(); }, 20000)) << "the picture was asked for";
    ASSERT_TRUE(viewer->messageView()->isLoading());

    QTemporaryDir folder;
    QPrinter printer(QPrinter::ScreenResolution);
    // Printing to a file needs no printer on the machine and leaves something to examine.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("stalled.pdf")));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(viewer->printToPrinter(printer));
    EXPECT_LT(clock.elapsed(), 6000);

    QFile file(printer.outputFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    QByteArray title;
    // The title may stand in the file as plain text or as UTF-16 with the high byte first. The
    // loop builds the second form: "S" becomes 00 53, and the 15 characters give 30 bytes.
    for (const QChar c : QStringLiteral("Stalled picture"))
        title += char(c.unicode() >> 8), title += char(c.unicode() & 0xff);
    EXPECT_TRUE(pdf.contains(title) || pdf.contains("Stalled picture"));

    viewer->close();
    zServeUntil([&] {
        // Deferred deletions are sent by hand, because in a nested wait they could otherwise stay
        // queued and the pointer would never turn null.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !viewer;
    });
    // The sockets are deleted while their server still exists; as its children they leave it on
    // deletion, so it does not delete them again.
    qDeleteAll(held);
    ZUserDefaults::setStandardUserDefaults(nullptr);
}
