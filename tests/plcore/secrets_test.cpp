// The secrets accessor: values, verify-only hashes, the file's mode, and
// values that must never be printed.
#include "pl/secrets.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "pl/path.h"
#include "qvtest/fifo_call.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir_fixture.h"
#include "testprog.h"

namespace {

// While set, every block this program frees through operator delete is
// searched for this text, and each block still holding it is counted: a
// secret must be wiped before its memory goes back to the heap.
std::atomic<const char*> g_freedMarker{nullptr};
std::atomic<int> g_freedWithMarker{0};

void CheckFreedBlock(void* p) noexcept {
    const char* marker = g_freedMarker.load(std::memory_order_acquire);
    if (marker != nullptr && p != nullptr &&
        ::memmem(p, ::malloc_usable_size(p), marker, std::strlen(marker)) != nullptr) {
        g_freedWithMarker.fetch_add(1);
    }
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = std::malloc(n != 0 ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    CheckFreedBlock(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CheckFreedBlock(p);
    std::free(p);
}

namespace {

// Dummy values: they must never show up in any output.
constexpr char kDummyRouterPassword[] = "dummy-router-9f3k";
constexpr char kDummyUnlock[] = "Dummy-Unlock-42";

class SecretsTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        path_ = tmp_.Path("station-secrets.ini");
        pl::SetSecretsFilePath(path_);
    }
    void TearDown() override { pl::SetSecretsFilePath(""); }
    void WriteSecrets(const std::string& body, mode_t mode = 0600) {
        ASSERT_TRUE(qvtest::WriteFile(path_, "; station secrets\r\n[Secrets]\r\n" + body));
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    }
    std::string path_;
};

TEST_F(SecretsTest, ValuesAndMissingEntries) {
    WriteSecrets(std::string("RouterPassword=") + kDummyRouterPassword +
                 "\r\nRouterUser=admin\r\nEmpty=\r\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(pl::Secret("RouterPassword"), kDummyRouterPassword);
    EXPECT_EQ(pl::Secret("routeruser"), "admin");  // INI names ignore case
    EXPECT_EQ(pl::Secret("Empty"), "");            // present and empty
    EXPECT_FALSE(pl::Secret("NotThere").has_value());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"NotThere\" is missing"), std::string::npos) << err;
    EXPECT_EQ(err.find(kDummyRouterPassword), std::string::npos);

    ASSERT_EQ(::unlink(path_.c_str()), 0);
    EXPECT_FALSE(pl::Secret("RouterPassword").has_value());
    EXPECT_EQ(pl::VerifySecret("Unlock", "x"), pl::VerifyResult::Missing);
}

TEST_F(SecretsTest, VerifyOnlyHashes) {
    const std::string hash = pl::HashSecret(kDummyUnlock, 1000);
    ASSERT_EQ(hash.rfind("pbkdf2-sha256$1000$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(kDummyUnlock), std::string::npos);
    EXPECT_NE(pl::HashSecret(kDummyUnlock, 1000), hash);  // fresh salt
    WriteSecrets("Unlock=" + hash + "\r\nPlain=" + kDummyUnlock +
                 "\r\nBad=pbkdf2-sha256$x$AAAA$AAAA\r\n");

    struct Case {
        const char* name;
        const char* entry;
        std::string candidate;
        pl::VerifyResult result;
    };
    const Case cases[] = {
        {"right password", "Unlock", kDummyUnlock, pl::VerifyResult::Match},
        {"wrong password", "Unlock", "other", pl::VerifyResult::Mismatch},
        {"case-only difference", "Unlock", "dummy-unlock-42", pl::VerifyResult::Mismatch},
        {"empty candidate", "Unlock", "", pl::VerifyResult::Mismatch},
        {"entry missing", "Nope", kDummyUnlock, pl::VerifyResult::Missing},
        {"plain value is no hash", "Plain", kDummyUnlock, pl::VerifyResult::Missing},
        {"malformed hash", "Bad", kDummyUnlock, pl::VerifyResult::Missing},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pl::VerifySecret(c.entry, c.candidate), c.result);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(kDummyUnlock), std::string::npos) << err;
}

TEST_F(SecretsTest, LooseModeIsTightenedForeignFileRefused) {
    WriteSecrets("A=1\r\n", 0644);
    EXPECT_EQ(pl::Secret("A"), "1");
    EXPECT_EQ(qvtest::FileMode(path_), 0600);

    // A file of another user could have been planted; as root we can make
    // one (CI runs as root).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pl::Secret("A").has_value());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("another user"), std::string::npos);
    }
}

// A value is read back exactly as it was set, also one the INI reader would
// otherwise trim or unquote (a password with a blank at its end is still
// that password when the station sends it).
TEST_F(SecretsTest, ValuesReadBackExactlyAsSet) {
    const char* const values[] = {" lead", "trail ", "\tboth\t", "'single'", "\"double\"", "\"\"",
                                  "\"",    "'x\"",   "mid dle",  "plain",    "\" in \"",   ""};
    for (const char* value : values) {
        SCOPED_TRACE(std::string("value [") + value + "]");
        ASSERT_TRUE(pl::SetSecret("RouterPassword", value));
        EXPECT_EQ(pl::Secret("RouterPassword").value_or("<missing>"), value);
    }
    EXPECT_EQ(qvtest::FileMode(path_), 0600);
}

// Each read loads the whole file, every other secret with it: no copy of
// it may go back to the heap unwiped (a core dump or a later allocation
// would show it).
TEST_F(SecretsTest, ReadsLeaveNoSecretInFreedMemory) {
    const std::string marker = "dummy-platform-sign-key-7Qx2Lm9";
    WriteSecrets(std::string("PlatformSignKey=") + marker + "\r\nRouterUser=admin\r\n" +
                 "Unlock=" + pl::HashSecret(kDummyUnlock, 1000) + "\r\n" + std::string(6000, ';') +
                 "\r\n");  // more than one read of the file
    g_freedWithMarker = 0;
    g_freedMarker = marker.c_str();
    std::optional<std::string> user = pl::Secret("RouterUser");
    std::optional<std::string> key = pl::Secret("PlatformSignKey");
    const bool keyRead = key == marker;
    pl::WipeSecret(*key);
    key.reset();
    const pl::VerifyResult verified = pl::VerifySecret("Unlock", kDummyUnlock);
    g_freedMarker = nullptr;
    EXPECT_EQ(user, "admin");
    EXPECT_TRUE(keyRead);
    EXPECT_EQ(verified, pl::VerifyResult::Match);
    EXPECT_EQ(g_freedWithMarker.load(), 0);
}

TEST_F(SecretsTest, FifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    std::optional<std::string> value = "unset";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(qvtest::ReturnsWithoutAWriter(path_, [&] { value = pl::Secret("A"); }))
        << "the read waited for a writer";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(value.has_value());
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

TEST_F(SecretsTest, SetSecretCreatesA0600File) {
    ASSERT_TRUE(pl::SetSecret("RouterPassword", kDummyRouterPassword));
    EXPECT_EQ(qvtest::FileMode(path_), 0600);
    EXPECT_EQ(pl::Secret("RouterPassword"), kDummyRouterPassword);
    ASSERT_TRUE(pl::SetSecret("RouterPassword", "second"));
    EXPECT_EQ(pl::Secret("RouterPassword"), "second");
    EXPECT_EQ(qvtest::FileMode(path_), 0600);
    EXPECT_FALSE(pl::SetSecret("Bad=Name", "x"));
    EXPECT_FALSE(pl::SetSecret("Line", "a\nb"));
    EXPECT_FALSE(pl::SetSecret("", "x"));
}

TEST_F(SecretsTest, PlsecretStoresWithoutPrinting) {
    // Programs land in <build>/bin, test binaries in <build>/tests.
    const std::string tool = pl::NativePath(pl::GetModuleDir()) + "/../bin/plsecret";
    std::string out;

    int status = qvtest::RunWithInput(tool, {"set", "RouterPassword", "--file", path_},
                                      std::string(kDummyRouterPassword) + "\n", out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find(kDummyRouterPassword), std::string::npos) << out;
    EXPECT_EQ(qvtest::FileMode(path_), 0600);
    EXPECT_EQ(pl::Secret("RouterPassword"), kDummyRouterPassword);

    status =
        qvtest::RunWithInput(tool, {"set-hash", "Unlock", "--iterations", "1000", "--file", path_},
                             std::string(kDummyUnlock) + "\r\n", out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find(kDummyUnlock), std::string::npos) << out;
    EXPECT_EQ(pl::VerifySecret("Unlock", kDummyUnlock), pl::VerifyResult::Match);

    struct Case {
        std::string candidate;
        int exit;
    };
    for (const Case& c : {Case{kDummyUnlock, 0}, Case{"wrong", 3}}) {
        status = qvtest::RunWithInput(tool, {"verify", "Unlock", "--file", path_},
                                      c.candidate + "\n", out);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << out;
    }
    status = qvtest::RunWithInput(tool, {"verify", "Nope", "--file", path_}, "x\n", out);
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST(SecretsText, ReaderTakesTheSecretsSectionOnly) {
    const std::string text = "[Other]\nA=wrong\n[Secrets]\nA = \"quoted value\"\n;B=comment\n";
    EXPECT_EQ(pl::detail::SecretFromText(text, "A"), "quoted value");
    EXPECT_FALSE(pl::detail::SecretFromText(text, "B").has_value());
    EXPECT_FALSE(pl::detail::SecretFromText("", "A").has_value());
    EXPECT_EQ(
        pl::detail::VerifyAgainst("pbkdf2-sha256$2000000000$AAAA$AAAAAAAAAAAAAAAAAAAAAA==", "x"),
        pl::VerifyResult::Missing);  // absurd count refused, not computed
}

}  // namespace
