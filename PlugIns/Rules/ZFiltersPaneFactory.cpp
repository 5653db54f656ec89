// The Filters bundle's module: its pane is the list pane of filters.
#include "PlugIns/Rules/list/ZRuleListPane.h"

namespace {

class ZFiltersPaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &) override
    {
        return std::make_unique<ZRuleListPane>(ZRuleListModel::Kind::Filters);
    }
};

} // namespace

#include "ZFiltersPaneFactory.moc"
