/*
 * Checks a wrapper around OpenSSL's X509 object, together with helpers that turn certificate names
 * and times into text. Certificates come from generated test identities, and their DER bytes are
 * the yardstick: they go in through a factory and must survive copying and archiving, while
 * damaged bytes must be refused. Other checks settle who frees the underlying object and where a
 * null result differs from an empty one.
 */
#include "ZNet/ZX509.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZTestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace {

// Each call makes a fresh certificate, so two results differ even though they carry the same
// common name.
ZTestIdentity mailIdentity()
{
    ZTestCertificateSpec spec;
    spec.commonName = QStringLiteral("mail.test");
    return ZTestIdentity::make(spec);
}

} // namespace

TEST(ZX509, TravelsAsAValueThroughCopiesAndArchives)
{
    const ZTestIdentity identity = mailIdentity();
    const QByteArray der = identity.certificateDER();
    std::shared_ptr<ZX509> original = ZX509::withData(der);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->DERData(), der);

    const std::shared_ptr<ZX509> copy = original->copy();
    ASSERT_TRUE(copy);
    // The copy holds a different X509 object yet compares equal and hashes alike, so equality goes
    // by content and not by pointer.
    EXPECT_NE(copy->x509(), original->x509());
    EXPECT_TRUE(copy->isEqual(*original));
    EXPECT_TRUE(original->isEqual(*copy));
    EXPECT_EQ(copy->hash(), original->hash());

    const QByteArray archive = ZArchiver::archivedDataWithRootObject(original);
    const auto back = zObject<ZX509>(ZUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*original));
    EXPECT_EQ(back->hash(), original->hash());

    // With the original gone, the copy would be reading freed memory here if it had merely
    // borrowed the pointer.
    original.reset();
    EXPECT_EQ(copy->DERData(), der) << "the copy owns its certificate";

    // The temporary identity dies at the end of this statement, so the wrapper needs a duplicate,
    // which it then owns and frees.
    const ZX509 other(X509_dup(mailIdentity().certificate()));
    EXPECT_FALSE(other.isEqual(*copy));
    // A wrapper with no certificate equals itself but no real one, and the comparison must hold in
    // both directions without touching a null certificate.
    const ZX509 empty;
    EXPECT_TRUE(empty.isEqual(empty));
    EXPECT_FALSE(empty.isEqual(*copy));
    EXPECT_FALSE(copy->isEqual(empty));
    EXPECT_TRUE(empty.DERData().isNull());
    EXPECT_TRUE(empty.description().isNull());
}

TEST(ZX509, RefusesBytesThatAreNoCertificate)
{
    const QByteArray der = mailIdentity().certificateDER();
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The last two entries state their sizes because one contains a zero byte, where a plain C
    // string would end.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("-----BEGIN CERTIFICATE-----")},
        {"truncated", der.left(der.size() / 2)},
        {"one byte short", der.left(der.size() - 1)},
        {"a sequence of nothing", QByteArray("\x30\x00", 2)},
        {"huge length", QByteArray("\x30\x84\x7f\xff\xff\xff", 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Bad bytes give a null pointer from the factory, whereas the damaged archive below raises
        // an exception.
        EXPECT_FALSE(ZX509::withData(c.bytes));
    }

    // An archive whose certificate bytes were damaged.
    QByteArray archive = ZArchiver::archivedDataWithRootObject(ZX509::withData(der));
    // Relies on the archive storing the DER bytes unchanged. If they were not found, the write
    // below would have no valid position.
    const qsizetype at = archive.indexOf(der);
    ASSERT_GE(at, 0);
    // DER certificates open with 0x30, the sequence tag. Swapping in 0x31, the set tag, spoils the
    // certificate while the archive around it keeps its length and layout.
    archive[at] = '\x31';
    EXPECT_THROW(ZUnarchiver::unarchiveObjectWithData(archive), ZException);
}

TEST(ZX509, LeavesBorrowedCertificatesToTheirOwner)
{
    X509 *cert = X509_dup(mailIdentity().certificate());
    {
        // Passing false withholds ownership, so the end of this block must leave the certificate
        // alive for the version check that follows.
        ZX509 borrowed(cert, false);
        EXPECT_EQ(borrowed.x509(), cert);
    }
    // Freed once here; a second free by the wrapper would be reported.
    EXPECT_EQ(X509_get_version(cert), 2);
    X509_free(cert);
}

TEST(ZX509, PrintsNamesEntriesAndTimes)
{
    const ZTestIdentity identity = mailIdentity();
    const ZX509 x(X509_dup(identity.certificate()));
    // This points into the certificate held by x, so it is valid only as long as x and must not be
    // freed here.
    X509_NAME *subject = X509_get_subject_name(x.x509());

    EXPECT_TRUE(x.description().contains(QStringLiteral("Subject: O=Ostrel Tests, CN=mail.test")))
        << x.description().toStdString();
    EXPECT_EQ(ZX509NameString(subject, 0, XN_FLAG_ONELINE),
              QStringLiteral("O = Ostrel Tests, CN = mail.test"));
    // The second argument is the indent, seen as two spaces before each line.
    EXPECT_EQ(
        ZX509NameString(subject, 2, XN_FLAG_MULTILINE),
        QStringLiteral(
            "  organizationName          = Ostrel Tests\n  commonName                = mail.test"));
    EXPECT_TRUE(ZX509NameString(nullptr, 0, 0).isNull());

    EXPECT_EQ(ZX509NameGetTextByNID(subject, NID_commonName), QStringLiteral("mail.test"));
    EXPECT_TRUE(ZX509NameGetTextByNID(subject, NID_organizationalUnitName).isNull());
    EXPECT_TRUE(ZX509NameGetTextByNID(nullptr, NID_commonName).isNull());
    // OpenSSL hands out a built-in object for a known NID, so there is nothing to free.
    ASN1_OBJECT *org = OBJ_nid2obj(NID_organizationName);
    EXPECT_EQ(ZX509NameGetTextByOBJ(subject, org), QStringLiteral("Ostrel Tests"));

    EXPECT_TRUE(ZASN1TimeString(X509_get0_notAfter(x.x509())).endsWith(QStringLiteral(" GMT")));
    EXPECT_TRUE(ZASN1TimeString(nullptr).isNull());

    // Entries whose bytes are not UTF-8 give no text, and empty ones give "".
    X509_NAME *name = X509_NAME_new();
    // The length of 4 covers "caf" and the byte 0xe9, which opens a longer UTF-8 sequence that
    // never follows. The -1 appends the entry at the end of the name.
    X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_T61STRING,
                               reinterpret_cast<const unsigned char *>("caf\xe9"), 4, -1, 0);
    X509_NAME_add_entry_by_NID(name, NID_organizationName, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char *>(""), 0, -1, 0);
    EXPECT_TRUE(ZX509NameGetTextByNID(name, NID_commonName).isNull());
    // Null means missing or unreadable and empty means present without text, so callers have to
    // test for null and not for emptiness.
    const QString emptyEntry = ZX509NameGetTextByNID(name, NID_organizationName);
    EXPECT_FALSE(emptyEntry.isNull());
    EXPECT_TRUE(emptyEntry.isEmpty());
    // Unlike the subject above, this name was allocated by the test and belongs to it.
    X509_NAME_free(name);
}
