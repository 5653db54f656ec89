#pragma once
// What the test main offers the tests.

// Destroys the application object, as the program does when main returns;
// for a death test's child that then ends with exit(). Nothing may use the
// application afterwards.
void zOstrelTestDestroyApplication();
