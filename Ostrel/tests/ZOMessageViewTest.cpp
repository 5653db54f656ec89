// Rendering messages in the message view: headers, the MIME walk, HTML on
// the import path with its related parts, zoom, bad input, and attachments
// opened through private directories. Offscreen.
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/view/ZODefaultMessageViewDelegate.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZORemoteResources.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestMemory.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/application/ZWindow.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZMessage/mime/ZMessage.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using ostrel::ZODisplayAttributes;

// Reads a message from the directory named by OSTREL_TEST_DATA. A file that cannot be opened gives
// empty bytes, so a wrong or unset variable shows up as failed expectations about the rendering,
// not as an error here.
QByteArray fixture(const char *name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("OSTREL_TEST_DATA")) + u'/' + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::shared_ptr<ZMessage> messageOf(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

// Starts from the viewer's own dictionary, so whatever is not set here keeps that dictionary's
// value. The result is a copy: a test that cares about headers, raw source or images changes its
// own without touching the next one.
ZODisplayAttributes viewerAttributes(bool showHTML)
{
    ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.addAttributes = true;
    attributes.showHTML = showHTML;
    return attributes;
}

// What a rendering came to, flattened so that it can be compared in one expectation. The
// attachments are summed over the body views, not kept per view.
struct Rendered {
    QStringList kinds; // "text:<plain text>" or "html:<plain text>" per body view
    int attachments = 0;
};

// Renders and then reads the result back from the documents of the body views. The view keeps the
// rendering, so a test can go on to examine view.bodyViews(); a further call on the same view
// replaces it.
Rendered render(ZOMessageView &view, const std::shared_ptr<ZMessage> &message, const ZODisplayAttributes &attributes)
{
    view.setMessage(message, attributes);
    Rendered rendered;
    for (ZOTextView *body : view.bodyViews()) {
        QString text = body->document()->toPlainText();
        // Each attachment stands in the text as one object replacement character. They are counted
        // first and then removed, so a view holding "hi" and one attachment gives "text:hi" and a
        // count of 1.
        rendered.attachments += int(text.count(QChar::ObjectReplacementCharacter));
        text.remove(QChar::ObjectReplacementCharacter);
        // Trimming hides leading and trailing white space, so the expected strings need not carry
        // the line ends that a body leaves behind; line breaks inside the text do stay.
        rendered.kinds << (body->MIMEType() == ZOTextView::MIMETypeHTML ? QStringLiteral("html:") : QStringLiteral("text:")) + text.trimmed();
    }
    return rendered;
}

// Holds the background remover before each directory until opened (or
// for at most ten seconds, so a view that waits for it fails, not hangs).
class RemoverGate {
public:
    // The hook captures this gate and is installed for the whole process, so it has to be taken
    // out again before the gate's members go; the destructor sees to that.
    RemoverGate()
    {
        ostrel::setPrivateDirectoryRemovalHookForTesting([this](const QString &) {
            std::unique_lock lock(m_mutex);
            // The predicate is tested before the first wait, so once the gate is open later
            // directories pass at once. It also covers spurious wakeups, and the mutex is released
            // during the wait, so open() can take it.
            m_opened.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        });
    }
    // The order matters. Opening first keeps the wait from sitting out the ten seconds; waiting
    // next lets each removal leave the hook while the mutex and condition still exist; only then
    // is the hook cleared.
    ~RemoverGate()
    {
        open();
        ostrel::waitForPrivateDirectoryRemovals();
        ostrel::setPrivateDirectoryRemovalHookForTesting(nullptr);
    }
    void open()
    {
        {
            // The flag changes under the mutex so that a waiter cannot test it, find it false and
            // then miss the notification. Opening twice does no harm, which the destructor relies
            // on after a test has opened the gate itself.
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Gives each test a fresh view of 600 by 400 with the message content installed. Only the view is
// fresh: removal hooks, the shared property objects and the static handlers of ZOTextView and
// ZOMessageView belong to the process, so a test that changes one has to put it back.
class ZOMessageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs before each test, so this has to bear repeated calls in one process.
        ZProgramWiring::installMessageContent();
        view.resize(600, 400);
    }
    ZOMessageView view;
};

TEST_F(ZOMessageViewTest, ShowsHeadersInTheAskedOrder)
{
    const auto message = messageOf("From: first@example.org\r\nSubject: Hello\r\nX-Odd: <b>x</b>\r\n"
                                   "From: second@example.org\r\n\r\nbody\r\n");
    ZODisplayAttributes attributes = viewerAttributes(false);
    // The order of the names wins over the order in the message, where From comes first. One name
    // brings all the lines that carry it: both From lines follow, in message order between
    // themselves.
    attributes.headerNames = {"Subject", "From"};
    view.setMessage(message, attributes);
    ASSERT_TRUE(view.showsHeader());
    EXPECT_EQ(view.headerView()->document()->toPlainText(),
              "Subject: Hello\nFrom: first@example.org\nFrom: second@example.org");
    attributes.headerNames = {"*"};
    view.setMessage(message, attributes);
    const QTextDocument *all = view.headerView()->document();
    EXPECT_EQ(all->toPlainText(), "From: first@example.org\nSubject: Hello\nX-Odd: <b>x</b>\n"
                                  "From: second@example.org")
        << "in message order, HTML as plain text";
    // The name is bold up to its colon; a line without ": " is not.
    const auto weightAt = [&](const QString &needle) {
        // find() returns a cursor with the match selected and its position at the end, and
        // charFormat() describes the character before the position. "Subject:" therefore samples
        // the colon itself, the last character that should be bold, and "Hello" its final letter.
        QTextCursor cursor = all->find(needle);
        return cursor.charFormat().fontWeight();
    };
    EXPECT_GE(weightAt("Subject:"), int(QFont::Bold));
    EXPECT_LT(weightAt("Hello"), int(QFont::Bold));
    // The star means all headers only when it stands alone. Beside another name it adds nothing,
    // so just the From lines are left.
    attributes.headerNames = {"*", "From"};
    view.setMessage(message, attributes);
    EXPECT_EQ(view.headerView()->document()->toPlainText(), "From: first@example.org\nFrom: second@example.org");
    attributes.headerNames.clear();
    view.setMessage(message, attributes);
    EXPECT_FALSE(view.showsHeader());
    // A null message is valid input and empties the view, leaving no body views from the rendering
    // before.
    view.setMessage(nullptr, attributes);
    EXPECT_TRUE(view.bodyViews().isEmpty());
}

TEST_F(ZOMessageViewTest, AlternativeShowsHTMLOnlyWhenAsked)
{
    const auto message = messageOf(fixture("alternative.eml"));
    // The two choices are not symmetrical. With HTML asked for, the plain alternative disappears
    // without a trace; without it, the plain text is shown and the HTML part stays within reach as
    // an attachment. Using one view for both also checks that nothing of the first rendering is
    // carried over.
    const Rendered html = render(view, message, viewerAttributes(true));
    EXPECT_EQ(html.kinds, QStringList({"html:html body"}));
    EXPECT_EQ(html.attachments, 0);
    const Rendered both = render(view, message, viewerAttributes(false));
    EXPECT_EQ(both.kinds, QStringList({"text:plain body"}));
    EXPECT_EQ(both.attachments, 1) << "the HTML part as an attachment icon";
}

TEST_F(ZOMessageViewTest, WalksTheMIMEStructure)
{
    // Some cases turn on a detail. The related message declares an HTML root but has plain parts,
    // which are then shown one after the other in a single view. Enriched text takes the HTML
    // path, hence its "html:" kind. The uuencoded block leaves the text, so "Hi" and "Bye" become
    // neighbouring lines. In the delivery status the byte 0xE9, with no charset declared, reads as
    // U+00E9.
    const struct {
        const char *name;
        QByteArray message;
        QStringList kinds;
        int attachments;
    } cases[] = {
        {"plain named attachment",
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
         "hi\r\n--b\r\nContent-Type: text/plain; name=a.txt\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n"
         "file\r\n--b--\r\n",
         {"text:hi"}, 1},
        {"partial", "MIME-Version: 1.0\r\nContent-Type: message/partial; id=x; number=2; total=3\r\n\r\nabc",
         {"text:This is a partial message (2/3).\nTo read this message, select all of the parts of this message "
          "in the Message List, and choose \"Combine Partial Messages\" from the Message menu."},
         0},
        {"related without HTML root",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b; type=\"text/html\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--b--\r\n",
         {"text:one\ntwo"}, 0},
        {"enriched", "MIME-Version: 1.0\r\nContent-Type: text/enriched\r\n\r\n<bold>rich</bold>\r\n\r\ntext",
         {"html:rich\ntext"}, 0},
        {"uuencoded old-style", "Subject: old\r\n\r\nHi\r\nbegin 644 notes.txt\r\n&:&5L;&\\*\r\n`\r\nend\r\nBye\r\n",
         {"text:Hi\nBye"}, 1},
        {"delivery status",
         "MIME-Version: 1.0\r\nContent-Type: message/delivery-status\r\n\r\nAction: failed\r\nStatus: 5.0.0\xe9\r\n",
         {"text:Action: failed\nStatus: 5.0.0\u00e9"}, 0},
    };
    // The kinds are compared as a whole list, so an extra or missing body view fails a case just
    // as wrong text does. The name is printed to tell the cases apart.
    for (const auto &c : cases) {
        const Rendered rendered = render(view, messageOf(c.message), viewerAttributes(true));
        EXPECT_EQ(rendered.kinds, c.kinds) << c.name;
        EXPECT_EQ(rendered.attachments, c.attachments) << c.name;
    }
}

// An attachment is an object character in the text: a screen reader hears
// it only as a child of the text view, named by what its cell shows.
TEST_F(ZOMessageViewTest, AScreenReaderHearsEachAttachmentByWhatItsCellShows)
{
    // The rectangles checked below are screen positions, so the view has to be on the screen and
    // laid out before they mean anything.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QByteArray message =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "hi\r\n--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=data.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQ==\r\n--b\r\nContent-Type: text/plain; name=a.txt\r\n"
        "Content-Disposition: attachment; filename=a.txt\r\n\r\nfile\r\n--b--\r\n";
    ASSERT_EQ(render(view, messageOf(message), viewerAttributes(false)).attachments, 2);
    ZOTextView *text = nullptr;
    // Finds the body view that holds the attachments. Both have to be in the same one, since two
    // children are expected of it below.
    for (ZOTextView *body : view.bodyViews())
        if (body->document()->toPlainText().contains(QChar::ObjectReplacementCharacter)) text = body;
    ASSERT_NE(text, nullptr);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 2);
    // QAccessibleInterface::rect() is in screen coordinates, so the widget's own rectangle is
    // mapped to the screen before the two are compared.
    const QRect shown(text->mapToGlobal(QPoint(0, 0)), text->size());
    // The sizes are those of the decoded contents. Sixteen base64 characters with two of padding
    // make 4 * 3 - 2 = 10 bytes; "file" makes 4, because the line end before a boundary belongs to
    // the boundary and not to the part.
    const QString names[] = {QStringLiteral("data.bin (10 bytes)"), QStringLiteral("a.txt (4 bytes)")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface *attachment = face->child(i);
        ASSERT_NE(attachment, nullptr);
        EXPECT_EQ(attachment->text(QAccessible::Name), names[i]);
        EXPECT_EQ(attachment->role(), QAccessible::Link);
        // A reader walks this tree in both directions and also asks by position, so child, parent,
        // index and childAt have to agree. The pointers are compared, so the same interface object
        // has to come back each time, not an equal new one.
        EXPECT_EQ(attachment->parent(), face);
        EXPECT_EQ(face->indexOfChild(attachment), i);
        EXPECT_TRUE(shown.contains(attachment->rect())) << "where the cell is drawn";
        EXPECT_EQ(face->childAt(attachment->rect().center().x(), attachment->rect().center().y()), attachment);
    }
    // The text still reads as Qt's text views give it, the attachments as
    // the object characters in it.
    QAccessibleTextInterface *reading = face->textInterface();
    ASSERT_NE(reading, nullptr);
    const QString read = reading->text(0, reading->characterCount());
    EXPECT_EQ(read.count(QChar::ObjectReplacementCharacter), 2);
    EXPECT_TRUE(read.startsWith(QStringLiteral("hi"))) << read.toStdString();

    // The children have to follow the current document: after a message with two attachments, one
    // without any must leave none behind.
    render(view, messageOf("Subject: plain\r\n\r\nno attachments\r\n"), viewerAttributes(false));
    for (ZOTextView *body : view.bodyViews())
        EXPECT_EQ(QAccessible::queryAccessibleInterface(body)->childCount(), 0);
}

TEST_F(ZOMessageViewTest, CutBase64AttachmentStillShowsTextAndCell)
{
    const Rendered rendered = render(view, messageOf(fixture("cut-base64.eml")), viewerAttributes(true));
    EXPECT_EQ(rendered.kinds, QStringList({"text:still here"}));
    EXPECT_EQ(rendered.attachments, 1);
}

TEST_F(ZOMessageViewTest, RawSourceKeepsEveryByte)
{
    ZODisplayAttributes attributes = viewerAttributes(true);
    // Raw source wins over showHTML, which is still on here: the kind is text and the tags are
    // visible.
    attributes.showRawSource = true;
    // Neither 0xE9 nor 0xFF is valid UTF-8 where it stands, so decoding as UTF-8 would lose them.
    // Each byte has to become the character of the same number, U+00E9 and U+00FF. The CRLF pairs
    // turn into single line breaks.
    const Rendered rendered = render(view, messageOf("Subject: caf\xe9\r\n\r\n<p>\xff</p>\r\n"), attributes);
    EXPECT_EQ(rendered.kinds, QStringList({"text:Subject: caf\u00e9\n\n<p>\u00ff</p>"}));
}

TEST_F(ZOMessageViewTest, RelatedPartsLoadOnlyFromTheirOwnDirectory)
{
    ZTempDir elsewhere;
    QFile secret(elsewhere.filePath("secret.png"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // A real image, so that an empty answer for it below means it was refused and not that there
    // was nothing to read.
    QImage(4, 4, QImage::Format_RGB32).save(&secret, "PNG");
    secret.close();
    const Rendered rendered = render(view, messageOf(fixture("related.eml")), viewerAttributes(true));
    ASSERT_EQ(rendered.kinds.size(), 1);
    EXPECT_TRUE(rendered.kinds.at(0).startsWith(u"html:Logo:"));
    ASSERT_EQ(view.relatedDirectories().size(), 1);
    const QString directory = view.relatedDirectories().at(0);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(directory).constData(), &info), 0);
    // The mask drops the file type bits of st_mode. What is left must be 0700, so no other user
    // can list the parts or reach them by name.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ZOTextView *html = view.bodyViews().at(0);
    const QUrl logo = QUrl::fromLocalFile(directory + QStringLiteral("/img1@x/logo.png"));
    // The document has to name the written file by a full file address. The fully encoded form is
    // used because that is how the address is compared with the HTML text.
    EXPECT_TRUE(QString::fromUtf8(html->document()->toHtml().toUtf8()).contains(logo.toString(QUrl::FullyEncoded)));
    EXPECT_EQ(QImage::fromData(html->loadResource(QTextDocument::ImageResource, logo).toByteArray()).size(),
              QSize(16, 16));
    // Laid out with the image: the image shows at its size.
    EXPECT_GE(html->document()->size().height(), 16);
    // Different ways out of the directory: a readable file elsewhere, a path that starts inside
    // and climbs out with "..", a system file by its full address, and a bare relative name with
    // no scheme.
    for (const QUrl &other : {QUrl::fromLocalFile(secret.fileName()), QUrl::fromLocalFile(directory + QStringLiteral("/../x")),
                              QUrl(QStringLiteral("file:///etc/passwd")), QUrl(QStringLiteral("secret.png"))})
        EXPECT_TRUE(html->loadResource(QTextDocument::ImageResource, other).toByteArray().isEmpty())
            << other.toString().toStdString();
    // Setting no message ends the rendering and hands its directory to the background remover, so
    // the check is only meaningful after waiting for the queue.
    view.setMessage(nullptr, viewerAttributes(true));
    ostrel::waitForPrivateDirectoryRemovals();
    EXPECT_FALSE(QFileInfo::exists(directory)) << "removed with the rendering";
}

TEST_F(ZOMessageViewTest, RelatedDirectoriesGoInTheBackgroundAndNothingElse)
{
    // The remover held at its first directory: neither the next rendering
    // nor closing the view waits for it.
    RemoverGate gate;
    QStringList directories;
    {
        ZOMessageView other;
        // Each rendering releases the directory of the one before it, and the end of the scope
        // closes the view and releases the last. With three renderings, two directories go by
        // replacement and one by closing, and none of these steps may block on the held remover.
        for (int i = 0; i < 3; ++i) {
            render(other, messageOf(fixture("related.eml")), viewerAttributes(true));
            ASSERT_EQ(other.relatedDirectories().size(), 1);
            directories << other.relatedDirectories().at(0);
        }
        // The directories are siblings in one temporary folder; the paths tried further down are
        // built on that.
        EXPECT_EQ(QFileInfo(directories.at(0)).path(), QFileInfo(directories.at(2)).path());
    }
    for (const QString &directory : std::as_const(directories))
        EXPECT_TRUE(QFileInfo::exists(directory)) << "still queued: " << directory.toStdString();
    // Opened here and not left to the destructor, because the checks below need the removals done.
    // The gate stays open from now on, so the later removals in this test pass straight through.
    gate.open();
    ostrel::waitForPrivateDirectoryRemovals();
    for (const QString &directory : std::as_const(directories))
        EXPECT_FALSE(QFileInfo::exists(directory)) << "gone once the remover is: " << directory.toStdString();

    // Only a directory made in the temporary folder is removed: not one
    // elsewhere named alike, not a link to one, not the folder itself.
    ZLogCapture log;
    ZTempDir elsewhere;
    const QString lookalike = elsewhere.filePath("related-abcdef");
    ASSERT_TRUE(QDir().mkdir(lookalike));
    ASSERT_TRUE(QFile(lookalike + "/kept").open(QIODevice::WriteOnly));
    const QString made = ostrel::makePrivateDirectory(QStringLiteral("related"));
    ASSERT_FALSE(made.isEmpty());
    // The link sits in the right folder and has the right prefix, so only its being a link can
    // tell it from a directory that was made there.
    const QString link = QFileInfo(made).path() + QStringLiteral("/related-linked");
    ASSERT_TRUE(QFile::link(lookalike, link));
    // The last path begins with a directory that may be removed but leads to the folder above it,
    // so a check on the beginning of the text alone would let it through.
    for (const QString &path : {lookalike, link, QFileInfo(made).path(), made + QStringLiteral("/..")})
        ostrel::removePrivateDirectoryLater(path);
    ostrel::waitForPrivateDirectoryRemovals();
    // This file lies behind both the lookalike path and the link, so its survival shows that
    // neither was followed.
    EXPECT_TRUE(QFileInfo::exists(lookalike + "/kept"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(made));
    EXPECT_TRUE(log.contains("Not removing"));
    // The remover has just refused the link, so the test clears it away itself.
    QFile::remove(link);
    // The same directory goes at once when named by its plain path, which shows that the refusals
    // above came from the paths and not from a remover that had stopped working.
    ostrel::removePrivateDirectoryLater(made);
    ostrel::waitForPrivateDirectoryRemovals();
    EXPECT_FALSE(QFileInfo::exists(made));
}

TEST_F(ZOMessageViewTest, QuittingLeavesNoRelatedDirectoryBehind)
{
    // Each removal takes a while, as on a busy disk.
    ostrel::setPrivateDirectoryRemovalHookForTesting(
        [](const QString &) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    QStringList directories;
    {
        ZOMessageView other;
        // The second rendering queues the first directory and closing the view queues the second.
        // At 300 ms each, work should still be pending when the event loop is told to quit.
        for (int i = 0; i < 2; ++i) {
            render(other, messageOf(fixture("related.eml")), viewerAttributes(true));
            directories << other.relatedDirectories().value(0);
        }
    }
    // The quit is queued so that it arrives once exec() is running, which then returns promptly.
    // There is deliberately no waitForPrivateDirectoryRemovals() before the checks: quitting
    // itself has to drain the queue.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    for (const QString &directory : std::as_const(directories))
        EXPECT_FALSE(QFileInfo::exists(directory)) << "drained at quit: " << directory.toStdString();
    // Windows close after the loop, just before the temporary folder goes:
    // a view closed then takes its directory along.
    QString late;
    {
        ZOMessageView other;
        render(other, messageOf(fixture("related.eml")), viewerAttributes(true));
        late = other.relatedDirectories().value(0);
        ASSERT_FALSE(late.isEmpty());
    }
    // Again without a wait: after the quit the directory must be gone by the time the view's
    // destructor has returned.
    EXPECT_FALSE(QFileInfo::exists(late));
    // The hook is process-wide and would slow the removals of every later test by its 300 ms.
    ostrel::setPrivateDirectoryRemovalHookForTesting(nullptr);
}

TEST_F(ZOMessageViewTest, RemoteContentIsNeverFetchedAndPixelSizesZoom)
{
    // The handler answers nothing, since the count of accepted connections is all that matters:
    // even one connection would tell the sender that the message was opened.
    ZLoopbackServer server([](ZTestConnection &) {});
    ASSERT_NE(server.port(), 0);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.port());
    // The address appears as a linked stylesheet, a style import, an image source and an inline
    // background, because each could be fetched by a different route.
    const auto message = messageOf("MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html><head>"
                                   "<link rel=\"stylesheet\" href=\"" + base + "/s.css\">"
                                   "<style>@import url(" + base + "/i.css);</style></head><body>"
                                   "<img src=\"" + base + "/x.png\" width=\"10\" height=\"10\">"
                                   "<p style=\"font-size: 20px; background: url(" + base + "/b.png)\">Big</p>"
                                   "</body></html>");
    render(view, message, viewerAttributes(true));
    ASSERT_EQ(view.bodyViews().size(), 1);
    ZOTextView *html = view.bodyViews().at(0);
    view.sizeToFit();
    // That nothing happens can only be shown by giving it time: the loop is served for 200 ms so
    // that a request queued by rendering or layout would get out.
    zServeFor(200);
    EXPECT_EQ(server.acceptedCount(), 0);

    // The block is looked up once and read again after zooming, so the zoom has to change this
    // document in place and not build another.
    const QTextBlock big = html->document()->findBlock(html->document()->find("Big").position());
    const auto lineHeight = [&] { return big.layout()->lineAt(0).height(); };
    const qreal atOne = lineHeight();
    view.setTextSizeMultiplier(2);
    const qreal atTwo = lineHeight();
    // Line heights follow the metrics of real fonts, which need not double exactly, hence the
    // tolerance. The text is set in pixels, so this also shows that such sizes are scaled and not
    // left fixed.
    EXPECT_NEAR(atTwo / atOne, 2.0, 0.15) << atOne << " " << atTwo;
    // The multiplier is absolute, not applied on top of the last one: setting 2 twice leaves 2 and
    // not 4.
    view.setTextSizeMultiplier(2);
    EXPECT_DOUBLE_EQ(view.textSizeMultiplier(), 2.0);
}

TEST_F(ZOMessageViewTest, AllowedRemoteImagesComeLaterWithoutCookies)
{
    QByteArray png;
    {
        QImage image(24, 12, QImage::Format_RGB32);
        image.fill(Qt::green);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // The lock and the list are declared before the server, so they are destroyed after it; its
    // handler uses both for as long as it runs.
    std::mutex lock;
    QList<QByteArray> requests;
    ZLoopbackServer server([&](ZTestConnection &connection) {
        QByteArray request;
        // Collects the request up to the blank line that ends its headers. An empty result means
        // that the connection has ended, and without that test the loop would not finish.
        for (QByteArray line = connection.readLine(); !line.isEmpty() && line != "\r\n"; line = connection.readLine())
            request += line;
        {
            const std::lock_guard guard(lock);
            requests.append(request);
        }
        // Each answer offers a cookie, so a client that kept cookies would have one to send with a
        // later request.
        connection.write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nSet-Cookie: track=1\r\nContent-Length: " +
                         QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
        connection.close();
    });
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.port());
    // Three images at two addresses, so that fetching once per address can be told from fetching
    // once per image.
    const auto message = messageOf("MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>"
                                   "<img src=\"" + base + "/a.png\"><img src=\"" + base + "/a.png\">"
                                   "<img src=\"" + base + "/b.png\"></p>");
    // Set before rendering, which is when the message's remote content is asked for.
    view.setLoadsRemoteURLs(true);
    render(view, message, viewerAttributes(true));
    ASSERT_EQ(view.bodyViews().size(), 1);
    QTextDocument *document = view.bodyViews().at(0)->document();
    // The document keeps the encoded bytes as they came, so comparing them with the PNG tells a
    // finished image from an empty resource or a placeholder.
    const auto loaded = [&](const char *name) {
        return document->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(base + name)))
                   .toByteArray() == png;
    };
    EXPECT_TRUE(zServeUntil([&] { return loaded("/a.png") && loaded("/b.png"); }, 10000));
    const std::lock_guard guard(lock);
    EXPECT_EQ(requests.size(), 2) << "one request per address";
    for (const QByteArray &request : std::as_const(requests))
        EXPECT_FALSE(request.toLower().contains("cookie:")) << request.constData();
}

// An HTTP server on loopback that answers every GET with the same body and
// counts the requests (keeping connections open as a browser's server does).
class ZCountingImageServer {
public:
    // Starting the server is the last step of construction, so a request that comes in at once
    // already finds the body and the counter in place.
    explicit ZCountingImageServer(QByteArray body)
        : m_body(std::move(body)), m_server([this](ZTestConnection &connection) { serve(connection); })
    {
    }
    int requests() const { return m_requests; }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_server.port()); }

private:
    // Serves one connection until the client leaves it. An empty line from readLine() means the
    // end, while a blank header line still holds its CRLF. No request body is read, which is
    // enough for GET.
    void serve(ZTestConnection &connection)
    {
        for (;;) {
            QByteArray line = connection.readLine();
            if (line.isEmpty())
                return;
            while (line != "\r\n" && !line.isEmpty())
                line = connection.readLine();
            // Counted before the answer goes out, so a request whose client hangs up halfway still
            // counts. The counter is atomic because the test reads it while connections are being
            // served.
            ++m_requests;
            if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body))
                return;
        }
    }
    const QByteArray m_body;
    std::atomic<int> m_requests{0};
    // Declared last, so it is built after the members its handler uses and destroyed before them.
    ZLoopbackServer m_server;
};

// A message of that many distinct images on the server, a paragraph each.
std::shared_ptr<ZMessage> messageWithRemoteImages(const QByteArray &base, int count)
{
    QByteArray html = "MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n";
    // The number in each address keeps them distinct. Equal addresses would share one request, and
    // the count of images would no longer be the count of fetches to expect.
    for (int i = 0; i < count; ++i)
        html += "<p><img src=\"" + base + "/" + QByteArray::number(i) + ".png\"></p>";
    return messageOf(html);
}

TEST_F(ZOMessageViewTest, ThousandsOfRemoteImagesStopAtTheCountCap)
{
    // 500 bodies of 20000 bytes make 10,000,000 bytes, well below the 50 MB that the byte cap test
    // puts back, so here it is the count that stops the loading.
    ZCountingImageServer server(QByteArray(20000, 'x'));
    const auto message = messageWithRemoteImages(server.base(), 5000);
    // What the message itself takes, laid out without remote content.
    const quint64 before = zAllocatedBytes();
    render(view, message, viewerAttributes(true));
    view.sizeToFit();
    // The difference is taken in signed numbers, since the memory in use can also fall. It is
    // later subtracted from the total, so that only what the remote content adds is judged.
    const qint64 laidOut = qint64(zAllocatedBytes()) - qint64(before);

    ZLogCapture log;
    // Allowing remote content comes after the measured rendering, and the message is then rendered
    // again to start the loading.
    view.setLoadsRemoteURLs(true);
    render(view, message, viewerAttributes(true));
    view.sizeToFit();
    // 500 with the default settings; nothing more comes after them.
    EXPECT_TRUE(zServeUntil([&] { return server.requests() >= 500; }, 60000)) << server.requests();
    // One more second, to let a 501st request show itself if the cap were only slowing the loading
    // down.
    zServeFor(1000);
    EXPECT_EQ(server.requests(), 500);
    const qint64 remote = qint64(zAllocatedBytes()) - qint64(before) - laidOut;
    // The network access itself takes about 15 MB here, and each resource
    // about 33 kB with its reply and layout; all 5,000 took over 130 MB.
    EXPECT_LT(remote, qint64(50) * 1024 * 1024);
    EXPECT_FALSE(view.remoteContentNotice()->isHidden());
    EXPECT_TRUE(view.remoteContentNotice()->text().contains(u"not loaded"));
    // 4500 of the 5000 images are turned away, but the log may carry a single line about it and
    // not one for each.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Not loading more than 500 remote resources")).size(), 1)
        << "logged once";
    // The next message starts afresh.
    render(view, messageWithRemoteImages(server.base(), 2), viewerAttributes(true));
    // The notice and the count belong to one rendering: two images are far below the cap, so the
    // notice has to be hidden again although remote loading is still on.
    EXPECT_TRUE(view.remoteContentNotice()->isHidden());
}

TEST_F(ZOMessageViewTest, RemoteBytesStopAtTheirCap)
{
    const auto settings = ZDisplayProperty::sharedProperty();
    const qint64 cap = 100000;
    // The property object is shared by the whole process, so the cap is put back on the last line
    // of the test.
    settings->setMaxRemoteContentBytes(cap);
    ZCountingImageServer server(QByteArray(20000, 'x'));
    const auto message = messageWithRemoteImages(server.base(), 100);
    ZLogCapture log;
    view.setLoadsRemoteURLs(true);
    render(view, message, viewerAttributes(true));
    view.sizeToFit();
    EXPECT_TRUE(zServeUntil([&] { return !view.remoteContentNotice()->isHidden(); }, 30000));
    // Fetches already under way when the notice appears may still reach the server. After half a
    // second they are taken to have settled, and the count read then must not move during another.
    zServeFor(500);
    const int requests = server.requests();
    zServeFor(500);
    EXPECT_EQ(server.requests(), requests) << "no request after the cap";
    // The five that fit, the one that passed the cap and those running beside it.
    EXPECT_LE(requests, int(cap / 20000) + 1 + ZORemoteResources::maxParallelFetches);
    // Adds up what the document really holds; an image that was not loaded counts as 0 bytes. Five
    // bodies of 20000 bytes come to exactly 100000, which the cap still allows, while a sixth
    // would make 120000.
    qint64 loaded = 0;
    QTextDocument *document = view.bodyViews().at(0)->document();
    for (int i = 0; i < 100; ++i)
        loaded += document->resource(QTextDocument::ImageResource,
                                     QUrl(QString::fromLatin1(server.base() + "/" + QByteArray::number(i) + ".png")))
                      .toByteArray()
                      .size();
    EXPECT_GT(loaded, 0);
    EXPECT_LE(loaded, cap);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Stopped loading the remote content of one message after 100000 bytes"))
                  .size(),
              1);
    settings->setMaxRemoteContentBytes(50 * 1024 * 1024);
}

TEST_F(ZOMessageViewTest, ShowsListedImagesAsImages)
{
    QByteArray png;
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // The second part calls itself a PNG but holds plain words, so it has to pass the type check
    // and then fail in decoding.
    const QByteArray message = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                               "Content-Type: image/png; name=p.png\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                               png.toBase64() + "\r\n--b\r\nContent-Type: image/png; name=bad.png\r\n\r\nnot png\r\n--b--\r\n";
    ZODisplayAttributes attributes = viewerAttributes(true);
    attributes.showImageContents = true;
    attributes.imageTypes = {"png"};
    render(view, messageOf(message), attributes);
    ASSERT_EQ(view.bodyViews().size(), 1);
    QStringList captions;
    QList<QSize> sizes;
    // Attachments are not separate objects in a QTextDocument: their image and caption are
    // properties of the character format. The walk therefore goes through the fragments of each
    // block and skips those of ordinary text.
    for (QTextBlock block = view.bodyViews().at(0)->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() != zak::ZTextAttachmentObjectType)
                continue;
            captions << format.property(zak::ZTextAttachmentCaptionProperty).toString();
            sizes << format.property(zak::ZTextAttachmentImageProperty).value<QImage>().size();
        }
    ASSERT_EQ(captions.size(), 2);
    EXPECT_TRUE(captions.at(0).isEmpty()) << "no label without ShowImageInfo";
    // The picture is kept in its own size, neither scaled to the view nor replaced by an icon.
    EXPECT_EQ(sizes.at(0), QSize(8, 8));
    EXPECT_TRUE(captions.at(1).startsWith(u"bad.png (")) << "an undecodable image falls back to the icon with label";
}

TEST_F(ZOMessageViewTest, AntialiasingReachesEveryTextViewOfLaterRenderingsToo)
{
    // A function and not a list, because each rendering may replace the body views and pointers
    // taken earlier would be stale. The header view is added in front, since bodyViews() is only
    // about the body.
    const auto views = [&] {
        QList<ZOTextView *> all = view.bodyViews();
        all.prepend(view.headerView());
        return all;
    };
    // One plain and one enriched part, so that both a text view and an HTML view are there when
    // the setting changes.
    render(view, messageOf("Subject: A\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                           "--b\r\nContent-Type: text/plain\r\n\r\none\r\n"
                           "--b\r\nContent-Type: text/enriched\r\n\r\n<bold>two</bold>\r\n--b--\r\n"),
           viewerAttributes(true));
    ASSERT_GE(view.bodyViews().size(), 2);
    view.setUsesAntialiasText(false);
    for (ZOTextView *text : views())
        EXPECT_FALSE(text->usesAntialiasText());
    // The setting is not repeated before this rendering: the message view has to remember it and
    // pass it on to the views it makes now.
    render(view, messageOf("Subject: B\r\n\r\nthree\r\n"), viewerAttributes(false));
    ASSERT_FALSE(view.bodyViews().isEmpty());
    for (ZOTextView *text : views())
        EXPECT_FALSE(text->usesAntialiasText()) << "a later rendering's views too";
    view.setUsesAntialiasText(true);
    for (ZOTextView *text : views())
        EXPECT_TRUE(text->usesAntialiasText());
}

// Replaces the static handlers of ZOTextView, so that opening, asking, saving and alerting are
// recorded and no application or dialog comes up. The lambdas refer to locals of this test, so the
// handlers are cleared at its end.
TEST(ZOTextViewTest, OpensAttachmentsReadOnlyInPrivateDirectories)
{
    QStringList opened;
    QStringList asked;
    ZOTextView::setFileOpener([&](const QString &path) {
        // The path is noted before the answer is given, so a file that nothing opens is in the
        // list too; the check on opened.last() further down needs this.
        opened << path;
        return !path.endsWith(u".unopenable");
    });
    ZOTextView::setOpenQuestion([&](const QString &name) {
        asked << name;
        return false;
    });
    ZTempDir saveDir;
    ZOTextView::setSavePanel([&](const QString &name) { return saveDir.filePath(name); });
    QStringList alerts;
    ZOTextView::setAlert([&](const QString &title, const QString &) { alerts << title; });
    ZOTextView view;
    const auto text = ZFileWrapper::regularFileWrapperWithContents("hello", "../../note.txt");
    ASSERT_TRUE(view.openAttachment(text));
    ASSERT_TRUE(view.openAttachment(text));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened.at(0), opened.at(1)) << "each opening gets its own directory";
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(opened.at(0)).constData(), &info), 0);
    // Only the owner may read it, and nobody may write it, so changes made in the opened copy are
    // not mistaken for changes to the message.
    EXPECT_EQ(info.st_mode & 0777, 0400u);
    EXPECT_EQ(QFileInfo(opened.at(0)).fileName(), "_._note.txt") << "the name made safe";
    EXPECT_EQ(QFileInfo(QFileInfo(opened.at(0)).path()).fileName().left(11), "attachment-");
    // A script asks first, and is not opened when refused.
    EXPECT_FALSE(view.openAttachment(ZFileWrapper::regularFileWrapperWithContents("#!/bin/sh\n", "run.txt")));
    EXPECT_FALSE(view.openAttachment(ZFileWrapper::regularFileWrapperWithContents("x", "setup.desktop")));
    // The two are caught for different reasons: run.txt has a harmless name but begins with "#!",
    // while setup.desktop has harmless contents but a telling name. The refusal keeps both from
    // the opener, so the count of opened files stays at 2.
    EXPECT_EQ(asked, QStringList({"run.txt", "setup.desktop"}));
    EXPECT_EQ(opened.size(), 2);
    // Nothing opens it: saved instead, with the owner's write permission back.
    EXPECT_TRUE(view.openAttachment(ZFileWrapper::regularFileWrapperWithContents("data", "x.unopenable")));
    EXPECT_TRUE(QFileInfo(opened.last()).permissions().testFlag(QFileDevice::WriteOwner));
    QFile saved(saveDir.filePath("x.unopenable"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "data");
    // The directory of the target does not exist, so the save fails: it returns false and raises
    // one alert that names the file without its path.
    EXPECT_FALSE(view.doSaveFileWrapper(text, saveDir.filePath("missing/dir/n.txt")));
    EXPECT_EQ(alerts, QStringList({"Could not save the attachment \"n.txt\"."}));
    ZOTextView::setFileOpener(nullptr);
    ZOTextView::setOpenQuestion(nullptr);
    ZOTextView::setSavePanel(nullptr);
    ZOTextView::setAlert(nullptr);
}

} // namespace

namespace {

TEST_F(ZOMessageViewTest, ImportedHTMLWiderThanTheWindowWidensTheMessage)
{
    QScrollArea scroll;
    // A resizable area fits the view to its viewport but respects the view's minimum size. The
    // horizontal scroll bar therefore appears only when the view asks for more than the roughly
    // 500 pixels there are.
    scroll.setWidgetResizable(true);
    scroll.resize(500, 300);
    auto *held = new ZOMessageView;
    // The scroll area takes ownership of the view, so the test does not delete it.
    scroll.setWidget(held);
    scroll.show();
    render(*held, messageOf("Content-Type: text/html\r\n\r\n<table width=1500><tr><td>wide</td></tr></table>"),
           viewerAttributes(true));
    held->sizeToFit();
    EXPECT_GE(held->minHTMLWidth(), 1500);
    EXPECT_GE(held->bodyViews().at(0)->width(), 1500);
    // The scroll bar follows from layout events, which run only while the event loop is served.
    EXPECT_TRUE(zServeUntil([&] { return scroll.horizontalScrollBar()->isVisible(); }));
    render(*held, messageOf("Content-Type: text/html\r\n\r\n<p>narrow</p>"), viewerAttributes(true));
    held->sizeToFit();
    EXPECT_EQ(held->minHTMLWidth(), 0) << "a new rendering measures again";
    EXPECT_TRUE(zServeUntil([&] { return !scroll.horizontalScrollBar()->isVisible(); }));
}

// A window delegate that takes every key, as the main window does those it binds.
class KeyTakingController : public QObject, public ZWindowHandleKeyDownEvent {
public:
    bool windowHandleKeyDownEvent(ZWindow *, QKeyEvent *event) override
    {
        // Every key is recorded but only J is claimed. That lets the test tell a key that was
        // offered from one that was consumed.
        keys.append(event->key());
        return event->key() == Qt::Key_J;
    }
    QList<int> keys;
};

TEST_F(ZOMessageViewTest, TextViewKeysAndLinksGoThroughTheDelegate)
{
    ZWindow window;
    KeyTakingController controller;
    window.setDelegate(&controller);
    auto *held = new ZOMessageView;
    window.setCentralWidget(held);
    ZODefaultMessageViewDelegate delegate(held);
    // Set before there are any body views, so the views made by the rendering below have to be
    // given the delegate as they are created.
    held->setTextDelegate(&delegate);
    window.show();
    render(*held, messageOf("Subject: Keys\r\n\r\nsee https://example.org/x\r\n"), viewerAttributes(false));
    ASSERT_FALSE(held->bodyViews().isEmpty());
    ZOTextView *body = held->bodyViews().at(0);
    EXPECT_EQ(body->delegate(), &delegate) << "later renderings' views get the delegate too";
    QTest::keyClick(body, Qt::Key_J);
    // Down is offered to the controller as well, although it does not take it: the window is asked
    // before the text view gets to act on a key.
    QTest::keyClick(body, Qt::Key_Down);
    EXPECT_EQ(controller.keys, (QList<int>{Qt::Key_J, Qt::Key_Down})) << "the window's key handling comes first";

    // Links the rule lets through open by the message view, in the
    // background when the settings say so: the window is put back in front.
    QList<QUrl> launched;
    QWidget other;
    // Stands in for an application that comes to the front when it opens a link: the second window
    // activates itself and so takes the focus from the viewer.
    ZOMessageView::setLinkLauncher([&](const QUrl &url) {
        launched.append(url);
        other.show();
        other.activateWindow();
    });
    const auto misc = ZMiscProperty::sharedProperty();
    const bool background = misc->opensLinksInBackground();
    misc->setOpensLinksInBackground(true);
    window.activateWindow();
    ASSERT_TRUE(zServeUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_TRUE(delegate.openLink(QVariant(QStringLiteral("https://example.org/y"))));
    EXPECT_TRUE(zServeUntil([&] { return QApplication::activeWindow() == &window; }))
        << "the viewer stays in front";
    // The wait above could be satisfied before the other window had come forward. Serving past the
    // refocus time and looking again shows that the viewer stays active.
    zServeFor(ZOMessageView::backgroundLinkRefocusMs + 200);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    misc->setOpensLinksInBackground(false);
    // A link may arrive as a string or as a QUrl in the variant; the two calls cover one form
    // each.
    EXPECT_TRUE(delegate.openLink(QVariant(QUrl(QStringLiteral("https://example.org/z")))));
    EXPECT_TRUE(zServeUntil([&] { return QApplication::activeWindow() == &other; }))
        << "without the setting the opened application comes forward";
    misc->setOpensLinksInBackground(background);
    // The launcher is static and refers to locals of this test, so it is cleared before they go.
    ZOMessageView::setLinkLauncher(nullptr);
    EXPECT_EQ(launched, (QList<QUrl>{QUrl("https://example.org/y"), QUrl("https://example.org/z")}));
}

TEST_F(ZOMessageViewTest, PrintsTheTextPathInThePrinterFont)
{
    ZTempDir folder;
    ZODisplayAttributes attributes = viewerAttributes(true);
    attributes.headerNames = QStringList{QStringLiteral("Subject")};
    render(view, messageOf("Subject: Printed\r\nContent-Type: text/html\r\n\r\n<p>Body <b>strong</b></p>"),
           attributes);
    ASSERT_TRUE(view.showsHeader());
    const std::unique_ptr<ZOMessageView> printable = view.printableViewWithMinSize(QSizeF(451, 698));
    ASSERT_TRUE(printable->showsHeader());
    ASSERT_EQ(printable->bodyViews().size(), 1) << "the texts in one view";
    const QFont font = ZViewProperty::sharedProperty()->messageViewerProperty()->printerFont();
    const QTextDocument *printed = printable->bodyViews().at(0)->document();
    // The cursor from find() has the word selected, so this is the format of its last letter.
    // Taking a word that the HTML makes bold shows that the printer font's family and size also
    // reach text with formatting of its own.
    const QTextCharFormat strong = QTextCursor(printed->find(QStringLiteral("strong"))).charFormat();
    EXPECT_EQ(strong.font().family(), font.family());
    EXPECT_EQ(strong.font().pointSizeF(), font.pointSizeF());
    EXPECT_GE(printable->width(), 600) << "451 points are 601 pixels";

    QPrinter printer(QPrinter::HighResolution);
    // Writing a PDF to the temporary folder keeps the test independent of any installed printer
    // and leaves bytes that can be examined.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("text.pdf")));
    EXPECT_TRUE(view.printMessage(&printer));
    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF")) << "one document";
    // The search for "/Type /Page" also finds each "/Type /Pages", the node that groups the pages,
    // so those are subtracted. One page under one such node gives 2 - 1 = 1.
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1)
        << "a short message takes one page";
}

} // namespace

namespace {

TEST_F(ZOMessageViewTest, AttachmentsOpenOnADoubleClickAndDragOutAsOneWritableFile)
{
    view.show();
    render(view,
           messageOf("Subject: Files\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                     "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
                     "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                     "filename=figures.csv\r\n\r\npayload\r\n--b--\r\n"),
           viewerAttributes(false));
    ASSERT_FALSE(view.bodyViews().isEmpty());
    ZOTextView *body = view.bodyViews().constLast();
    const int at = int(body->document()->toPlainText().indexOf(QChar::ObjectReplacementCharacter));
    ASSERT_GE(at, 0);
    QTextCursor cursor(body->document());
    // The character format is that of the character before the cursor's position, so the cursor
    // has to move past the object character. Left at its start, it would report the text in front
    // of the attachment.
    cursor.setPosition(at);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const auto wrapper = zak::fileWrapperOfAttachment(cursor.charFormat());
    ASSERT_TRUE(wrapper);

    // Each call hands over a new QMimeData that the caller owns. Both are kept alive together, so
    // the equal addresses below mean a shared file and not a name used again.
    std::unique_ptr<QMimeData> first(body->mimeDataForAttachment(wrapper));
    std::unique_ptr<QMimeData> second(body->mimeDataForAttachment(wrapper));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->urls().size(), 1);
    EXPECT_EQ(first->urls(), second->urls()) << "dragged twice, written once";
    const QString path = first->urls().at(0).toLocalFile();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Unlike a file written for opening, which is 0400, a dragged one belongs to its receiver from
    // then on and has to be writable.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the owner may move it, nobody may run it";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("payload"));

    QStringList opened;
    ZOTextView::setFileOpener([&](const QString &opening) {
        opened << opening;
        return true;
    });
    QTextCursor before(body->document());
    before.setPosition(at);
    // The cursor's rectangle lies at the left edge of the attachment, so three pixels to the right
    // the point falls within its cell.
    const QPoint point = body->cursorRect(before).center() + QPoint(3, 0);
    // The click goes to the viewport, because that is the widget which receives the mouse events
    // of a scrolling text view.
    QTest::mouseDClick(body->viewport(), Qt::LeftButton, {}, point);
    // Cleared before the assertion, which would leave the test on failure with a handler that
    // still refers to its locals.
    ZOTextView::setFileOpener(nullptr);
    ASSERT_EQ(opened.size(), 1) << "a double click on the attachment opens it";
    EXPECT_EQ(QFileInfo(opened.at(0)).fileName(), QStringLiteral("figures.csv"));
}

} // namespace

namespace {

TEST_F(ZOMessageViewTest, ScrollingCommandsMoveTheScrollAreaThatHoldsTheView)
{
    // The fixture's view stands alone, so the command has nothing to move and reports that by
    // returning false.
    EXPECT_FALSE(view.scrollPageDown()) << "nothing to scroll outside a scroll area";
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    scroll.resize(400, 200);
    auto *held = new ZOMessageView;
    scroll.setWidget(held);
    scroll.show();
    QByteArray body;
    for (int line = 0; line < 200; ++line)
        body += "line " + QByteArray::number(line) + "\r\n";
    render(*held, messageOf("Subject: Long\r\n\r\n" + body), viewerAttributes(false));
    held->sizeToFit();
    QScrollBar *bar = scroll.verticalScrollBar();
    // The range of the bar is known only after layout. More than two pages are asked for so that a
    // page and a line down stay clear of the end, where the value would be clamped and the sums
    // below would be off.
    ASSERT_TRUE(zServeUntil([&] { return bar->maximum() > 2 * bar->pageStep(); }));
    EXPECT_TRUE(held->scrollPageDown());
    EXPECT_EQ(bar->value(), bar->pageStep());
    EXPECT_TRUE(held->scrollLineDown());
    EXPECT_EQ(bar->value(), bar->pageStep() + bar->singleStep());
    EXPECT_TRUE(held->scrollLineUp());
    EXPECT_TRUE(held->scrollPageUp());
    // A page and a line down, then a line and a page up, must cancel out exactly and end at the
    // top.
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
