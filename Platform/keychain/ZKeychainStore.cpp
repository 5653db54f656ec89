/*
 * Defines the store interface's virtual destructor out of line, once.
 */
#include "Platform/keychain/ZKeychainStore.h"

ZKeychainStore::~ZKeychainStore() = default;
