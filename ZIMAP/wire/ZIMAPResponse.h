#pragma once
// ZIMAPResponse: one IMAP response (RFC 3501 7): a continuation request
// ("+"), untagged data or status ("*") or a tagged completion, with its
// status (OK, NO, BAD, BYE), tag, number and key ("* 12 FETCH" has number 12
// and key FETCH), its response code and text, and typed readers over the
// rest: flag lists, simple and string lists, and the FETCH data items decoded
// into the item objects of ZIMAP/fetch.
//
// Parsing never raises: a line it cannot classify keeps no status and no
// key, and readers that find nothing answer null, false or -1. Made by the
// IMAP engine on the thread of its connection and read there; the response
// owns its bytes, and item objects copy what they keep.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/service/ZResponse.h"

class ZClass;

using ZIMAPFetchItems = QList<std::shared_ptr<ZObject>>;

// How deep a server's data may nest: body structures, their extension lists
// and address groups. Deeper data is logged and left out.
inline constexpr int ZIMAPMaxNestingDepth = 64;

class ZIMAPResponse : public ZResponse {
    Z_OBJECT(ZIMAPResponse)
public:
    ZIMAPResponse();
    ~ZIMAPResponse() override;

    // A response parsed from bytes (line end included or not).
    static std::shared_ptr<ZIMAPResponse> responseWithData(const QByteArray &data);

    // Null unless tagged.
    QString tag() const override { return _tag; }
    // The keyword of untagged data (EXISTS, FETCH, LIST, CAPABILITY,
    // PREAUTH, ...); null for status responses and continuations.
    const QString &key() const { return _key; }
    // The number in front of the key; 0 when there is none; -1 when it is
    // negative or does not fit in 32 bits unsigned.
    qint64 number() const { return _number; }

    // For OK, NO, BAD, BYE and untagged PREAUTH: the bracketed response code
    // (null when none) and the text after it (null when nothing follows the
    // code; empty when the response has only spaces left). False for any
    // other response, for no text at all, and for a "[" without its "]".
    bool getResponseCode(QString *responseCode, QString *message) const override;

    // Looks for the first "[" after the status word (from the position after
    // parsing); true, with the cursor right after the code's name, when the
    // name there is the given one (any case). False, with the cursor back
    // after parsing, otherwise.
    bool readResponseCodeNamed(QByteArrayView name);

    // After spaces, a parenthesised list of space-separated tokens (no
    // quoting, no nesting) as ASCII texts; nothing when the next byte is not
    // "(". A missing ")" ends the list at the end of the response.
    std::optional<QStringList> readSimpleList();
    // After spaces, the flag list from "(" through the first ")" (or to the
    // end), parsed by zimap::flagsWithBytes with the keyword bound; null
    // when the next byte is not "(" or the list does not parse.
    ZFlags::Ref readFlags(ZIMAPKeywords keywords, qsizetype maxKeywords = ZIMAPMaxKeywordsPerMessage);
    // True, moving past it, when the bytes at the cursor (no spaces skipped)
    // equal the text and at least one more byte follows; false for an empty
    // text.
    bool readString(QByteArrayView text, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    // After spaces, "(" and quoted strings or literals up to ")" or the end,
    // one byte skipped between them (a space, or whatever is no string);
    // nothing when the next byte is not "(".
    std::optional<QStringList> readStringList();
    std::optional<QList<QByteArray>> readDataList();

    // The data items of a FETCH response (key FETCH in any case), decoded on
    // the first call and kept: ZFlags, ZIMAPUID, ZIMAPRFC822Size,
    // ZIMAPInternalDate, ZIMAPRFC822, ZIMAPBody, ZIMAPEnvelope and
    // ZIMAPBodyStructure objects in the order of the response. Nothing for
    // another response or a FETCH whose data does not begin with "(". The
    // cursor is where it was before the call.
    const std::optional<ZIMAPFetchItems> &fetchDataItems();
    // The first item of the class (or a subclass), or null.
    std::shared_ptr<ZObject> fetchDataItemOfClass(const ZClass *cls);
    template <typename T> std::shared_ptr<T> fetchDataItem()
    {
        return std::dynamic_pointer_cast<T>(fetchDataItemOfClass(T::staticClass()));
    }

protected:
    void parseWithContext(void *context) override;

private:
    template <typename T, typename Read> std::optional<QList<T>> readList(Read read);

    QString _tag;
    QString _key;
    qint64 _number = 0;
    qint64 _indexAfterParse = 0;
    bool _fetchDecoded = false;
    std::optional<ZIMAPFetchItems> _fetchDataItems;
};

namespace zimap {
// Decodes the FETCH data items at the response's cursor (after the key):
// nothing when the next byte is not "(". Unknown items are passed over;
// items whose value does not parse are logged and left out.
std::optional<ZIMAPFetchItems> decodeFetchDataItems(ZIMAPResponse &response);
} // namespace zimap
