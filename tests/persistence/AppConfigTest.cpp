// The address rules decide which server gets a student's password: every input form a user may
// type, and every way the cloud platform could slip through.
#include "base/AppConfig.h"
#include "base/ServerPreset.h"

#include <gtest/gtest.h>

using vexa::AppConfig;

namespace {

struct AddressCase {
    const char* input;
    const char* normalized;
    const char* root;
    const char* display;
    bool cloud;
};

const AddressCase kCases[] = {
    // empty, blank and slash-only inputs fall back to the default
    {"", "https://lumora.local/api/vexa", "https://lumora.local", "https://lumora.local", false},
    {"  ///  ", "https://lumora.local/api/vexa", "https://lumora.local", "https://lumora.local", false},
    // bare IPv4 with port, with "/api" and "/api/"
    {"192.168.1.10:8000", "http://192.168.1.10:8000/api/vexa", "http://192.168.1.10:8000", "192.168.1.10:8000", false},
    {"192.168.1.10:8000/api", "http://192.168.1.10:8000/api/vexa", "http://192.168.1.10:8000", "192.168.1.10:8000",
     false},
    {" 192.168.1.10:8000/api/ ", "http://192.168.1.10:8000/api/vexa", "http://192.168.1.10:8000", "192.168.1.10:8000",
     false},
    // complete address returned unchanged, trailing slashes removed
    {"https://ujian.sekolah.sch.id/api/vexa///", "https://ujian.sekolah.sch.id/api/vexa",
     "https://ujian.sekolah.sch.id", "https://ujian.sekolah.sch.id", false},
    // host names: https unless localhost or 127.0.0.1 appears anywhere
    {"ujian.sekolah", "https://ujian.sekolah/api/vexa", "https://ujian.sekolah", "https://ujian.sekolah", false},
    {"mylocalhost-box:9000", "http://mylocalhost-box:9000/api/vexa", "http://mylocalhost-box:9000",
     "mylocalhost-box:9000", false},
    {"server/127.0.0.1", "http://server/127.0.0.1/api/vexa", "http://server/127.0.0.1", "server/127.0.0.1", false},
    // the IPv4 pattern is anchored at the start only
    {"10.0.0.1.example", "http://10.0.0.1.example/api/vexa", "http://10.0.0.1.example", "10.0.0.1.example", false},
    {"a10.0.0.1", "https://a10.0.0.1/api/vexa", "https://a10.0.0.1", "https://a10.0.0.1", false},
    // an upper-case scheme is not a scheme
    {"HTTP://10.1.1.1", "https://HTTP://10.1.1.1/api/vexa", "https://HTTP://10.1.1.1", "https://HTTP://10.1.1.1",
     false},
    // "/vexa" without "/api": kept as typed; the root drops "/vexa" only
    {"http://10.1.1.1:8000/vexa", "http://10.1.1.1:8000/vexa", "http://10.1.1.1:8000", "10.1.1.1:8000", false},
    {"https://host/custom/api/vexa", "https://host/custom/api/vexa", "https://host/custom", "https://host/custom",
     false},
    // the cloud domain, its sub-domains, any case, with port or path; never a mere look-alike
    {"pelagon.id", "https://pelagon.id/api/vexa", "https://pelagon.id", "https://pelagon.id", true},
    {"PELAGON.ID:8443/api", "https://PELAGON.ID:8443/api/vexa", "https://PELAGON.ID:8443", "https://PELAGON.ID:8443",
     true},
    {"http://Sekolah.Pelagon.Id/x", "http://Sekolah.Pelagon.Id/x/api/vexa", "http://Sekolah.Pelagon.Id/x",
     "Sekolah.Pelagon.Id/x", true},
    {"https://pelagon.id./api/vexa", "https://pelagon.id./api/vexa", "https://pelagon.id.", "https://pelagon.id.",
     true},
    {"lumora.local@pelagon.id", "https://lumora.local@pelagon.id/api/vexa", "https://lumora.local@pelagon.id",
     "https://lumora.local@pelagon.id", true},
    {"notpelagon.id", "https://notpelagon.id/api/vexa", "https://notpelagon.id", "https://notpelagon.id", false},
    {"pelagon.id.sekolah.net", "https://pelagon.id.sekolah.net/api/vexa", "https://pelagon.id.sekolah.net",
     "https://pelagon.id.sekolah.net", false},
};

class AddressRules : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRules, NormalizeRootDisplayAndCloud)
{
    const AddressCase& c = GetParam();
    const QString input = QString::fromUtf8(c.input);
    EXPECT_EQ(AppConfig::normalizeUrl(input).toStdString(), c.normalized);
    EXPECT_EQ(AppConfig::serverRoot(input).toStdString(), c.root);
    EXPECT_EQ(AppConfig::displayAddress(input).toStdString(), c.display);
    EXPECT_EQ(AppConfig::isCloudHost(input), c.cloud);
    // normalizing is idempotent: the stored form normalizes to itself
    EXPECT_EQ(AppConfig::normalizeUrl(AppConfig::normalizeUrl(input)), AppConfig::normalizeUrl(input));
}

INSTANTIATE_TEST_SUITE_P(Table, AddressRules, ::testing::ValuesIn(kCases));

TEST(ActiveBaseUrl, StartsAtDefaultAndIsAlwaysNormalized)
{
    EXPECT_EQ(AppConfig::activeBaseUrl(), AppConfig::defaultBaseUrl());
    AppConfig::setActiveBaseUrl(QStringLiteral("10.0.0.5:8000/"));
    EXPECT_EQ(AppConfig::activeBaseUrl(), QStringLiteral("http://10.0.0.5:8000/api/vexa"));
    AppConfig::setActiveBaseUrl(QString());
    EXPECT_EQ(AppConfig::activeBaseUrl(), AppConfig::defaultBaseUrl());
}

} // namespace

// The preset file as IT staff write it: comments, blank lines, Windows line ends, stray spaces.
TEST(ServerPresetFile, TheFirstLineThatIsNeitherBlankNorAComment)
{
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"", ""},
        {"# alamat server\n\n   \n", ""},
        {"192.168.1.10:8000\n", "192.168.1.10:8000"},
        {"# alamat server\r\n\r\n  192.168.1.10:8000  \r\n10.0.0.1\r\n", "192.168.1.10:8000"},
        {"\t# komentar\nujian.sekolah", "ujian.sekolah"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexa::serverPresetFromText(QByteArray(c.text)), QString::fromUtf8(c.address)) << c.text;
}
