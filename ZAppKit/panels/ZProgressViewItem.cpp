/*
 * Builds one job's row lazily and keeps its bar in one of two states, busy or showing a
 * percentage. Most entry points go through loadView() first, which makes the widgets once and
 * starts the row as busy. setProgressValue() then moves the bar between the states through
 * setIndeterminate(), which also keeps m_indeterminate in step with the bar. cancelClicked() tries
 * to take the job out of the job center's queue and aborts it only when that fails.
 */
#include "ZAppKit/panels/ZProgressViewItem.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cmath>

namespace {

constexpr int percentMaximum = 100;

QLabel *makeRowLabel(QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    // Titles and status texts quote account, folder and server names.
    label->setTextFormat(Qt::PlainText);
    // A long text is cut, not a reason to widen the panel.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

} // namespace

ZProgressViewItem::ZProgressViewItem(std::shared_ptr<ZJob> job) : _job(std::move(job))
{
}

ZProgressViewItem::~ZProgressViewItem()
{
    // If a parent widget has already deleted the view, the QPointer is null and this does nothing.
    delete _progressView.data();
}

QWidget *ZProgressViewItem::progressView()
{
    loadView();
    return _progressView;
}

ZAKProgressIndicator *ZProgressViewItem::progressIndicator()
{
    loadView();
    return _progressIndicator;
}

QPushButton *ZProgressViewItem::cancelButton()
{
    loadView();
    return _cancelButton;
}

// Makes the view on the first call and returns at once while it exists, so callers may use it
// freely before touching a child widget. The child widgets belong to the view and are deleted with
// it.
void ZProgressViewItem::loadView()
{
    if (_progressView)
        return;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("ProgressView"));
    _titleField = makeRowLabel(view, "title");
    QFont bold = _titleField->font();
    bold.setBold(true);
    _titleField->setFont(bold);
    _messageField = makeRowLabel(view, "message");

    _progressIndicator = new ZAKProgressIndicator(view);
    _progressIndicator->setObjectName(QStringLiteral("progress"));
    _progressIndicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _progressIndicator->setDisplayedWhenStopped(true);

    _cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), view);
    _cancelButton->setObjectName(QStringLiteral("cancel"));
    // Keeps Enter from pressing Cancel when the row sits inside a dialog.
    _cancelButton->setAutoDefault(false);
    // A job without an abort selector cannot be stopped once it runs.
    _cancelButton->setEnabled(_job && _job->abortSelector());
    connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelClicked(); });

    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(10, 6, 10, 8);
    grid->setVerticalSpacing(3);
    grid->addWidget(_titleField, 0, 0, 1, 2);
    grid->addWidget(_messageField, 1, 0, 1, 2);
    grid->addWidget(_progressIndicator, 2, 0);
    grid->addWidget(_cancelButton, 2, 1);
    // The bar's column takes all spare width; the button keeps its own.
    grid->setColumnStretch(0, 1);

    // A row keeps its own height in the panel's column.
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    view->resize(view->sizeHint());
    _progressView = view;
    setIndeterminate(true);
}

void ZProgressViewItem::setTitle(const QString &title)
{
    loadView();
    _titleField->setText(title.isNull() ? QString(QLatin1String("")) : title);
}

void ZProgressViewItem::setMessage(const QString &message)
{
    loadView();
    _messageField->setText(message.isNull() ? QString(QLatin1String("")) : message);
}

QString ZProgressViewItem::title() const
{
    // Asking for the text does not build the view: before first use the answer is a null string.
    return _titleField ? _titleField->text() : QString();
}

QString ZProgressViewItem::message() const
{
    return _messageField ? _messageField->text() : QString();
}

bool ZProgressViewItem::isIndeterminate()
{
    loadView();
    return m_indeterminate;
}

// Uses the bar without calling loadView(), so callers must have loaded the view. It does not
// compare with the current state; setProgressValue() and cancelClicked() do that, so a repeated
// value does not restart the animation.
void ZProgressViewItem::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    if (indeterminate) {
        _progressIndicator->startAnimation();
        return;
    }
    _progressIndicator->stopAnimation();
    _progressIndicator->setRange(0, percentMaximum);
}

void ZProgressViewItem::setProgressValue(double percent)
{
    loadView();
    // Not-a-number fails both comparisons and so counts as open.
    if (percent >= 0 && percent <= percentMaximum) {
        if (m_indeterminate)
            setIndeterminate(false);
        _progressIndicator->setValue(int(std::lround(percent)));
        return;
    }
    if (!m_indeterminate)
        setIndeterminate(true);
}

void ZProgressViewItem::startAnimation()
{
    loadView();
    // A bar that shows a percentage has no animation to resume, so adding the row leaves it alone.
    if (m_indeterminate)
        _progressIndicator->startAnimation();
}

void ZProgressViewItem::stopAnimation()
{
    if (_progressIndicator)
        _progressIndicator->stopAnimation();
}

void ZProgressViewItem::cancelClicked()
{
    loadView();
    if (!_job)
        return;
    // Disabled before the removal, so a second click cannot ask again while it is under way; after
    // a successful removal it stays disabled.
    _cancelButton->setEnabled(false);
    // A waiting job never runs; its did-cancel event takes the row away.
    if (ZJobCenter::defaultCenter()->removeJob(_job))
        return;
    // It runs, or is about to: its end takes the row away.
    _cancelButton->setEnabled(true);
    _job->abort();
    // How long the job takes to stop is unknown, so the bar turns busy. A later percentage from 0
    // to 100 makes it determinate again.
    if (!m_indeterminate)
        setIndeterminate(true);
}
