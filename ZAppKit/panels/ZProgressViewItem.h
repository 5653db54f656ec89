#pragma once
// ZProgressViewItem: one row of the progress panel: the job's title, its
// status text, a progress bar and a Cancel button. The row's view is made
// on first use; the panel puts it into its column. Cancel removes a waiting
// job from the default job center or else aborts the running job; the row
// itself goes when the panel hears that the job ended or was cancelled.
//
// Main thread only. The panel owns its rows (a row it removes is deleted
// later, so a caller inside one of the row's signals is not left with a
// freed row); a row owns its view and keeps its job.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLabel;
class QPushButton;
class QWidget;
class ZAKProgressIndicator;
class ZJob;

class ZProgressViewItem : public QObject {
    Q_OBJECT
public:
    explicit ZProgressViewItem(std::shared_ptr<ZJob> job = nullptr);
    ~ZProgressViewItem() override;

    const std::shared_ptr<ZJob> &job() const { return _job; }

    // The row's view and bar, made on first use.
    QWidget *progressView();
    ZAKProgressIndicator *progressIndicator();

    // Plain text; null shows nothing.
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    QString title() const;
    QString message() const;

    // Shows the percent done, 0 to 100 inclusive, on a determinate bar; any
    // other value (negative, above 100, not a number) turns the bar into a
    // busy one, which an open amount of work keeps.
    void setProgressValue(double percent);
    bool isIndeterminate();
    // Starts or stops the busy bar's animation, as the panel adds and
    // removes the row.
    void startAnimation();
    void stopAnimation();

    // The Cancel button's action. Disabled while the removal of a waiting
    // job is asked; a running job is aborted and keeps an enabled button.
    void cancelClicked();
    QPushButton *cancelButton();

private:
    void loadView();
    void setIndeterminate(bool indeterminate);

    const std::shared_ptr<ZJob> _job;
    QPointer<QWidget> _progressView; // owned
    QLabel *_titleField = nullptr;
    QLabel *_messageField = nullptr;
    ZAKProgressIndicator *_progressIndicator = nullptr;
    QPushButton *_cancelButton = nullptr;
    bool m_indeterminate = true;
};
