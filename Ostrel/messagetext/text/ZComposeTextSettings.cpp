/*
 * Copies the shared compose property's format, width and kinsoku sets into a plain value, so later
 * changes to the property do not reach text already being worked on.
 */
#include "Ostrel/messagetext/text/ZComposeTextSettings.h"

#include "Ostrel/core/ZComposeProperty.h"

namespace ostrel {

ZComposeTextSettings ZComposeTextSettings::fromComposeProperty()
{
    const auto property = ZComposeProperty::sharedProperty();
    ZComposeTextSettings settings;
    settings.messageFormat = property->messageFormat();
    settings.wrappingLineWidth = qint64(property->wrappingLineWidth());
    // Left unset otherwise, so headKinsoku and endKinsoku return null and wrapping gets no kinsoku
    // rule.
    if (property->usesJapaneseHyphenation()) {
        settings.headKinsokuCharacterSet = property->headOfLineKinsokuCharacterSet();
        settings.endKinsokuCharacterSet = property->endOfLineKinsokuCharacterSet();
    }
    return settings;
}

} // namespace ostrel
