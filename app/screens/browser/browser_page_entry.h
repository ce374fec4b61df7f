#pragma once
// The home screen's browser button opens the browser page once this ran
// (the application calls it at start).

namespace quenvex::screens {

void installBrowserPage();

}  // namespace quenvex::screens
