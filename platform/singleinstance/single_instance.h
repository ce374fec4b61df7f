#pragma once
// One running instance per user. The first start listens on a local socket;
// a later start finds it listening, hands over its links and quits.
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QLocalServer;

namespace quenvex::singleinstance {

class SingleInstance {
 public:
  using LinkHandler = std::function<void(const QString& link)>;

  // `name` is a QLocalServer name (a bare name lands in the temporary folder)
  // or an absolute socket path.
  explicit SingleInstance(QString name = defaultName());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // "quenvex-<uid>": one per user.
  static QString defaultName();

  // Listens unless another instance already does. A socket left behind by a
  // process that died is removed first; a live one is never taken over.
  bool tryBecomePrimary();
  bool isPrimary() const;

  // Hands `links` to the listening instance; false when none listens or the
  // send failed.
  bool sendToPrimary(const QStringList& links) const;

  // Called once per link received by the primary, in the order sent.
  void setLinkHandler(LinkHandler handler);

 private:
  void acceptConnections();

  QString name_;
  std::unique_ptr<QLocalServer> server_;
  std::shared_ptr<LinkHandler> handler_;
};

}  // namespace quenvex::singleinstance
