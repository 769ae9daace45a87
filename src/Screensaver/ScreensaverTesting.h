#pragma once
// Test hooks of the screen-saver application. Tests only.

namespace screensaver_testing {

// The next Translate binds the language and text block again, as in a new process.
void ForgetTranslationBinding();

}  // namespace screensaver_testing
