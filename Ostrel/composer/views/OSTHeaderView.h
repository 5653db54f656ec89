#pragma once
// OSTHeaderView: the composer's block of header fields, one row per header
// (a name label on the left, a one-line field on the right) for To, Cc,
// Bcc, Reply-To and Subject, tagged 1 to 5. Cc, Bcc and Reply-To can be
// hidden (a hidden row keeps its text); Subject comes last (the default) or
// first. Rows stand 30 points apart in two containers, labels 3 points
// lower than their fields; the label column is as wide as its widest shown
// label. Tab walks the shown fields in display order (Qt's focus chain);
// firstKeyView and lastKeyView let the window link the chain on. Clicking a
// label puts the caret into its field. The fields' editing is re-told as the
// three signals below, the field concerned as argument (its "tag" property
// tells which). Field text is plain text. Main thread only.

#include <QLabel>
#include <QWidget>

class QLineEdit;

// Mouse presses call the click handler at once (no tracking).
class OSTLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked(OSTLabel *label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class OSTHeaderView : public QWidget {
    Q_OBJECT
public:
    enum Tag : qint64 { ToTag = 1, CcTag = 2, BccTag = 3, ReplyToTag = 4, SubjectTag = 5 };
    static constexpr int rowSpacing = 30;
    static constexpr int labelOffset = 3;
    static constexpr int labelX = 0;
    static constexpr int labelGap = 8;
    static constexpr int labelBottomExtra = 2;

    explicit OSTHeaderView(QWidget *parent = nullptr);
    ~OSTHeaderView() override;

    QString toHeaderValue() const { return valueForHeaderWithTag(ToTag); }
    QString ccHeaderValue() const { return valueForHeaderWithTag(CcTag); }
    QString bccHeaderValue() const { return valueForHeaderWithTag(BccTag); }
    QString replyToHeaderValue() const { return valueForHeaderWithTag(ReplyToTag); }
    QString subjectHeaderValue() const { return valueForHeaderWithTag(SubjectTag); }
    void setToHeaderValue(const QString &value) { setValue(value, ToTag); }
    void setCcHeaderValue(const QString &value) { setValue(value, CcTag); }
    void setBccHeaderValue(const QString &value) { setValue(value, BccTag); }
    void setReplyToHeaderValue(const QString &value) { setValue(value, ReplyToTag); }
    void setSubjectHeaderValue(const QString &value) { setValue(value, SubjectTag); }
    // Tags 1-5; any other tag: the empty string, resp. nothing.
    QString valueForHeaderWithTag(qint64 tag) const;
    void setValue(const QString &value, qint64 tag);

    bool isCcHeaderHidden() const { return isHidden(CcTag); }
    bool isBccHeaderHidden() const { return isHidden(BccTag); }
    bool isReplyToHeaderHidden() const { return isHidden(ReplyToTag); }
    void setCcHeaderHidden(bool hidden) { setRowHidden(CcTag, hidden); }
    void setBccHeaderHidden(bool hidden) { setRowHidden(BccTag, hidden); }
    void setReplyToHeaderHidden(bool hidden) { setRowHidden(ReplyToTag, hidden); }

    // True: To, Cc, Bcc, Reply-To, Subject; false: Subject first.
    bool isSameDisplayOrderAsMail() const { return _sameDisplayOrderAsMail; }
    void setSameDisplayOrderAsMail(bool same);

    // The first (last) shown field in display order.
    QLineEdit *firstKeyView() const;
    QLineEdit *lastKeyView() const;
    // Focuses the field of the tag and selects all its text (shown rows only).
    void selectValueForHeaderWithTag(qint64 tag);
    QLineEdit *fieldForHeaderWithTag(qint64 tag) const;
    QLabel *labelForHeaderWithTag(qint64 tag) const;
    // The labels' and fields' containers (their frames are the layout).
    QWidget *labelGroupView() const { return _nameLabelGroupView; }
    QWidget *fieldGroupView() const { return _valueFieldGroupView; }

    // The height the shown rows need; the width proposed, kept between the
    // label column's edge and the current width.
    QSize sizeThatFits(const QSize &proposed) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textDidBeginEditing(QLineEdit *field);
    void textDidChange(QLineEdit *field);
    void textDidEndEditing(QLineEdit *field);
    // The rows shown, their order or their sizes changed.
    void layoutDidChange();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void labelDidClick(OSTLabel *label);
    bool isHidden(qint64 tag) const;
    void setRowHidden(qint64 tag, bool hidden);
    QList<qint64> displayOrder() const;
    void layoutSubviews();
    void updateKeyViewChain();

    QWidget *_nameLabelGroupView = nullptr;
    QWidget *_valueFieldGroupView = nullptr;
    OSTLabel *_labels[5] = {};
    QLineEdit *_fields[5] = {};
    bool _hidden[5] = {};
    bool _editing[5] = {};
    bool _sameDisplayOrderAsMail = true;
};

// 1-5 for "to", "cc", "bcc", "reply-to", "subject" in any case; ZNotFound
// for any other name.
qint64 OSTHeaderViewTagForHeaderName(const QString &name);
