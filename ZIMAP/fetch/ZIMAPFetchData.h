#pragma once
// ZIMAPFetchData: the data items of one FETCH response with the message
// number in front of it, in the order the server sent them; what a FETCH
// command answers. The items are ZFlags, ZIMAPUID, ZIMAPRFC822Size,
// ZIMAPInternalDate, ZIMAPRFC822, ZIMAPBody, ZIMAPEnvelope and
// ZIMAPBodyStructure objects. Immutable: any thread may read it.

#include <QList>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;

class ZIMAPFetchData : public ZObject {
    Z_OBJECT(ZIMAPFetchData)
public:
    using Items = QList<std::shared_ptr<ZObject>>;

    explicit ZIMAPFetchData(qint64 messageNumber = 0, const Items &dataItems = {})
        : _messageNumber(messageNumber), _dataItems(dataItems)
    {}
    // The response's number and FETCH data items; null when the response is
    // no FETCH or its data does not begin with "(".
    static std::shared_ptr<ZIMAPFetchData> fetchDataWithResponse(ZIMAPResponse &response);

    qint64 messageNumber() const { return _messageNumber; }
    const Items &dataItems() const { return _dataItems; }
    // The first item of type T, or null.
    template <typename T> std::shared_ptr<T> dataItem() const
    {
        for (const auto &item : _dataItems)
            if (auto typed = std::dynamic_pointer_cast<T>(item))
                return typed;
        return nullptr;
    }

    // "12 FETCH (UID 7 FLAGS (\Seen))".
    QString description() const override;

private:
    qint64 _messageNumber;
    Items _dataItems;
};
