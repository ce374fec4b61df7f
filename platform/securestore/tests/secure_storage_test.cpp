// The in-memory store that the services' tests use, and the choice of the
// application's store.
#include <gtest/gtest.h>

#include <memory>

#include "securestore/in_memory_secure_storage.h"
#include "securestore/keychain_secure_storage.h"
#include "storage_test_support.h"

namespace quenvex::securestore {
namespace {

using test::failureOf;
using test::outcome;
using test::run;
using Operation = InMemorySecureStorage::Operation;

// The later write under a key replaces the first. A second remove of the same key must complete,
// since run fails the test on any SecureStorageException.
TEST(InMemorySecureStorageTest, KeepsOneValueAKeyUntilRemoved) {
  InMemorySecureStorage storage;
  EXPECT_EQ(run(storage.read(QStringLiteral("auth_token"))), std::nullopt);
  run(storage.write(QStringLiteral("auth_token"), QStringLiteral("first")));
  run(storage.write(QStringLiteral("auth_token"), QStringLiteral("second")));
  run(storage.write(QStringLiteral("device_secret_v2"), QStringLiteral("secret")));
  EXPECT_EQ(run(storage.read(QStringLiteral("auth_token"))), QStringLiteral("second"));

  run(storage.remove(QStringLiteral("auth_token")));
  run(storage.remove(QStringLiteral("auth_token")));
  EXPECT_FALSE(run(storage.containsKey(QStringLiteral("auth_token"))));
  EXPECT_TRUE(run(storage.containsKey(QStringLiteral("device_secret_v2"))));
}

// A locked keyring fails one kind of operation: the stored item and the
// other operations are untouched, and clearing the failure restores it.
TEST(InMemorySecureStorageTest, FailsOnlyTheOperationToldToFail) {
  const QString key = QStringLiteral("device_secret_v2");
  const struct {
    const char* name;
    Operation operation;
  } cases[] = {{"read", Operation::Read},
               {"write", Operation::Write},
               {"remove", Operation::Remove},
               {"contains", Operation::Contains}};
  // Each case builds a fresh store, so a failure set in one case cannot carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemorySecureStorage storage;
    run(storage.write(key, QStringLiteral("kept")));
    // attempt is true when the operation ends without SecureStorageException; outcome catches only
    // that exception type.
    auto attempt = [&](Operation operation) {
      switch (operation) {
        case Operation::Read: return outcome(storage.read(key)).has_value();
        case Operation::Write: return outcome(storage.write(key, QStringLiteral("replaced"))).has_value();
        case Operation::Remove: return outcome(storage.remove(key)).has_value();
        case Operation::Contains: return outcome(storage.containsKey(key)).has_value();
      }
      return false;
    };

    storage.failOperation(c.operation);
    EXPECT_FALSE(attempt(c.operation));
    // items() reads the map directly, past the failing check, so it shows that a failed write or
    // remove left "kept" in place.
    EXPECT_EQ(storage.items().at(key), QStringLiteral("kept"));
    // The control is a different reading operation: Contains when Read is the one failing, else
    // Read. It shows that the other kinds still work.
    const Operation reader = c.operation == Operation::Read ? Operation::Contains : Operation::Read;
    EXPECT_TRUE(attempt(reader));

    storage.failOperation(c.operation, false);
    EXPECT_TRUE(attempt(c.operation));
  }
}

// failureOf fails the test if the read succeeds, so only the message's emptiness is checked here.
TEST(InMemorySecureStorageTest, FailureCarriesAReadableMessage) {
  InMemorySecureStorage storage;
  storage.failOperation(Operation::Read);
  EXPECT_FALSE(failureOf(storage.read(QStringLiteral("auth_token"))).isEmpty());
}

class DefaultSecureStorageTest : public testing::Test {
 protected:
  // Resetting to nullptr means a later test gets a fresh keychain store from defaultInstance, not
  // a fake left behind.
  void TearDown() override { SecureStorage::setDefaultInstance(nullptr); }
};

TEST_F(DefaultSecureStorageTest, IsTheKeychainUnlessATestInstalledAnother) {
  auto application = SecureStorage::defaultInstance();
  EXPECT_NE(std::dynamic_pointer_cast<KeychainSecureStorage>(application), nullptr);
  // A second call gives the same pointer: the store is created once and kept.
  EXPECT_EQ(SecureStorage::defaultInstance(), application);

  auto fake = std::make_shared<InMemorySecureStorage>();
  SecureStorage::setDefaultInstance(fake);
  EXPECT_EQ(SecureStorage::defaultInstance(), fake);
}

}  // namespace
}  // namespace quenvex::securestore
