#pragma once
// Which host names the address bar shows in their own letters: a name that
// could pass for another ("аррӏе.com" in Cyrillic reads "apple.com") is
// shown in its ASCII "xn--" form. Only the text shown changes, never the
// address that is loaded.
#include <QString>

namespace quenvex::app {

class WellKnownDomains;

// `aceHost` (a URL's host in its ASCII form) as the address bar shows it:
// each label in Unicode where that is safe to read, else as it is; the whole
// host as it is when it passes for one of `wellKnown` (the shipped list
// unless given). Without a list that could be read, every label stays as it
// is.
QString readableHost(const QString& aceHost);
QString readableHost(const QString& aceHost, const WellKnownDomains& wellKnown);

// Each zero-width non-joiner and joiner in `host` (in Unicode) stands where
// IDNA2008 allows it, as in "کتاب‌ها"; a host with one elsewhere is no
// valid name.
bool joinersInPlace(const QString& host);

}  // namespace quenvex::app
