#pragma once
// Well-known domains (mail, banks, shops, social networks, payment, crypto)
// that a look-alike name is compared with: "googlé.com" and "đigklmo68.com"
// read as "google.com" and "digklmo68.com", so the address bar keeps them in
// their "xn--" form.
#include <optional>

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

  // What a text looks like by ICU's table of confusables (UTS 39's
  // skeleton); nothing when it cannot be told.
  using ConfusableSkeleton = std::optional<QString> (*)(const QString& text);

  // Domains in Unicode or in their "xn--" form, any case; names are compared
  // by the skeletons ICU makes, or `confusableSkeleton`'s.
  explicit WellKnownDomains(const QStringList& domains);
  WellKnownDomains(const QStringList& domains, ConfusableSkeleton confusableSkeleton);

  // False when the list could not be read: then no host can be told apart
  // from a well-known one.
  bool loaded() const { return loaded_; }
  qsizetype size() const { return domains_.size(); }

  // A run of the host `labels` (decoded, lower case) with a label that is
  // not ASCII reads as a listed domain that it is not: "tést.net",
  // "mail.tést.net" and "tést.net.example.org" pass for "test.net";
  // "éxample.test.net" is a name under "test.net" itself. A host whose
  // skeleton cannot be made passes for one too.
  bool hasRunPassingForListedDomain(const QStringList& labels) const;

  // What a label looks like, in ASCII where its letters pass for ASCII
  // ones: marks removed, then the look-alike letters replaced by the letters
  // they pass for ("ġoogle" and "gооgle" both read "google"). Nothing when
  // it cannot be made.
  std::optional<QString> skeleton(const QString& label) const;

 private:
  WellKnownDomains() = default;

  ConfusableSkeleton confusableSkeleton_ = nullptr;
  bool loaded_ = false;
  QSet<QString> domains_;
  // The skeleton of each listed domain, labels joined by ".".
  QSet<QString> skeletons_;
  // The most labels a listed domain has.
  qsizetype longest_ = 0;
};

}  // namespace quenvex::app
