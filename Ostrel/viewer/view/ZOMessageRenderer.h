#pragma once
// ZOMessageRenderer: one rendering of a message into a message view: the
// raw source, or the header block and then a walk over the MIME structure
// that appends plain and flowed text, attachment cells and HTML to the view
// in document order. It decides what each part becomes; the view holds and
// lays out what it is given. Mail is hostile input: a part that cannot be
// read is skipped or shown as an attachment, parts nested deeper than
// ZOMessageView::maxPartDepth are shown as attachments, and header and body
// text go in as plain text. Made for one rendering, on the main thread.

#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"

#include <QString>
#include <memory>

class ZContentType;
class ZFileWrapper;
class ZMessage;
class ZOMessageView;
class ZPart;

class ZOMessageRenderer {
public:
    // The view and the attributes must outlive the renderer.
    ZOMessageRenderer(ZOMessageView &view, const ostrel::ZODisplayAttributes &attributes);

    // Appends the message to the view (nothing for null).
    void render(const std::shared_ptr<ZMessage> &message);

private:
    void renderHeaders(const std::shared_ptr<ZMessage> &message);
    void appendPart(const std::shared_ptr<ZPart> &part, int depth);
    void appendMultipart(const std::shared_ptr<ZPart> &part, const std::shared_ptr<ZContentType> &type, int depth);
    void appendPlainText(const QString &text, const std::shared_ptr<ZContentType> &type);
    void appendAttachment(const std::shared_ptr<ZFileWrapper> &wrapper);
    void appendPartAsAttachment(const std::shared_ptr<ZPart> &part);

    ZOMessageView &m_view;
    const ostrel::ZODisplayAttributes &m_attributes;
};
