/*
 * Holds the one installed factory in a function-local static, which is made at first use and so
 * does not depend on initialization order. It stays null until setSharedFactory runs, and setting
 * null takes the factory out again.
 */
#include "Ostrel/app/ZAccountCommandFactory.h"

namespace {
std::shared_ptr<ZAccountCommandFactory> &sharedFactoryStorage()
{
    static std::shared_ptr<ZAccountCommandFactory> factory;
    return factory;
}
} // namespace

ZAccountCommandFactory::~ZAccountCommandFactory() = default;

std::shared_ptr<ZAccountCommandFactory> ZAccountCommandFactory::sharedFactory()
{
    return sharedFactoryStorage();
}

void ZAccountCommandFactory::setSharedFactory(std::shared_ptr<ZAccountCommandFactory> factory)
{
    sharedFactoryStorage() = std::move(factory);
}

std::shared_ptr<ZCommand> ZAccountCommandFactory::updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &,
                                                                          const QString &)
{
    return nullptr;
}
