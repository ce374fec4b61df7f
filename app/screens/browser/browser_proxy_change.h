#pragma once
// Makes a browser profile take a change of the process's proxy at once.
// Qt WebEngine reads the process's proxy again only when a request asks its
// network for a proxy, and that asking request itself still goes the old
// way: one throwaway request right after the change takes it, so the next
// page load goes through the new proxy.
//
// The throwaway request is a page load of a loopback port held bound but not
// listening: a loopback address never goes through a proxy, and the refused
// connection sends nothing anywhere (no cookies, nothing to the proxy).
#include <chrono>
#include <memory>

#include <QObject>

#include "services/one_shot.h"

class QWebEngineProfile;

namespace quenvex::screens {

class BrowserProxyChange : public QObject {
  Q_OBJECT
 public:
  // The longest the request may take.
  static constexpr std::chrono::seconds kLimit{3};

  // Sends the request on `profile` at once and goes by itself once it is
  // over. It must go before `profile` does (its owner deletes it first).
  BrowserProxyChange(QWebEngineProfile* profile, QObject* parent);
  ~BrowserProxyChange() override;

  // Completed once the request is over, the limit has passed or this object
  // went, whichever comes first: a wait on it always ends.
  app::OneShot taken() const { return taken_; }

 private:
  class ClosedPort;
  void finish();

  app::OneShot taken_;
  std::unique_ptr<ClosedPort> closedPort_;
};

}  // namespace quenvex::screens
