#pragma once
// The message the viewer benchmarks show: a 2 MB HTML newsletter with 200
// related 32 x 32 images (multipart/related, each image referred to by its
// Content-ID), the same for the text path and the web path.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <functional>

namespace bench {

struct Newsletter {
    static constexpr int imageCount = 200;
    static constexpr qsizetype htmlBytes = 2 << 20;

    QByteArray png;
    // With cid: references, as in the message.
    QByteArray html;
    QByteArray message;

    // The HTML with the images' addresses from source (image number).
    static QByteArray htmlWithImages(const std::function<QByteArray(int)> &source)
    {
        QByteArray html = "<html><head><title>Newsletter</title></head><body>\n";
        int paragraph = 0;
        while (html.size() < htmlBytes) {
            html += "<p style=\"font-size: 14px\">Paragraph " + QByteArray::number(paragraph) +
                    " of the newsletter, with <b>bold</b>, <i>italic</i> and a <a href=\"https://example.org/" +
                    QByteArray::number(paragraph) + "\">link</a>. The quick brown fox jumps over the lazy dog.</p>\n";
            if (paragraph % 40 == 0)
                html += "<img src=\"" + source((paragraph / 40) % imageCount) + "\" width=\"32\" height=\"32\">\n";
            ++paragraph;
        }
        return html + "</body></html>\n";
    }

    static Newsletter make()
    {
        Newsletter newsletter;
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        QBuffer buffer(&newsletter.png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        newsletter.html = htmlWithImages([](int i) { return "cid:image" + QByteArray::number(i) + "@bench"; });
        QByteArray message = "From: news@example.org\r\nSubject: Newsletter\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/related; boundary=\"REL\"; type=\"text/html\"\r\n\r\n"
                             "--REL\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + newsletter.html + "\r\n";
        const QByteArray encoded = newsletter.png.toBase64();
        for (int i = 0; i < imageCount; ++i)
            message += "--REL\r\nContent-Type: image/png; name=\"image" + QByteArray::number(i) +
                       ".png\"\r\nContent-ID: <image" + QByteArray::number(i) +
                       "@bench>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + encoded + "\r\n";
        newsletter.message = message + "--REL--\r\n";
        return newsletter;
    }
};

} // namespace bench
