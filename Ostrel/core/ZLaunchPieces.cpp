/*
 * Gives the launch interface's virtual destructor its one out-of-line definition.
 */
#include "Ostrel/core/ZLaunchPieces.h"

ZLaunchPieces::~ZLaunchPieces() = default;
