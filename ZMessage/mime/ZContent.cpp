/*
 * Defines the runtime class of the abstract body; subclasses supply the behaviour.
 */
#include "ZMessage/mime/ZContent.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZContent, ZObject, 0) {}
