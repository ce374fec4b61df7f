#include "securestore/keychain_secure_storage.h"

#include <memory>

#include <qt6keychain/keychain.h>
#include <QCoroSignal>

namespace quenvex::securestore {
namespace {

// Jobs are ours to delete (autoDelete off), so that their result can be read
// after `finished`.
template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString& key) {
  auto job = std::make_unique<JobType>(QString::fromLatin1(kServiceName));
  job->setAutoDelete(false);
  job->setKey(key);
  return job;
}

// Runs the job to its end. The signal is awaited before the job starts: a
// backend may report at once, from inside start().
QCoro::Task<void> finish(QKeychain::Job* job) {
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(finished);
}

[[noreturn]] void fail(const QKeychain::Job& job) { throw SecureStorageException(job.errorString()); }

}  // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(key);
  co_await finish(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail(*job);
  co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(key);
  job->setTextData(value);
  co_await finish(job.get());
  if (job->error() != QKeychain::NoError) fail(*job);
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(key);
  co_await finish(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail(*job);
}

QCoro::Task<bool> KeychainSecureStorage::containsKey(QString key) {
  // A Secret Service has no existence query: read the item and drop its value.
  const bool found = (co_await read(std::move(key))).has_value();
  co_return found;
}

}  // namespace quenvex::securestore
