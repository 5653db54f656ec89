// The Rules bundle's module: its pane is the list pane of rules.
#include "PlugIns/Rules/list/ZRuleListPane.h"

namespace {

class ZRulesPaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        return std::make_unique<ZRuleListPane>(ZRuleListModel::Kind::Rules);
    }
};

} // namespace

#include "ZRulesPaneFactory.moc"
