#include "core/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnix {
namespace {

std::string sp(std::size_t n) {
    return std::string(n, ' ');
}

TEST(Redaction, BlanksEveryOccurrenceOfEverySecretAndKeepsTheLength) {
    struct Case {
        std::string text, want;
    };
    const std::string rsa =
        "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----";
    const std::string ossh =
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----";
    const Case cases[] = {
        {"a " + rsa + " b", "a " + std::string(rsa.size(), ' ') + " b"},
        {"-----BEGIN PRIVATE KEY-----\nQ\n-----END PRIVATE KEY-----\nkeep",
         std::string(55, ' ') + "\nkeep"},
        {"x " + ossh + "\n" + rsa,
         "x " + std::string(ossh.size(), ' ') + "\n" + std::string(rsa.size(), ' ')},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nZ\n-----END ENCRYPTED PRIVATE KEY-----!",
         std::string(75, ' ') + "!"},
        {"-----BEGIN EC PRIVATE KEY-----\nZ\n-----END EC PRIVATE KEY-----", std::string(61, ' ')},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
        {"key=sk-ant-api03-abc def sk-ant-xyz", "key=" + sp(16) + " def " + sp(10)},
        {"AKIAIOSFODNN7EXAMPLE AKIAZZZ\tend", sp(20) + " " + sp(7) + "\tend"},
        {"token ghp_abc123\nghp_zzz", "token " + sp(10) + "\n" + sp(7)},
        {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG\nAWS_SECRET_ACCESS_KEY=\"abc\"\n",
         "aws_secret_access_key = " + sp(21) + "\nAWS_SECRET_ACCESS_KEY=\"" + sp(4) + "\n"},
        {"the aws_secret_access_key is documented", "the aws_secret_access_key is documented"},
        {rsa + " then sk-ant-123", sp(rsa.size()) + " then " + sp(10)},
        {"ends with AKIA", "ends with     "},
        {"ghp_", "    "},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        redactSecrets(t);
        EXPECT_EQ(t, c.want) << c.text;
    }
}

TEST(Redaction, KeyBlockWithoutEndBlanksItsTailOnly) {
    const std::string begin = "-----BEGIN PRIVATE KEY-----";
    std::string t = "pre " + begin + std::string(kKeyBlockTail + 100, 'k');
    redactSecrets(t);
    const std::size_t blanked = begin.size() + kKeyBlockTail;
    EXPECT_EQ(t.substr(0, 4), "pre ");
    EXPECT_EQ(t.substr(4, blanked), std::string(blanked, ' '));
    EXPECT_EQ(t.substr(4 + blanked), std::string(100, 'k'));

    std::string shortText = begin + "abc";  // ends before the tail would
    redactSecrets(shortText);
    EXPECT_EQ(shortText, std::string(begin.size() + 3, ' '));
}

}  // namespace
}  // namespace tarnix
