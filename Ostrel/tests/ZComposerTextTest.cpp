// A composer's attachments and status bar: where attached files go by
// "InsertAttachments", the Attach Files panel and its check box, opening an
// attachment from its read-only copy (written again only when the copy's
// date changed; files that could run ask first; message files open in a
// viewer), dragging one out, and the status line with its kept line number.
// A POP3 account that never connects; windows offscreen; a recording opener
// and question; real files in a temporary folder.
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorAttachments.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorStatusBar.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZComposerTestSupport.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QTest>

#include <sys/stat.h>

namespace {

// Works one composer's attachments and status bar directly, then checks the editor's text, the
// copies on disk, the stored defaults and the status line. SetUp swaps the file opener, the open
// question, the save panel and the message opener for recorders, so a double click ends in one of
// the fixture's lists instead of a program or dialog. An attachment is a single replacement
// character in the text, and tests reach it by position through attachmentAt(). The last test
// needs no composer and calls the line counter by itself.
const QChar attachmentCharacter = QChar::ObjectReplacementCharacter;

class ZComposerTextTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_application = startComposerApplication();
        const auto account = addComposerAccount(QStringLiteral("Home"), QStringLiteral("me@a.example"));
        m_composer = ZODocumentController::sharedDocumentController()->newMessage(account);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use the
        // composer and its parts without checking them again.
        ASSERT_TRUE(m_composer && m_composer->textView() && m_composer->attachments());
        // Records the path and answers with opens, so a test can play a system where nothing opens
        // the file.
        ZOTextView::setFileOpener([this](const QString &path) {
            opened << path;
            return opens;
        });
        // The answer is no each time, so a file that asks first can never reach the opener in
        // these tests.
        ZOTextView::setOpenQuestion([this](const QString &name) {
            asked << name;
            return false;
        });
        // An empty path stands for a cancelled panel, so nothing is saved.
        ZOTextView::setSavePanel([this](const QString &name) {
            savePanels << name;
            return QString();
        });
        ZOEditorAttachments::setMessageOpener(
            [this](const std::shared_ptr<ZMessage> &message) { openedMessages << message->subject(); });
    }
    void TearDown() override
    {
        // These hooks are static and capture this fixture. Left in place they would call into a
        // destroyed object during a later test.
        ZOTextView::setFileOpener(nullptr);
        ZOTextView::setOpenQuestion(nullptr);
        ZOTextView::setSavePanel(nullptr);
        ZOEditorAttachments::setMessageOpener(nullptr);
        closeComposers();
        stopComposerApplication(m_application);
        ZAccountsTest::TearDown();
    }

    // The file closes when the function returns, so the bytes are on disk before the caller uses
    // the path.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    ZMessageEditor *text() const { return m_composer->textView(); }
    // setPlainText() leaves the caret at the start and clears the undo history. The caret is moved
    // to the end, where a user would be after typing the text.
    void setText(const QString &string)
    {
        text()->setPlainText(string);
        text()->moveCursor(QTextCursor::End);
    }
    QTextCharFormat attachmentAt(int position) const
    {
        QTextCursor cursor(text()->document());
        // charFormat() describes the character before the cursor, hence the one added: for
        // position 0 the cursor goes to 1 and reads the first character.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Keeps the permission bits and drops the file type, so the result compares directly with
        // values such as 0700.
        return info.st_mode & 07777;
    }

    std::shared_ptr<ZAppController> m_application;
    ZOEditorDocument *m_composer = nullptr;
    ZTempDir m_dir;
    // Filled in call order by the recorders; opened[1] is the path from the second call to the
    // opener.
    QStringList opened, asked, savePanels, openedMessages;
    bool opens = true;
};

TEST_F(ZComposerTextTest, AttachmentsGoAfterTheTextOnALineOfTheirOwnOrReplaceTheSelection)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "aaa");
    const QString b = writeFile(QStringLiteral("b.txt"), "bbb");
    const QString c = writeFile(QStringLiteral("c.txt"), "ccc");
    ZOEditorAttachments *attachments = m_composer->attachments();

    // Off (the default): after the text, one line break before the first.
    setText(QStringLiteral("hello"));
    attachments->doAddAttachmentsWithFileNames({a, b});
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("hello\n") + attachmentCharacter + attachmentCharacter);
    // The text already ends in attachments, so the third one joins their line without another
    // break.
    attachments->doAddAttachmentsWithFileNames({c});
    EXPECT_EQ(text()->toPlainText(),
              QStringLiteral("hello\n") + attachmentCharacter + attachmentCharacter + attachmentCharacter);
    // "hello" takes positions 0 to 4, the break 5, a.txt 6 and b.txt 7, which puts c.txt at 8.
    EXPECT_EQ(zak::fileWrapperOfAttachment(attachmentAt(8))->preferredFilename(), QStringLiteral("c.txt"));
    // An empty text gets none.
    setText(QString());
    attachments->doAddAttachmentsWithFileNames({a});
    EXPECT_EQ(text()->toPlainText(), QString(attachmentCharacter));

    // On: in place of the selection, and one undo takes them out again.
    ZUserDefaults::standardUserDefaults().setBool(true, ZInsertAttachmentsKey);
    setText(QStringLiteral("hello"));
    QTextCursor selection = text()->textCursor();
    // Positions 1 to 4 select "ell", so "h" and "o" remain on either side of the two attachments.
    selection.setPosition(1);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    text()->setTextCursor(selection);
    attachments->doAddAttachmentsWithFileNames({a, b});
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("h") + attachmentCharacter + attachmentCharacter + QStringLiteral("o"));
    // One undo has to bring back the selected text and remove both attachments, so the replacement
    // must be a single edit step.
    text()->document()->undo();
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("hello"));

    // Nothing readable: nothing inserted, the path logged.
    ZLogCapture log;
    // The log capture is already in place, so it sees the line written during this call.
    attachments->doAddAttachmentsWithFileNames({m_dir.filePath(QStringLiteral("gone.txt"))});
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("hello"));
    EXPECT_TRUE(log.contains(QStringLiteral("gone.txt")));
}

TEST_F(ZComposerTextTest, ThePanelsCheckBoxWritesThePlacementAndCancelWritesNothing)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "aaa");
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    ZOEditorAttachments *attachments = m_composer->attachments();

    attachments->addAttachments(nullptr);
    // Held through a QPointer, which turns null by itself if the panel is deleted after closing.
    QPointer<QFileDialog> panel = attachments->openPanel();
    ASSERT_TRUE(panel);
    auto *box = panel->findChild<QCheckBox *>(QStringLiteral("addAttachmentsCheckBox"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked()); // on while "InsertAttachments" is off
    box->setChecked(false);
    panel->reject();
    // An invalid value means nothing was stored at all; a stored false would fail here too.
    EXPECT_FALSE(defaults.objectForKey(ZInsertAttachmentsKey).isValid());

    attachments->addAttachments(nullptr);
    panel = attachments->openPanel();
    ASSERT_TRUE(panel);
    // The box is the inverse of the default: unchecked means insert at the selection, so accepting
    // stores true.
    panel->findChild<QCheckBox *>(QStringLiteral("addAttachmentsCheckBox"))->setChecked(false);
    panel->selectFile(a);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual and still runs the file dialog's own version.
    static_cast<QDialog *>(panel.data())->accept(); // QFileDialog checks the choice first
    EXPECT_TRUE(defaults.boolForKey(ZInsertAttachmentsKey));
    EXPECT_EQ(text()->toPlainText().count(attachmentCharacter), 1);
}

TEST_F(ZComposerTextTest, OpeningWritesAReadOnlyCopyOnceAndAgainWhenItsDateChanged)
{
    setText(QString());
    m_composer->attachments()->doAddAttachmentsWithFileNames({writeFile(QStringLiteral("notes.txt"), "notes")});
    ZOEditorAttachments *attachments = m_composer->attachments();
    attachments->textViewDoubleClickedOnCell(text(), attachmentAt(0), 0);
    ASSERT_EQ(opened.size(), 1);
    const QString copy = opened[0];
    EXPECT_TRUE(copy.startsWith(attachments->privateFolder() + u'/'));
    // Only the owner may enter the folder that holds the copies.
    EXPECT_EQ(modeOf(QFileInfo(copy).absolutePath()), mode_t(0700));
    // 0333 covers the write and execute bits of owner, group and others, so every one of them must
    // be off.
    EXPECT_EQ(modeOf(copy) & 0333, mode_t(0)); // neither writable nor executable
    const QDateTime written = QFileInfo(copy).lastModified();

    // Written once: a second open leaves the copy as it is (its inode too).
    const auto inodeOf = [](const QString &path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    };
    // The path alone would not reveal a copy that was replaced under the same name; a changed
    // inode would.
    const auto firstInode = inodeOf(copy);
    attachments->textViewDoubleClickedOnCell(text(), attachmentAt(0), 0);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], copy);
    EXPECT_EQ(inodeOf(copy), firstInode);

    // Touched since: written again from the attachment.
    {
        QFile file(copy);
        ::chmod(QFile::encodeName(copy).constData(), 0600);
        // The copy is read-only, so its mode is changed before it can be opened for writing. The
        // braces close the file before the next double click looks at it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("changed");
        // An hour back is a clear difference whatever the file system's time resolution. The date
        // is older than before, so a test for newer dates alone would miss it.
        ASSERT_TRUE(file.setFileTime(written.addSecs(-3600), QFileDevice::FileModificationTime));
    }
    attachments->textViewDoubleClickedOnCell(text(), attachmentAt(0), 0);
    ASSERT_EQ(opened.size(), 3);
    QFile reread(opened[2]);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    // The content comes from the attachment again, so the outside change "changed" is gone.
    EXPECT_EQ(reread.readAll(), QByteArray("notes"));

    // Nothing opens it: offered for saving, the copy writable again.
    opens = false;
    // The opener still records the path before it answers false, which makes this copy opened[3].
    attachments->textViewDoubleClickedOnCell(text(), attachmentAt(0), 0);
    EXPECT_EQ(savePanels, QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(modeOf(opened[3]) & 0200, mode_t(0200));

    // Dragged out: the copy, writable by its owner, as a file URL.
    std::unique_ptr<QMimeData> dragged(attachments->textViewWriteCell(text(), attachmentAt(0), 0));
    ASSERT_TRUE(dragged);
    // The URL names the very copy made by the first open; dragging does not write a second file
    // elsewhere.
    EXPECT_EQ(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(copy)});
    EXPECT_EQ(modeOf(copy) & 0200, mode_t(0200));
}

TEST_F(ZComposerTextTest, WhatCouldRunAsksFirstAndNamesStayInsideThePrivateFolder)
{
    const auto insert = [this](const std::shared_ptr<ZFileWrapper> &wrapper) {
        QTextCursor cursor(text()->document());
        // Each wrapper goes to the end, so the first inserted is at position 0 and the second at
        // 1.
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(zak::attachmentString(), zak::textAttachmentWithFileWrapper(wrapper));
    };
    setText(QString());
    insert(ZFileWrapper::regularFileWrapperWithContents("[Desktop Entry]\nExec=true\n", QStringLiteral("run.desktop")));
    // Built in memory because a name with a path in it cannot be made as a plain file in the
    // temporary folder.
    insert(ZFileWrapper::regularFileWrapperWithContents("x", QStringLiteral("../x")));
    ZOEditorAttachments *attachments = m_composer->attachments();

    attachments->textViewDoubleClickedOnCell(text(), attachmentAt(0), 0);
    EXPECT_EQ(asked, QStringList{QStringLiteral("run.desktop")});
    // A refused question ends the matter: the file is neither opened nor offered for saving.
    EXPECT_TRUE(opened.isEmpty()); // answered no
    EXPECT_TRUE(savePanels.isEmpty());

    attachments->textViewDoubleClickedOnCell(text(), attachmentAt(1), 1);
    // Since the question would answer no, an entry here means this file went to the opener without
    // being stopped by it.
    ASSERT_EQ(opened.size(), 1);
    // Canonical paths resolve ".." and links, so a path that begins with the folder but climbs out
    // of it would not pass. The added slash keeps a neighbour with a longer name from matching.
    const QString folder = QFileInfo(attachments->privateFolder()).canonicalFilePath();
    EXPECT_TRUE(QFileInfo(opened[0]).canonicalFilePath().startsWith(folder + u'/')) << opened[0].toStdString();
    // Cutting only the slash from "../x" would leave a name starting with dots, which this rules
    // out.
    EXPECT_FALSE(QFileInfo(opened[0]).fileName().startsWith(u'.'));
}

TEST_F(ZComposerTextTest, AMessageFileOpensInAViewerWindow)
{
    auto message = std::make_shared<ZMessage>(nullptr, QByteArray("Subject: Lunch\r\nFrom: a@b.example\r\n\r\nhi\r\n"));
    setText(QString());
    QTextCursor cursor(text()->document());
    cursor.insertText(zak::attachmentString(),
                      zak::textAttachmentWithFileWrapper(ostrel::initMessageFileWithMessage(message)));
    m_composer->attachments()->textViewDoubleClickedOnCell(text(), attachmentAt(0), 0);
    EXPECT_EQ(openedMessages, QStringList{QStringLiteral("Lunch")});
    EXPECT_TRUE(opened.isEmpty());
    // A message goes to its viewer without a copy on disk, so the private folder has not been
    // made.
    EXPECT_TRUE(m_composer->attachments()->privateFolder().isEmpty());
}

TEST_F(ZComposerTextTest, TheStatusLineTellsLineColumnCharacterAndSelection)
{
    ZOEditorStatusBar *bar = m_composer->statusBar();
    m_composer->setShowsStatus(true);
    EXPECT_TRUE(ZUserDefaults::standardUserDefaults().boolForKey(ZShowMessageEditorStatusKey));
    // isVisibleTo() asks whether the view would show along with its window, so the window itself
    // need not be on screen.
    EXPECT_TRUE(bar->statusView()->isVisibleTo(m_composer->window()));

    struct Case {
        const char *name;
        QString text;
        int anchor, position;
        QString expected;
    };
    const QString hundred(100, u'x');
    const QList<Case> cases = {
        {"empty", QString(), 0, 0, QStringLiteral("1:0     Character: 0 of 0 (0%)")},
        {"after the first break", QStringLiteral("ab\ncd"), 3, 3, QStringLiteral("2:0     Character: 3 of 5 (60%)")},
        {"end without a final break", QStringLiteral("ab\ncd"), 5, 5, QStringLiteral("2:2     Character: 5 of 5 (100%)")},
        {"a third, truncated", QStringLiteral("abc"), 1, 1, QStringLiteral("1:1     Character: 1 of 3 (33%)")},
        {"half", hundred + hundred, 100, 100, QStringLiteral("1:100     Character: 100 of 200 (50%)")},
        {"a selection", QStringLiteral("one two three"), 4, 9,
         QStringLiteral("1:4     Character: 4 of 13 (30%)     Selection: 5")},
        {"a line separator", QStringLiteral("ab") + QChar::LineSeparator + QStringLiteral("cd"), 4, 4,
         QStringLiteral("2:1     Character: 4 of 5 (80%)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        text()->setPlainText(c.text);
        QTextCursor cursor(text()->document());
        cursor.setPosition(c.anchor);
        // When anchor and position are equal, this leaves a plain caret and no selection.
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        text()->setTextCursor(cursor);
        // The field is updated some time after the caret moves, so it is polled instead of read at
        // once.
        EXPECT_TRUE(zServeUntil([&] { return bar->statusField()->text() == c.expected; }, 20000))
            << bar->statusField()->text().toStdString();
    }

    m_composer->toggleStatusShown(nullptr);
    EXPECT_FALSE(bar->statusView()->isVisibleTo(m_composer->window()));
    EXPECT_FALSE(ZUserDefaults::standardUserDefaults().boolForKey(ZShowMessageEditorStatusKey));
}

TEST_F(ZComposerTextTest, TheLineNumberIsKeptWhileTypingAndCorrectedByMoves)
{
    ZOEditorStatusBar *bar = m_composer->statusBar();
    m_composer->setShowsStatus(true);
    m_composer->window()->show();
    text()->setFocus();
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("line %1").arg(i);
    text()->setPlainText(lines.join(u'\n'));
    QTextCursor cursor(text()->document());
    cursor.setPosition(text()->document()->findBlockByNumber(20).position() + 2);
    text()->setTextCursor(cursor);
    // Waits for the first full count, so the number of counts read below is a settled starting
    // point. The space after "21:2" keeps a column such as 20 from matching.
    ASSERT_TRUE(zServeUntil([&] { return bar->statusField()->text().startsWith(QStringLiteral("21:2 ")); }, 20000))
        << bar->statusField()->text().toStdString();
    // Delivers the posted notices now, so each step is checked without waiting on the event loop.
    const auto settle = [&] { ZNotificationQueue::defaultQueue().flush(); };

    // Ordinary characters on the caret's line: no count from the start.
    const quint64 counted = bar->recountCount();
    for (const char *typed : {"a", "b", "c"}) {
        QTest::keyClicks(text(), QString::fromLatin1(typed));
        settle();
    }
    // An unchanged number shows the kept line number was reused for the three letters, which only
    // moved the column from 2 to 5.
    EXPECT_EQ(bar->recountCount(), counted);
    EXPECT_TRUE(bar->statusField()->text().startsWith(QStringLiteral("21:5 ")));

    // Three down and three up by arrow: corrected, not counted, and right.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(text(), Qt::Key_Down);
        settle();
    }
    // 21 and three lines down give 24, reached by correcting the kept number, as the unchanged
    // count further down confirms.
    EXPECT_EQ(bar->lineNumber(), 24u);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(text(), Qt::Key_Up);
        settle();
    }
    EXPECT_EQ(bar->lineNumber(), 21u);
    EXPECT_EQ(bar->recountCount(), counted);

    // A pasted line break counts again, and gives the full count's number.
    auto *data = new QMimeData;
    data->setText(QStringLiteral("x\ny"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    text()->paste();
    settle();
    EXPECT_EQ(bar->recountCount(), counted + 1);
    // The pasted text holds one break, so the caret ends one line further down, on 22.
    EXPECT_EQ(bar->lineNumber(), 22u);
    // So does an edit on another line than the caret's.
    QTextCursor elsewhere(text()->document());
    elsewhere.insertText(QStringLiteral("top "));
    settle();
    EXPECT_EQ(bar->recountCount(), counted + 2);
    EXPECT_EQ(bar->lineNumber(), 22u);
}

TEST(ZComposerLineCount, CountsEveryKindOfLineBreakOnce)
{
    struct Case {
        const char *name;
        QString text;
        quint64 lines;
    };
    // The result is the number of breaks plus one, so "a\nb\n" gives 3: a final break opens
    // another, empty line. CR and LF side by side count once, where counting each would give 3
    // instead of 2.
    const QList<Case> cases = {
        {"none", QStringLiteral("abc"), 1},
        {"LF", QStringLiteral("a\nb\n"), 3},
        {"CR LF as one", QStringLiteral("a\r\nb"), 2},
        {"CR", QStringLiteral("a\rb"), 2},
        {"Unicode separators", QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b") +
                                   QChar::ParagraphSeparator, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_lineCountInRange(c.text, ZRange(0, c.text.size())), c.lines);
    }
    // From position 2 only "b\nc" is left, which holds one break and so two lines; the length of
    // 100 is cut to the end of the text.
    EXPECT_EQ(_lineCountInRange(QStringLiteral("a\nb\nc"), ZRange(2, 100)), 2u); // clipped
}

} // namespace
