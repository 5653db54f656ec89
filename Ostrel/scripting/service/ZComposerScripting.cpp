/*
 * Defined out of line so the destructor has one home.
 */
#include "Ostrel/scripting/service/ZComposerScripting.h"

ZComposerScripting::~ZComposerScripting() = default;
