/*
 * Defines the runtime class; the methods themselves are inline in the header.
 */
#include "ZMessage/mime/ZAttributedString.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZAttributedString, ZObject, 0) {}
