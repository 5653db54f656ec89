// A preference pane module for the tests: a label as its main view. Its
// answer to shouldUnselect is the dynamic property "unselectReply" (1 when
// unset), and it counts the calls it gets in the property "calls".

#include "ZAppKit/preferences/ZPreferencePane.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

namespace {

class ZTestPreferencePane : public QObject, public ZPreferencePane {
public:
    ~ZTestPreferencePane() override { delete m_view.data(); }
    QWidget *mainView() const override { return m_view; }
    QWidget *loadMainView() override
    {
        record("loadMainView");
        if (!property("failsToLoad").toBool()) {
            m_view = new QLabel(QStringLiteral("pane"));
            m_view->resize(300, 200);
        }
        return m_view;
    }
    void willSelect() override { record("willSelect"); }
    void didSelect() override { record("didSelect"); }
    UnselectReply shouldUnselect() override
    {
        record("shouldUnselect");
        const QVariant reply = property("unselectReply");
        return reply.isValid() ? UnselectReply(reply.toInt()) : UnselectNow;
    }
    void willUnselect() override { record("willUnselect"); }
    void didUnselect() override { record("didUnselect"); }

private:
    void record(const char *call)
    {
        setProperty("calls", property("calls").toStringList() << QString::fromLatin1(call));
    }
    QPointer<QLabel> m_view;
};

class ZTestPreferencePaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        return std::make_unique<ZTestPreferencePane>();
    }
};

} // namespace

#include "ZTestPreferencePane.moc"
