// Printing a composer's message to PDF and reading it back with the
// poppler tools: the text in the viewer settings' printer font, a picture
// wider than the page shrunk inside its margins, and the print and page
// setup dialogs reached from the window's menu bar by their keys, as sheets
// of the composer window. A POP3 account that never connects; windows
// offscreen.
#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZComposerTestSupport.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "Ostrel/accounts/ZPOP3Account.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QImage>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QTest>

namespace {

// What a poppler tool prints; fails the test when the tool failed.
QString popplerOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    // All three must hold: the tool ended within 60 seconds, did not crash and returned 0. A tool
    // that is not installed never starts and fails the first condition. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    const bool ran = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                  && process.exitCode() == 0;
    EXPECT_TRUE(ran) << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Fixture for printing from a composer of one account. The printer font and the page setup are
// settings shared by the process, so SetUp remembers them and TearDown puts them back whatever a
// test chose.
class ZComposerPrintTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_application = startComposerApplication();
        m_account = addComposerAccount(QStringLiteral("Home"), QStringLiteral("me@a.example"));
        const auto viewer = ZViewProperty::sharedProperty()->messageViewerProperty();
        m_printerFontName = viewer->printerFontName();
        m_printerFontSize = viewer->printerFontSize();
        m_printInfo = ostrel::printInfo();
    }
    // Composers close and their jobs end before the settings are restored, so no printing still
    // under way sees them change. The window decorator is process-wide as well and is cleared for
    // later tests.
    void TearDown() override
    {
        closeComposers();
        ZOEditorDocument::setWindowDecorator(nullptr);
        waitForComposerJobs(20000);
        const auto viewer = ZViewProperty::sharedProperty()->messageViewerProperty();
        viewer->setPrinterFontName(m_printerFontName);
        viewer->setPrinterFontSize(m_printerFontSize);
        ostrel::setPrintInfo(m_printInfo);
        stopComposerApplication(m_application);
        ZAccountsTest::TearDown();
    }

    // Returns a composer whose window is already on screen, since the key events and sheets of the
    // tests need a real window. The text goes in at the start of the body; the subject is set
    // through the scripting property and later serves as the document title.
    ZOEditorDocument *openComposer(const QString &subject, const QString &text)
    {
        ZOEditorDocument *composer = ZOEditorDocument::withMessage(nullptr, m_account);
        composer->makeWindow();
        composer->showWindows();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(composer->window()));
        QTextCursor(composer->undoDocument()).insertText(text);
        composer->setScriptingProperty(QStringLiteral("subject"), subject);
        return composer;
    }
    // A path inside the fixture's temporary folder. It serves for the picture and the rendered
    // page as well as for PDFs.
    QString pdfPath(const QString &name) const { return QDir(m_files.path()).filePath(name); }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZPOP3Account> m_account;
    ZTempDir m_files;
    QString m_printerFontName;
    double m_printerFontSize = 0;
    ZPrintInfo m_printInfo;
};

} // namespace

TEST_F(ZComposerPrintTest, TheTextPrintsInThePrinterFontAndABigPictureFitsInsideTheMargins)
{
    const auto viewer = ZViewProperty::sharedProperty()->messageViewerProperty();
    // The font must be installed where the test runs, or another would be substituted. The later
    // check looks for "DejaVuSerif", the name without a space under which the PDF lists it.
    viewer->setPrinterFontName(QStringLiteral("DejaVu Serif"));
    viewer->setPrinterFontSize(11);
    ZOEditorDocument *composer =
        openComposer(QStringLiteral("Quarterly figures"), QStringLiteral("Dear Bob,\nthe numbers are below.\n"));
    // A picture six times as wide as the page, all red.
    QImage picture(3000, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString picturePath = pdfPath(QStringLiteral("wide.png"));
    ASSERT_TRUE(picture.save(picturePath));
    // An attachment is a character format carrying the file and the picture to draw. It takes
    // effect when a single object replacement character is inserted with that format.
    QTextCharFormat attachment = zak::textAttachmentWithFileWrapper(ZFileWrapper::fileWrapperWithPath(picturePath));
    zak::swapAttachmentCellWithAttributedString(&attachment, QString(), picture);
    QTextCursor end(composer->undoDocument());
    // A new cursor stands at the start of the document, so it is moved to the end to put the
    // picture below the text.
    end.movePosition(QTextCursor::End);
    end.insertText(QString(QChar::ObjectReplacementCharacter), attachment);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath(QStringLiteral("composer.pdf")));
    // The printer gets the program's own page layout, the same one the margin checks below read
    // from.
    printer.setPageLayout(ostrel::printInfo().layout);
    ASSERT_TRUE(composer->printToPrinter(printer));

    // The argument "-" makes pdftotext write to standard output, where popplerOutput collects it.
    const QString text = popplerOutput(QStringLiteral("pdftotext"), {printer.outputFileName(), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Dear Bob,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the numbers are below."))) << text.toStdString();
    const QString info = popplerOutput(QStringLiteral("pdfinfo"), {printer.outputFileName()});
    // The line break in the pattern keeps 10 or more pages from matching. A single page also shows
    // that the picture was not pushed onto a second one.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Quarterly figures"))) << "the title is the display name";
    const QString fonts = popplerOutput(QStringLiteral("pdffonts"), {printer.outputFileName()});
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSerif"))) << fonts.toStdString();

    // The page drawn at 72 dpi: one pixel a point. The red lies inside the
    // 72-point margins, as wide as the space between them.
    const QString prefix = pdfPath(QStringLiteral("page"));
    // With -singlefile the tool adds no page number, so the result is exactly the prefix plus
    // ".png". Nothing useful is printed, but the call still fails the test if the tool does.
    popplerOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), printer.outputFileName(), prefix});
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // Becomes the bounding box of all red pixels: it starts empty and each hit widens it by one
    // pixel's rectangle. The thresholds pass over the pale pixels of a smoothed edge.
    QRect red;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) red |= QRect(x, y, 1, 1);
        }
    const QMarginsF margins = ostrel::printInfo().layout.margins(QPageLayout::Point);
    ASSERT_FALSE(red.isEmpty()) << "the picture printed";
    // One pixel of slack on either side allows for rounding the margins and for smoothing at the
    // edges.
    EXPECT_GE(red.left(), int(margins.left()) - 1);
    EXPECT_LE(red.right(), page.width() - int(margins.right()) + 1);
    // The margins above limit the width from outside; this limits it from inside, so a picture
    // shrunk more than necessary fails too.
    EXPECT_GE(red.width(), int(ostrel::documentSize().width()) - 4) << "shrunk to the page's width, no further";
    // The picture's ratio is 3000 / 400 = 7.5. At a width of 450 pixels the height should be 60;
    // one pixel more gives about 7.38, so 0.3 allows for rounding but not for distortion.
    EXPECT_NEAR(double(red.width()) / red.height(), 3000.0 / 400.0, 0.3) << "in proportion";
}

TEST_F(ZComposerPrintTest, CtrlPOpensThePrintSheetWhereEscapeCancelsAndReturnPrints)
{
    // The program's actions and menu bar, as the wiring installs them.
    const QStringList registered = ZActionRegistry::registeredActions();
    ostrel::registerProgramActions();
    const auto unregister = qScopeGuard([&] {
        for (const QString &name : ostrel::programActionNames())
            if (!registered.contains(name)) ZActionRegistry::unregisterAction(name);
    });
    // This must be in place before the composer is opened, because the decorator gives the window
    // its menu bar, and Ctrl+P is a shortcut of an item in it.
    ZOEditorDocument::setWindowDecorator(
        [](ZWindow *window) { ZMainMenu::installMenuBar(window, ZMainMenu::sharedMainMenu()); });
    ZOEditorDocument *composer = openComposer(QStringLiteral("By keys"), QStringLiteral("Printed by keys only\n"));
    ZWindow *window = composer->window();
    // Qt delivers shortcuts to the active window, so the key presses below would do nothing
    // without this wait.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    composer->textView()->setFocus();
    // Looks the dialog up anew on each call and yields null when there is none or it is hidden. No
    // pointer is kept, so a closed and deleted dialog does no harm.
    const auto sheet = [window] {
        auto *found = window->findChild<QPrintDialog *>(QStringLiteral("printSheet"));
        return found && found->isVisible() ? found : nullptr;
    };

    QTest::keyClick(composer->textView(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(zServeUntil([&] { return sheet() != nullptr; }, 20000)) << "Ctrl+P opens the print sheet";
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet()->parentWidget(), window);
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(zServeUntil([&] { return sheet() == nullptr; }, 20000)) << "Escape ends it";
    // The cancelled dialog may still be waiting for its deletion. Running that now keeps the next
    // lookup, which takes the first child of that name, from finding the old hidden dialog in
    // place of the new one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Again, a file named in the sheet, and Return prints into it.
    const QString path = pdfPath(QStringLiteral("keys.pdf"));
    QTest::keyClick(composer->textView(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(zServeUntil([&] { return sheet() != nullptr; }, 20000));
    auto *file = sheet()->findChild<QLineEdit *>(QStringLiteral("filename"));
    ASSERT_TRUE(file) << "printing to a file is offered";
    // Selecting everything makes the typed path replace the file name the dialog proposes, not
    // extend it.
    file->selectAll();
    QTest::keyClicks(file, path);
    // Return is pressed in the file name field, so it has to travel on to the dialog and accept
    // it.
    QTest::keyClick(file, Qt::Key_Return);
    // The sheet may close before the file is written, so both are awaited. The size of a missing
    // file is 0, which covers the time before it exists.
    ASSERT_TRUE(zServeUntil([&] { return sheet() == nullptr && QFileInfo(path).size() > 0; }, 30000));
    const QString text = popplerOutput(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Printed by keys only"))) << text.toStdString();

    // Page Setup opens as a sheet too; Escape keeps the settings.
    const QPageLayout before = ostrel::printInfo().layout;
    composer->runPageLayout(nullptr);
    QPageSetupDialog *setup = window->findChild<QPageSetupDialog *>(QStringLiteral("pageLayoutSheet"));
    // The null check stands first, so the wait does not touch a dialog that was never made.
    ASSERT_TRUE(setup && zServeUntil([&] { return setup->isVisible(); }, 20000));
    EXPECT_EQ(setup->windowModality(), Qt::WindowModal);
    QTest::keyClick(setup, Qt::Key_Escape);
    EXPECT_TRUE(ostrel::printInfo().layout.isEquivalentTo(before));
}
