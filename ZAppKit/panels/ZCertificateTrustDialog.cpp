/*
 * Asks the user whether to accept a server's certificate and shows the evaluated chain as plain
 * text. The constructor builds the whole window from the evaluation, and ask() then runs it
 * modally. Each button passes its choice to answer(), which stores it in m_answer before closing
 * the dialog, and ask() returns that member rather than the dialog's result code.
 */
#include "ZAppKit/panels/ZCertificateTrustDialog.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZNet/ZX509.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

using Answer = ZCertificateTrustPrompt::Answer;

QString tr(const char *text)
{
    return ZLocalizedString("CertificateTrust", text);
}

// One line per name; control characters are escaped, other text kept as UTF-8.
QString nameText(X509_NAME *name)
{
    // Without the MSB flag a letter such as "ü" is shown as itself instead of as escaped bytes. If
    // that conversion gives null, the fully escaped form is used. Escaped control characters also
    // keep a line break within a name from starting a new line in the chain text.
    const QString text = ZX509NameString(name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    return text.isNull() ? ZX509NameString(name, 0, XN_FLAG_ONELINE) : text;
}

QStringList problems(const ZTrustCertificateStatus &status)
{
    QStringList list;
    if (status.statusBits & ZTrustStatusExpired)
        list << tr("expired");
    if (status.statusBits & ZTrustStatusNotValidYet)
        list << tr("not yet valid");
    // A root is self-signed by nature, so that is listed only when the root is not one of the
    // anchors.
    if ((status.statusBits & ZTrustStatusIsRoot) && !(status.statusBits & ZTrustStatusIsAnchor))
        list << tr("self-signed");
    // The codes are read as OpenSSL verification errors; a reason already listed word for word is
    // not repeated.
    for (qint32 code : status.statusCodes) {
        const QString reason = QString::fromUtf8(X509_verify_cert_error_string(code));
        if (!list.contains(reason))
            list << reason;
    }
    return list;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel otherwise guesses the format, and a server name or failure reason containing markup
    // would be rendered instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

ZCertificateTrustDialog::ZCertificateTrustDialog(const QString &serverName,
                                                 const ZTrustEvaluation &evaluation, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZCertificateTrustDialog"));
    setWindowTitle(tr("Certificate"));
    // With a parent the question holds up the window it belongs to, not the whole application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    const bool doubtful = evaluation.result != ZTrustResultProceed &&
                          evaluation.result != ZTrustResultUnspecified;
    auto *layout = new QVBoxLayout(this);
    auto *headline = plainLabel(
        doubtful ? zFormat(tr("The identity of the server \u201c%@\u201d cannot be verified."),
                           serverName)
                 : zFormat(tr("The certificate of the server \u201c%@\u201d."), serverName),
        this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    headline->setObjectName(QStringLiteral("headline"));
    layout->addWidget(headline);
    if (!evaluation.failureReason.isEmpty())
        layout->addWidget(plainLabel(evaluation.failureReason, this));
    layout->addWidget(plainLabel(
        tr("Always Trust accepts this certificate for this server from now on; Never Trust "
           "refuses it from now on. Cancel refuses it this time."),
        this));

    // Without wrapping, each field of chainText() keeps to one line, and long names scroll
    // sideways.
    auto *chain = new QPlainTextEdit(this);
    chain->setObjectName(QStringLiteral("chain"));
    chain->setReadOnly(true);
    chain->setAccessibleName(tr("Certificate Details"));
    chain->setLineWrapMode(QPlainTextEdit::NoWrap);
    chain->setPlainText(chainText(evaluation));
    chain->setMinimumSize(520, 220);
    layout->addWidget(chain);

    auto *buttons = new QDialogButtonBox(this);
    const std::pair<const char *, Answer> choices[] = {
        {"Never Trust", Answer::NeverTrust},
        {"Cancel", Answer::Cancel},
        {"OK", Answer::OK},
        {"Always Trust", Answer::AlwaysTrust},
    };
    // Matched to choices by index, so both arrays need the same length and order. The object names
    // stay the same in each language, unlike the button texts.
    const char *names[] = {"neverTrust", "cancel", "ok", "alwaysTrust"};
    for (size_t i = 0; i < std::size(choices); ++i) {
        auto *button = new QPushButton(tr(choices[i].first), buttons);
        button->setObjectName(QString::fromLatin1(names[i]));
        // A button with auto-default would become the default on getting focus, and Return would
        // press it. Switched off, Return goes to Cancel even while "Always Trust" has the focus.
        button->setAutoDefault(false);
        buttons->addButton(button, choices[i].second == Answer::Cancel
                                       ? QDialogButtonBox::RejectRole
                                       : QDialogButtonBox::ActionRole);
        const Answer a = choices[i].second;
        connect(button, &QPushButton::clicked, this, [this, a] { answer(a); });
        // The safe answer is the default one.
        if (a == Answer::Cancel)
            button->setDefault(true);
    }
    layout->addWidget(buttons);
}

ZCertificateTrustDialog::~ZCertificateTrustDialog() = default;

ZCertificateTrustPrompt::Answer ZCertificateTrustDialog::ask()
{
    // Escape and the window's close button end the dialog without going through answer(), so they
    // count as Cancel. The reset also drops the answer of an earlier ask().
    m_answer = Answer::Cancel;
    exec();
    return m_answer;
}

void ZCertificateTrustDialog::answer(Answer answer)
{
    m_answer = answer;
    // NeverTrust closes through accept() as well, so an accepted dialog does not mean an accepted
    // certificate; only m_answer tells the choices apart.
    if (answer == Answer::Cancel)
        reject();
    else
        accept();
}

QString ZCertificateTrustDialog::chainText(const ZTrustEvaluation &evaluation)
{
    QString text;
    const qsizetype count = evaluation.chain.size();
    for (qsizetype i = 0; i < count; ++i) {
        const std::shared_ptr<ZX509> &certificate = evaluation.chain.at(i);
        X509 *x509 = certificate ? certificate->x509() : nullptr;
        // A missing certificate is skipped but keeps its number: with the second of three absent,
        // the headings read 1 of 3 and 3 of 3.
        if (!x509)
            continue;
        text += zFormat(tr("Certificate %ld of %ld"), qint64(i + 1), qint64(count));
        text += QLatin1Char('\n');
        // The names and times are borrowed from the X509, which the chain keeps alive, and must
        // not be freed here.
        text += zFormat("  %@: %@\n", tr("Subject"), nameText(X509_get_subject_name(x509)));
        text += zFormat("  %@: %@\n", tr("Issuer"), nameText(X509_get_issuer_name(x509)));
        text += zFormat("  %@: %@\n", tr("Not valid before"),
                        ZASN1TimeString(X509_get0_notBefore(x509)));
        text += zFormat("  %@: %@\n", tr("Not valid after"),
                        ZASN1TimeString(X509_get0_notAfter(x509)));
        // The 32 digest bytes become 95 characters, pairs of capital hex digits with colons
        // between, as in "0A:FF".
        text += zFormat("  SHA-256: %@\n",
                        QString::fromLatin1(
                            ZCertificateTrust::sha256(certificate->DERData()).toHex(':').toUpper()));
        // value() gives a default status when there are fewer statuses than certificates, where
        // at() would fail.
        const QStringList found = problems(evaluation.statuses.value(i));
        if (!found.isEmpty())
            text += zFormat("  %@: %@\n", tr("Problems"), found.join(QStringLiteral("; ")));
    }
    return text;
}
