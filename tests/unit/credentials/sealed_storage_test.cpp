// Sealing for the current user on Linux: the key file and the sealed blobs.
#include "platform/sealed_storage.hpp"

#include <sys/stat.h>

#include <thread>

#include "fixture.hpp"
#include "platform/linux/sealing_key.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace sealed = qiv::platform::sealed_storage;

// Keeps only the permission and special bits (07777) and drops the file-type bits, so results
// compare directly with 0700 or 0600. lstat does not follow links, so a symlink reports its own
// mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class SealedStorageTest : public CredentialsTest {
 protected:
  // The key path every test in this fixture expects the sealing code to use; KeyFileLocation
  // checks that key_file_path() starts out equal to it.
  fs::path key_file() const { return tmp_ / "keys" / "sealing.key"; }
};

TEST_F(SealedStorageTest, RoundTripWithAKeyMadeOnFirstUse) {
  EXPECT_EQ(sealed::protection_name(), "libsodium-xchacha20poly1305-current-user");
  // No key exists yet, so the seal below is what must create the folder at 0700 and a 32-byte key
  // file at 0600.
  EXPECT_FALSE(fs::exists(key_file()));
  const std::string plain = "{\"password\":\"p@ss 秘密\"}";
  auto blob = sealed::seal(plain);
  ASSERT_TRUE(blob);
  // The blob must not carry the plaintext; searching for the ASCII part catches a copy left
  // unencrypted.
  EXPECT_EQ(blob->find("p@ss"), std::string::npos);
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  const std::string key = read_all(key_file());

  EXPECT_EQ(sealed::unseal(*blob), plain);
  auto again = sealed::seal(plain);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *blob);  // fresh nonce each time
  EXPECT_EQ(sealed::unseal(*again), plain);
  EXPECT_EQ(read_all(key_file()), key);  // the key is made once
  // Empty plaintext must round-trip to an empty string, not to a failed unseal.
  EXPECT_EQ(sealed::unseal(*sealed::seal("")), "");
  // Only the key file is left in its folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SealedStorageTest, AnyDamageOrAnotherKeyMakesTheBlobUnreadable) {
  const std::string plain = "{\"username\":\"someone\"}";
  const std::string blob = *sealed::seal(plain);
  // Flips the lowest bit of each byte in turn, so every position must be covered by the check.
  // Every strict prefix (lengths 0 to size-1), one extra trailing byte and text that was never
  // sealed must all fail too.
  for (size_t i = 0; i < blob.size(); ++i) {
    std::string bad = blob;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_EQ(sealed::unseal(bad), std::nullopt) << "byte " << i;
  }
  for (size_t n = 0; n < blob.size(); ++n) EXPECT_EQ(sealed::unseal(blob.substr(0, n)), std::nullopt) << n;
  EXPECT_EQ(sealed::unseal(blob + "x"), std::nullopt);
  EXPECT_EQ(sealed::unseal(plain), std::nullopt);

  // Another user's key.
  use_key(tmp_ / "other_user" / "sealing.key");
  // Sealing under the new path creates that key first, so the unseal that follows fails for a
  // wrong key rather than a missing one.
  EXPECT_TRUE(sealed::seal("x"));
  EXPECT_EQ(sealed::unseal(blob), std::nullopt);
}

TEST_F(SealedStorageTest, UnsealingNeverMakesAKey) {
  const std::string blob = *sealed::seal("x");
  use_key(tmp_ / "nobody" / "sealing.key");
  EXPECT_EQ(sealed::unseal(blob), std::nullopt);
  // Unsealing with no key file returns nullopt and must not create even the key's parent folder.
  EXPECT_FALSE(fs::exists(tmp_ / "nobody"));
}

TEST_F(SealedStorageTest, KeyFilesOpenToOthersOrOddAreRefused) {
  const std::string blob = *sealed::seal("x");
  const std::string key = read_all(key_file());

  // Each refusal is checked on both seal and unseal. A group-readable key (0640) and a world-open
  // folder (0777) are refused, and restoring 0600 and 0700 makes the same blob readable again, so
  // the key bytes were left untouched.
  fs::permissions(key_file(), fs::perms(0640));
  EXPECT_EQ(sealed::unseal(blob), std::nullopt);
  EXPECT_EQ(sealed::seal("x"), std::nullopt);
  fs::permissions(key_file(), fs::perms(0600));
  EXPECT_EQ(sealed::unseal(blob), "x");

  fs::permissions(key_file().parent_path(), fs::perms(0777));
  EXPECT_EQ(sealed::unseal(blob), std::nullopt);
  EXPECT_EQ(sealed::seal("x"), std::nullopt);
  fs::permissions(key_file().parent_path(), fs::perms(0700));

  // A link in place of the key file.
  fs::rename(key_file(), tmp_ / "keys" / "elsewhere.key");
  // A symlink is refused even though its target is the unchanged valid key.
  fs::create_symlink(tmp_ / "keys" / "elsewhere.key", key_file());
  EXPECT_EQ(sealed::unseal(blob), std::nullopt);
  EXPECT_EQ(sealed::seal("x"), std::nullopt);
  fs::remove(key_file());

  // Wrong length.
  write_all(key_file(), key + "!");
  fs::permissions(key_file(), fs::perms(0600));
  EXPECT_EQ(sealed::unseal(blob), std::nullopt);
  EXPECT_EQ(sealed::seal("x"), std::nullopt);

  // A folder in place of the key file.
  fs::remove(key_file());
  fs::create_directory(key_file());
  EXPECT_EQ(sealed::seal("x"), std::nullopt);
}

TEST_F(SealedStorageTest, SealingFailsWhenNoKeyCanBeMade) {
  // A regular file sits where the key's folder must go, so no folder can be made; seal must then
  // return nullopt rather than throw.
  write_all(tmp_ / "blocked", "a file, not a folder");
  use_key(tmp_ / "blocked" / "sealing.key");
  EXPECT_EQ(sealed::seal("x"), std::nullopt);
}

TEST_F(SealedStorageTest, KeyFileLocation) {
  namespace key = qiv::platform::sealing_key;
  EXPECT_EQ(key::key_file_path(), key_file());
  // With the override variable gone, the path comes from XDG_CONFIG_HOME plus qiv_pc. A relative
  // XDG_CONFIG_HOME is ignored in the same way as an unset one, and the path falls back to .config
  // under the home folder.
  unset_env("QIV_PC_SEALING_KEY_FILE");
  set_env("XDG_CONFIG_HOME", (tmp_ / "config").string());
  EXPECT_EQ(key::key_file_path(), tmp_ / "config" / "qiv_pc" / "sealing.key");
  set_env("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(key::key_file_path(), tmp_ / "home" / ".config" / "qiv_pc" / "sealing.key");
  unset_env("XDG_CONFIG_HOME");
  EXPECT_EQ(key::key_file_path(), tmp_ / "home" / ".config" / "qiv_pc" / "sealing.key");
  // Sealing at the fallback location must create the missing qiv_pc folder at 0700 and the key at
  // 0600.
  const std::string blob = *sealed::seal("x");
  EXPECT_EQ(mode_of(tmp_ / "home" / ".config" / "qiv_pc"), 0700u);
  EXPECT_EQ(mode_of(tmp_ / "home" / ".config" / "qiv_pc" / "sealing.key"), 0600u);
  EXPECT_EQ(sealed::unseal(blob), "x");
}

TEST_F(SealedStorageTest, ConcurrentFirstUseAgreesOnOneKey) {
  // Six threads seal at once before any key exists. Each blob must then unseal to its own payload
  // in the main thread, which holds only if all threads ended up using one key.
  std::vector<std::optional<std::string>> blobs(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < blobs.size(); ++i) {
    threads.emplace_back([&, i] { blobs[i] = sealed::seal("payload " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < blobs.size(); ++i) {
    ASSERT_TRUE(blobs[i]) << i;
    EXPECT_EQ(sealed::unseal(*blobs[i]), "payload " + std::to_string(i));
  }
}

}  // namespace
}  // namespace qiv::test
