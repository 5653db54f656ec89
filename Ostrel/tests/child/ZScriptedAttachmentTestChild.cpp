// The other process of the scripted-attachment test: a file the user may
// not read must be refused at once, which root (as CI runs) would read
// anyway. Run as
//   OstrelAttachmentTestChild <folder> <file>
// it lets others through the folder, drops to the user "nobody" and reads
// the file as GetURL does. Reports "done", a "fault ..." line, or
// "skip <why>" when it cannot drop to nobody.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>

#include "Ostrel/desktop/scripting/ZScriptedAttachment.h"
#include "TestSupport/ZChildSide.h"

int main(int argc, char **argv)
{
    using ZChildSide::report;
    if (argc != 3) {
        report("fault usage: OstrelAttachmentTestChild <folder> <file>");
        return 2;
    }
    const QString path = QFile::decodeName(argv[2]);
    QByteArray why;
    if (::chmod(argv[1], 0711) != 0 || !ZChildSide::dropToNobody(&why)) {
        report("skip " + (why.isEmpty() ? QByteArray("cannot open the folder to others") : why));
        return 0;
    }
    const ZScriptedAttachment read = ostrel::readScriptedAttachment(path, ostrel::defaultMaxScriptedAttachmentBytes);
    const QString expected = QStringLiteral("The file '%1' cannot be attached: Permission denied").arg(path);
    if (read.errorNumber != ostrel::scriptedAttachmentUnreadableError || read.errorText != expected) {
        report("fault " + QByteArray::number(read.errorNumber) + " " + read.errorText.toUtf8());
        return 1;
    }
    report("done");
    return 0;
}
