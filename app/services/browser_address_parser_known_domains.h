#pragma once
// Well-known domains (mail, banks, shops, social networks, payment, crypto)
// that a look-alike name is compared with: "googlé.com" and "đigklmo68.com"
// read as "google.com" and "digklmo68.com", so the address bar keeps them in
// their "xn--" form.
#include <QSet>
#include <QString>
#include <QStringList>

namespace quenvex::app {

class WellKnownDomains {
 public:
  // The list the application ships (compiled in as a resource).
  static const WellKnownDomains& shipped();

  // A list of one domain a line; "#" starts a comment. A file that cannot
  // be read gives a list that is not loaded.
  static WellKnownDomains fromFile(const QString& path);

  // Domains in Unicode or in their "xn--" form, any case.
  explicit WellKnownDomains(const QStringList& domains);

  // False when the list could not be read: then no host can be told apart
  // from a well-known one.
  bool loaded() const { return loaded_; }
  qsizetype size() const { return domains_.size(); }

  // An ending of the host `labels` (decoded, lower case) with a label that
  // is not ASCII reads as a listed domain that it is not: "tést.net" and
  // "mail.tést.net" pass for "test.net"; "éxample.test.net" is a name under
  // "test.net" itself.
  bool endingPassesForListedDomain(const QStringList& labels) const;

  // What a label looks like, in ASCII where its letters pass for ASCII
  // ones: marks removed, then the look-alike letters replaced by the letters
  // they pass for ("ġoogle" and "gооgle" both read "google").
  static QString skeleton(const QString& label);

 private:
  WellKnownDomains() = default;

  bool loaded_ = false;
  QSet<QString> domains_;
  // The skeleton of each listed domain, labels joined by ".".
  QSet<QString> skeletons_;
  // The most labels a listed domain has.
  qsizetype longest_ = 0;
};

}  // namespace quenvex::app
