// The composer's text view: what pasting styled text leaves, compositions of
// an input method, the viewer appearance followed at once, attachment cells
// (labels, pictures, icons, message files), folders refused on drop and
// pasted as names, and spelling through the installed en_US dictionary.
// Offscreen Qt, real files in a temporary folder.
#include "Ostrel/composer/views/ZMessageEditor.h"
#include "Ostrel/composer/views/ZSpellChecker.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/support/ZBByteFormatter.h"
#include "ZSettingsTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest/QTest>

namespace {

// Drives real ZMessageEditor objects with clipboard data, key clicks, input method events and
// drags, then reads the outcome from their QTextDocument: plain text, character formats and the
// layout's extra ranges. Files come from a temporary folder that lives as long as the fixture, and
// small helpers turn a text position into the format found there. Viewer, display and compose
// settings are shared objects, so a change made through them reaches an editor that is already
// open. The spelling tests build on the same fixture, add a dictionary and look for underlines in
// the block layouts, since those are kept apart from the document's own formats.
class ZMessageEditorTest : public ZSettingsTest {
protected:
    std::shared_ptr<ZMessageViewerProperty> viewer() const
    {
        return ZViewProperty::sharedProperty()->messageViewerProperty();
    }
    // Returns the full path, ready for attach or a file URL. The QFile is local, so its destructor
    // closes it and the bytes are on disk before a caller opens the path.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // Encodes a plain blue square in memory. The same side gives the same bytes, which lets a test
    // work out the size of a file it wrote earlier by encoding the picture again.
    static QByteArray png(int side)
    {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // The char format of each position of the text.
    static QList<QTextCharFormat> formats(const QTextDocument *document)
    {
        QList<QTextCharFormat> result;
        // QTextCursor::charFormat reports the character before the cursor, so the loop runs from 1
        // to the length: position 1 gives the format of character 0, and entry n of the list
        // belongs to character n.
        for (int at = 1; at <= zak::documentLength(document); ++at) {
            // QTextCursor takes only a non-const document; the cast is for that, and nothing is
            // written through this cursor.
            QTextCursor cursor(const_cast<QTextDocument *>(document));
            cursor.setPosition(at);
            result << cursor.charFormat();
        }
        return result;
    }
    // The position is that of the attachment's character, counted from 0. The cursor goes one
    // further for the same reason as in formats: it reads the character before it.
    static QTextCharFormat attachmentAt(const QTextDocument *document, int position)
    {
        QTextCursor cursor(const_cast<QTextDocument *>(document));
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    // Appends one attachment character per path, in the order given, so in an empty document the
    // first path sits at position 0, the second at 1. The file wrapper travels in the character
    // format, not in the text.
    void attach(ZMessageEditor &editor, const QStringList &paths)
    {
        QTextCursor cursor(editor.document());
        cursor.movePosition(QTextCursor::End);
        // One edit block around the loop makes all the insertions a single change of the document
        // and a single undo step.
        cursor.beginEditBlock();
        for (const QString &path : paths)
            cursor.insertText(zak::attachmentString(),
                              zak::textAttachmentWithFileWrapper(ZFileWrapper::fileWrapperWithPath(path)));
        cursor.endEditBlock();
    }
    ZTempDir m_dir;
};

TEST_F(ZMessageEditorTest, PastedHTMLBecomesPlainTextInTheViewerFontAndOneUndoTakesItBack)
{
    ZMessageEditor editor;
    QTextCursor(editor.document()).insertText(QStringLiteral("Hi "));
    // Forgets the insertion of "Hi ", so the only thing left to undo later is the paste itself.
    editor.document()->clearUndoRedoStacks();
    ASSERT_TRUE(editor.document()->isUndoRedoEnabled());
    editor.moveCursor(QTextCursor::End);
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<p><b>bold</b> <a href=\"http://example.invalid/\">link</a> "
                                 "<span style=\"background-color:yellow; color:red\">bg</span>"
                                 "<img src=\"http://example.invalid/x.png\"></p>"));
    // A second, different text form: if the editor took this one instead of the HTML, the result
    // would read "plain form" and the next check would fail.
    data->setText(QStringLiteral("plain form"));
    // The clipboard takes ownership of the mime data, hence the plain new without a delete.
    QApplication::clipboard()->setMimeData(data);
    editor.paste();

    // The picture leaves no character behind, not even an object replacement character, and the
    // paragraph adds no line of its own.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hi bold link bg"));
    const QFont font = editor.defaultStringAttributes().font();
    // Runs over the whole text, so the "Hi " that stood there before the paste has to match as
    // well as the pasted words.
    for (const QTextCharFormat &format : formats(editor.document())) {
        EXPECT_EQ(format.font().family(), font.family());
        EXPECT_EQ(format.font().pointSizeF(), font.pointSizeF());
        EXPECT_FALSE(format.font().bold());
        EXPECT_FALSE(format.isAnchor());
        EXPECT_FALSE(format.hasProperty(QTextFormat::BackgroundBrush));
        EXPECT_EQ(format.foreground().color(), viewer()->foregroundColor());
    }
    // A single undo must remove the text and whatever restyling followed it. Were the
    // normalisation a step of its own, the pasted words would still be there after this call.
    editor.document()->undo();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hi "));
}

TEST_F(ZMessageEditorTest, ANewTextComesNormalisedWithNothingToUndoAndTheCaretAtItsStart)
{
    ZMessageEditor editor;
    editor.show();
    // Fills the undo stack first; without an edit to forget, the later check that nothing can be
    // undone would prove nothing.
    QTest::keyClicks(&editor, QStringLiteral("typed"));
    ASSERT_TRUE(editor.document()->isUndoAvailable());

    // Three kinds of line end in one text: LF, CRLF and the Unicode paragraph separator. Each
    // makes exactly one new block, so three separators give four blocks, and CRLF leaves no stray
    // carriage return or empty line.
    editor.setNewPlainText(QStringLiteral("one\ntwo\r\nthree\u2029four"));
    QTextDocument *text = editor.document();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_EQ(text->blockCount(), 4);
    EXPECT_FALSE(text->isUndoAvailable()) << "a new text, not an edit";
    EXPECT_EQ(editor.textCursor().position(), 0);
    EXPECT_FALSE(editor.textCursor().hasSelection());
    // Made as the editor keeps its text: normalising it changes nothing.
    editor.fixAttributesInRange(ZRange(0, zak::documentLength(text)), true);
    EXPECT_FALSE(text->isUndoAvailable()) << "the normalisation found something to change";
    // Typing goes on as usual, undoably.
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("xone")));
    // Undo stops at the new text. "typed" does not come back, because setNewPlainText dropped the
    // history before it.
    text->undo();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
}

TEST_F(ZMessageEditorTest, OwnTextAndPlainTextComeInTheirOrderAndURLsAsText)
{
    ZMessageEditor editor;
    struct Case {
        const char *name;
        // A function and not a ready object, since the clipboard owns what it is given: each case
        // builds its mime data just before the paste.
        std::function<QMimeData *()> data;
        QString expected;
    };
    const QList<Case> cases = {
        {"plain text", [] {
             auto *data = new QMimeData;
             data->setText(QStringLiteral("just text"));
             return data;
         }, QStringLiteral("just text")},
        {"a web URL", [] {
             auto *data = new QMimeData;
             data->setUrls({QUrl(QStringLiteral("https://example.invalid/a"))});
             return data;
         }, QStringLiteral("https://example.invalid/a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor.clear();
        QApplication::clipboard()->setMimeData(c.data());
        editor.paste();
        EXPECT_EQ(editor.toPlainText(), c.expected);
        // A web address must stay characters; only the URL of a local file may turn into an
        // attachment, as a later test shows.
        EXPECT_FALSE(zak::containsAttachmentsInRange(editor.document(), ZRange(0, zak::documentLength(editor.document()))));
    }

    // Text copied from another view of the program keeps its attachment.
    ZMessageEditor source;
    source.setPlainText(QStringLiteral("see "));
    attach(source, {writeFile(QStringLiteral("a.txt"), "abc")});
    source.selectAll();
    source.copy();
    editor.clear();
    editor.paste();
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("see ") + QChar::ObjectReplacementCharacter);
    // "see " fills positions 0 to 3, so the attachment is at 4. The replacement character alone
    // would not be enough: its format must still carry the file wrapper after the way through the
    // clipboard.
    EXPECT_TRUE(zak::fileWrapperOfAttachment(attachmentAt(editor.document(), 4)));
}

TEST_F(ZMessageEditorTest, NothingIsNormalisedDuringACompositionUntilItIsCommitted)
{
    ZMessageEditor editor;
    editor.show();
    editor.setFocus();
    // An event with preedit text and no commit string opens a composition: "ka" is displayed at
    // the caret but is not yet part of the document.
    QInputMethodEvent start(QStringLiteral("ka"), {});
    QApplication::sendEvent(&editor, &start);
    ASSERT_TRUE(editor.hasMarkedText());

    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Inserted through a separate cursor, past the editor's own input handling, so that a format
    // needing normalisation turns up while the composition is open.
    QTextCursor(editor.document()).insertText(QStringLiteral("B"), bold);
    // The bold survives for now. Changing formats under an open composition is what the editor has
    // to put off.
    EXPECT_TRUE(formats(editor.document()).value(0).font().bold());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("k"));
    QApplication::sendEvent(&editor, &commit);
    EXPECT_FALSE(editor.hasMarkedText());
    // The editor's caret stood at 0 and was pushed to 1 by the inserted "B", so the committed "k"
    // lands behind it. The preedit "ka" leaves no trace.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Bk"));
    // The commit ends the composition and the delayed normalisation runs with it: "B", inserted
    // before the commit, has lost its bold too.
    for (const QTextCharFormat &format : formats(editor.document())) EXPECT_FALSE(format.font().bold());
}

TEST_F(ZMessageEditorTest, ANewViewerFontRestylesTheTextAndTheLabelsAtOnce)
{
    // Starts with the proportional font in use for plain text, so the first font change is visible
    // in the text itself and not only in the labels.
    viewer()->setUsesFixedPitchFontForPlainText(false);
    ZMessageEditor editor;
    editor.setPlainText(QStringLiteral("text "));
    attach(editor, {writeFile(QStringLiteral("notes.txt"), QByteArray(10, 'x'))});
    // "text " has five characters, 0 to 4, which puts the attachment at 5.
    const int attachment = 5;

    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPointSizeF(17);
    viewer()->setFont(proportional);
    // The first character stands for the whole text here. The wait serves events until the new
    // size shows or the limit is reached.
    ASSERT_TRUE(zServeUntil([&] { return formats(editor.document()).value(0).font().pointSizeF() == 17; }, 20000));
    // Read without another wait: once the text has the new size, the caption must have it as well,
    // so both belong to the same restyling.
    EXPECT_EQ(attachmentAt(editor.document(), attachment)
                  .property(zak::ZTextAttachmentCaptionFontProperty).value<QFont>().pointSizeF(),
              17);

    // Plain text in the fixed-pitch font; labels keep the proportional one.
    viewer()->setUsesFixedPitchFontForPlainText(true);
    const QFont fixed = viewer()->fixedPitchFont();
    ASSERT_TRUE(zServeUntil([&] { return formats(editor.document()).value(0).font().family() == fixed.family(); },
                            20000));
    const QFont label = attachmentAt(editor.document(), attachment)
                            .property(zak::ZTextAttachmentCaptionFontProperty).value<QFont>();
    EXPECT_EQ(label.family(), proportional.family());
    // Guards the check before it: if both fonts were of one family, a label wrongly set in the
    // fixed-pitch font would pass unnoticed.
    EXPECT_NE(label.family(), fixed.family());
}

TEST_F(ZMessageEditorTest, AttachmentCellsShowLabelsPicturesOrIconsByKind)
{
    // Both settings decide how the picture appears: with no image type excluded and image
    // information off, a readable picture is shown by itself, without a caption.
    ZDisplayProperty::sharedProperty()->setUnshownImageTypes({});
    ZDisplayProperty::sharedProperty()->setShowsImageInfo(false);
    ZMessageEditor editor;
    const QString notes = writeFile(QStringLiteral("notes.txt"), QByteArray(2048, 'n'));
    const QString picture = writeFile(QStringLiteral("pic.png"), png(64));
    const QString broken = writeFile(QStringLiteral("broken.png"), "not a picture");
    const QByteArray letter("Subject: hi\r\n\r\nbody\r\n");
    const QString mail = writeFile(QStringLiteral("letter.eml"), letter);
    // The document is empty, so the four files take positions 0 to 3, the same order as the
    // expected list below; the loop index serves for both.
    attach(editor, {notes, picture, broken, mail});

    struct Expected {
        const char *name;
        QString caption; // null: no caption
        QSize image;     // empty: no image
    };
    const QSize icon(32, 32);
    const QList<Expected> expected = {
        {"a file: name and size", QStringLiteral("notes.txt (%1)").arg(ZBByteFormatter::stringForBytes(2048)), icon},
        {"a picture", QString(), QSize(64, 64)},
        {"bytes that make no picture", QStringLiteral("broken.png (%1)").arg(ZBByteFormatter::stringForBytes(13)), icon},
        {"a message file: its label only", QStringLiteral("letter.eml (%1)").arg(ZBByteFormatter::stringForBytes(quint64(letter.size()))),
         QSize()},
    };
    // 13 is the length of "not a picture". The file is named .png, yet it gets an icon and a
    // label, so the name alone does not make a picture: the bytes have to decode.
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const QTextCharFormat cell = attachmentAt(editor.document(), i);
        EXPECT_EQ(cell.property(zak::ZTextAttachmentCaptionProperty).toString(), expected[i].caption);
        // An absent caption and an empty one both read as an empty string, and QString compares
        // null and empty as equal. Only the validity of the property tells them apart.
        EXPECT_EQ(cell.property(zak::ZTextAttachmentCaptionProperty).isValid(), !expected[i].caption.isNull());
        const QImage image = cell.property(zak::ZTextAttachmentImageProperty).value<QImage>();
        if (expected[i].image.isEmpty()) {
            EXPECT_TRUE(image.isNull());
        } else {
            EXPECT_EQ(image.size(), expected[i].image);
        }
    }

    // Pictures hidden: the picture becomes an icon with its label.
    editor.setShowsImageContents(false);
    // Read straight after the switch, with no wait: the cells already in the text are made anew
    // within the call, not only those attached later.
    const QTextCharFormat hidden = attachmentAt(editor.document(), 1);
    EXPECT_EQ(hidden.property(zak::ZTextAttachmentImageProperty).value<QImage>().size(), icon);
    // Encoding the same square again gives the byte count of the file written above, so the label
    // can be worked out without reading the file.
    EXPECT_EQ(hidden.property(zak::ZTextAttachmentCaptionProperty).toString(),
              QStringLiteral("pic.png (%1)").arg(ZBByteFormatter::stringForBytes(quint64(png(64).size()))));
}

// The label is the file name followed by the size of the contents in parentheses. The size comes
// from the contents passed in, so a folder, which has none, gets its bare name.
TEST_F(ZMessageEditorTest, LabelsHideAHiddenExtensionAndNameFoldersAlone)
{
    const QString path = writeFile(QStringLiteral("report.pdf"), QByteArray(5, 'p'));
    const auto file = ZFileWrapper::fileWrapperWithPath(path);
    const auto folder = ZFileWrapper::fileWrapperWithPath(m_dir.path());
    EXPECT_EQ(ZMessageEditor::attachmentLabel(*file, file->regularFileContents()),
              QStringLiteral("report.pdf (%1)").arg(ZBByteFormatter::stringForBytes(5)));
    QVariantMap attributes = file->fileAttributes();
    // The attribute is added to a copy of the map and the whole map is set again, which keeps the
    // other attributes. Only the label changes: "report.pdf" reads "report", and the size stays at
    // 5 bytes.
    attributes.insert(ostrel::ZFileExtensionHiddenAttribute, true);
    file->setFileAttributes(attributes);
    EXPECT_EQ(ZMessageEditor::attachmentLabel(*file, file->regularFileContents()),
              QStringLiteral("report (%1)").arg(ZBByteFormatter::stringForBytes(5)));
    EXPECT_EQ(ZMessageEditor::attachmentLabel(*folder, std::nullopt), folder->preferredFilename());
}

TEST_F(ZMessageEditorTest, AFolderIsRefusedOnDropAndPastedAsItsName)
{
    ZMessageEditor editor;
    editor.show();
    const QString folder = m_dir.filePath(QStringLiteral("Photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = writeFile(QStringLiteral("a.txt"), "abc");

    const auto drag = [&](const QList<QUrl> &urls) {
        // On the stack this time: a drag event only points to its data, unlike the clipboard,
        // which takes it over.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent to the viewport, because in a Qt scroll area that is the widget which receives
        // drags, not the editor around it.
        QApplication::sendEvent(editor.viewport(), &event);
        return event.isAccepted();
    };
    // One folder among the URLs refuses the whole drag, even with a good file in front of it. The
    // file alone is accepted next, so the refusal is due to the folder.
    EXPECT_FALSE(drag({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder)}));
    EXPECT_TRUE(drag({QUrl::fromLocalFile(file)}));

    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(folder)});
    QApplication::clipboard()->setMimeData(data);
    editor.paste();
    // The text is the full path of the folder, not just "Photos", and no attachment is made.
    EXPECT_EQ(editor.toPlainText(), folder);

    // A file pasted becomes an attachment.
    editor.clear();
    // A new object, as the first one belongs to the clipboard and may be deleted when other data
    // replaces it.
    data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file)});
    QApplication::clipboard()->setMimeData(data);
    editor.paste();
    EXPECT_EQ(editor.toPlainText(), QString(QChar::ObjectReplacementCharacter));
}

TEST_F(ZMessageEditorTest, AFileNameThatCannotBeLookedUpIsSkippedAndLogged)
{
    const QString file = writeFile(QStringLiteral("a.txt"), "abc");
    QMimeData data;
    // Below a file: no such folder can exist, and the lookup fails with
    // something other than "missing".
    data.setUrls({QUrl::fromLocalFile(file + QStringLiteral("/inside")),
                  QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing")))});
    ZLogCapture log;
    EXPECT_FALSE(ZMessageEditor::existsDirectoryInMimeData(&data));
    // Two paths, one log entry: the path below the file is reported, while a path that is merely
    // missing passes in silence. Neither counts as a folder, and neither stops the lookup.
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("-[ZMessageEditor _existsDirectoryInPasteboard:]")));
}

class ZMessageEditorSpellingTest : public ZMessageEditorTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the checker
    // without looking at the pointer again.
    void SetUp() override
    {
        ZMessageEditorTest::SetUp();
        m_checker = ZSpellChecker::checkerForLanguage(QStringLiteral("en_US"));
        ASSERT_TRUE(m_checker) << "the en_US dictionary is missing (scripts/install-deps installs it)";
    }
    std::unique_ptr<ZSpellChecker> m_checker;
};

TEST_F(ZMessageEditorSpellingTest, WordsSuggestionsAndCorrections)
{
    struct Case {
        const char *word;
        bool correct;
        const char *correction; // null: none
    };
    const Case cases[] = {
        {"hello", true, nullptr},
        {"helo", false, nullptr},
        {"teh", false, "the"},         // two letters swapped
        {"Recieve", false, "Receive"}, // keeps the capital
        {"x", true, nullptr},          // one letter is no word to check
        {"R2D2", true, nullptr},       // nor are digits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const QString word = QString::fromLatin1(c.word);
        EXPECT_EQ(m_checker->isCorrect(word), c.correct);
        // The correction is asked for only in the rows that name one; "helo" is looked at through
        // its suggestions after the loop.
        if (c.correction) {
            EXPECT_EQ(m_checker->correction(word), QString::fromLatin1(c.correction));
        }
    }
    EXPECT_TRUE(m_checker->suggestions(QStringLiteral("helo")).contains(QStringLiteral("hello")));
    // "Ostrelish" is a made-up word, so it counts as correct only because it was ignored on this
    // checker.
    m_checker->ignoreWord(QStringLiteral("Ostrelish"));
    EXPECT_TRUE(m_checker->isCorrect(QStringLiteral("Ostrelish")));
}

TEST_F(ZMessageEditorSpellingTest, MisspellingsAreUnderlinedAsTypedAndCorrectedAtTheWordsEnd)
{
    // Both settings are on before the editor exists, so it starts out with a spell checker and
    // with correction at the end of a word.
    ZComposeProperty::sharedProperty()->setContinuousSpellCheckingEnabled(true);
    ZComposeProperty::sharedProperty()->setAutomaticSpellingCorrectionEnabled(true);
    ZMessageEditor editor;
    editor.show();
    editor.setFocus();
    ASSERT_TRUE(editor.spellChecker());
    QTest::keyClicks(&editor, QStringLiteral("a mispeled word, teh end"));
    QTest::keyClick(&editor, Qt::Key_Period);
    // The space after "teh" ends the word and turns it into "the". "mispeled" ends the same way
    // but stays as typed and is only underlined.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("a mispeled word, the end."));

    const auto underlined = [&] {
        QStringList words;
        const QTextBlock block = editor.document()->firstBlock();
        // The spelling underline lives in the layout's additional formats, whose start and length
        // count within the block. Just the ranges with the spelling style are collected, as others
        // may be there too.
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                words << block.text().mid(range.start, range.length);
        return words;
    };
    EXPECT_TRUE(zServeUntil([&] { return underlined() == QStringList{QStringLiteral("mispeled")}; }, 20000))
        << underlined().join(u',').toStdString();
    // No change of the text: the underline is no edit and no undo step.
    EXPECT_EQ(formats(editor.document()).value(3).underlineStyle(), QTextCharFormat::NoUnderline);

    // Switched off in the settings: the underline goes.
    ZComposeProperty::sharedProperty()->setContinuousSpellCheckingEnabled(false);
    EXPECT_TRUE(zServeUntil([&] { return underlined().isEmpty(); }, 20000));
}

TEST_F(ZMessageEditorSpellingTest, ALongTextIsCheckedWhereItIsShownAndFurtherOnAsItScrolls)
{
    ZComposeProperty::sharedProperty()->setContinuousSpellCheckingEnabled(true);
    ZMessageEditor editor;
    // A small window against 3000 lines keeps the last ones far outside the visible part, on which
    // the whole test depends.
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(editor.spellChecker());
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << QStringLiteral("a mispeled line");
    editor.setNewPlainText(lines.join(u'\n'));
    // True only if a range has the spelling style and covers exactly the misspelled word, so an
    // underline that is shifted or too long does not count.
    const auto underlined = [&](int number) {
        const QTextBlock block = editor.document()->findBlockByNumber(number);
        const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
        return std::any_of(ranges.cbegin(), ranges.cend(), [&](const QTextLayout::FormatRange &range) {
            return range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline
                && block.text().mid(range.start, range.length) == QStringLiteral("mispeled");
        });
    };
    // No wait here: the visible lines are checked by the time setNewPlainText returns. Blocks
    // count from 0, so 2999 is the last line.
    EXPECT_TRUE(underlined(0));
    EXPECT_FALSE(underlined(2999)) << "far below the screen: left until it is shown";

    QTextCursor end(editor.document());
    end.movePosition(QTextCursor::End);
    // Moving the caret to the end and making it visible scrolls the view, which brings the last
    // lines up for checking without a change of the text.
    editor.setTextCursor(end);
    editor.ensureCursorVisible();
    EXPECT_TRUE(zServeUntil([&] { return underlined(2999); }, 20000)) << "checked once scrolled to";
    // Lines that have scrolled out of view keep the underlines they already have.
    EXPECT_TRUE(underlined(0));
    // The setting is shared and outlives this editor, so it is left switched off.
    ZComposeProperty::sharedProperty()->setContinuousSpellCheckingEnabled(false);
}

} // namespace
