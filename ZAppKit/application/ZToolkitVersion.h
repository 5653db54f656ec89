#pragma once
// The toolkit's version number, as the integer that saved settings and
// definition files compare against ("appkit min version" and friends).
// This toolkit answers 2000, above every version those files name; tests
// set another to exercise older layouts.

namespace zak {

// The running toolkit version: 2000 unless a test has set one.
int toolkitVersion();
// Tests only: answer this version from now on; 0 restores the default.
void setToolkitVersionForTesting(int version);

} // namespace zak
