// Long texts are encrypted and base64-coded a piece at a time, with vector code where the
// processor has it. Whatever the length and wherever a character or a bad byte falls against a
// piece or block boundary, the result must equal the plain whole-text conversions.
#include "services/db/AesGcmCipher.h"
#include "services/db/Base64.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vexa;

namespace {

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (auto& b : bytes)
        b = char(rng.bounded(256));
    return bytes;
}

const std::uint8_t* u8(const QByteArray& b)
{
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

TEST(Base64Blocks, EveryLengthMatchesQtInBothWidthsAndBothPaths)
{
    for (qsizetype n = 0; n < 260; ++n) {
        const QByteArray bytes = randomBytes(n, quint32(n));
        const QByteArray expected = bytes.toBase64();

        QByteArray narrow(base64::encodedSize(n), Qt::Uninitialized);
        base64::encode(u8(bytes), n, narrow.data());
        ASSERT_EQ(narrow, expected) << n;
        QByteArray scalar(base64::encodedSize(n), Qt::Uninitialized);
        base64::encodeScalar(u8(bytes), n, scalar.data());
        ASSERT_EQ(scalar, expected) << n;
        QString wide(base64::encodedSize(n), Qt::Uninitialized);
        base64::encode(u8(bytes), n, reinterpret_cast<char16_t*>(wide.data()));
        ASSERT_EQ(wide, QString::fromLatin1(expected)) << n;

        QByteArray back(n + 3, Qt::Uninitialized);
        auto* out = reinterpret_cast<std::uint8_t*>(back.data());
        ASSERT_EQ(base64::decode(expected.constData(), expected.size(), out, true), n) << n;
        EXPECT_EQ(back.left(n), bytes) << n;
        ASSERT_EQ(base64::decodeScalar(expected.constData(), expected.size(), out, true), n) << n;
        EXPECT_EQ(back.left(n), bytes) << n;
        ASSERT_EQ(base64::decode(reinterpret_cast<const char16_t*>(wide.utf16()), wide.size(), out, true), n) << n;
        EXPECT_EQ(back.left(n), bytes) << n;
    }
}

TEST(Base64Blocks, AForeignCharacterAnywhereIsRefused)
{
    const QByteArray good = randomBytes(150, 7).toBase64(); // 200 characters, several blocks of each size
    std::uint8_t out[200];
    // Neighbours of the alphabet in every nibble class, padding in the middle, high bytes, and
    // (wide only) characters whose low byte is a valid letter.
    const char16_t bad[] = {u'=',  u'*', u'-', u':', u'@', u'[',  u'`',   u'{',  u' ',
                            u'\n', 0x00, 0x7F, 0x80, 0xC1, 0x141, 0x2B2F, 0xFF41};
    for (qsizetype at = 0; at < good.size() - 4; ++at) {
        for (char16_t c : bad) {
            QString wide = QString::fromLatin1(good);
            wide[at] = QChar(c);
            EXPECT_EQ(base64::decode(reinterpret_cast<const char16_t*>(wide.utf16()), wide.size(), out, true), -1)
                << "at " << at << " char " << int(c);
            if (c > 0xFF)
                continue;
            QByteArray narrow = good;
            narrow[at] = char(c);
            EXPECT_EQ(base64::decode(narrow.constData(), narrow.size(), out, true), -1) << at << " " << int(c);
            EXPECT_EQ(base64::decodeScalar(narrow.constData(), narrow.size(), out, true), -1) << at << " " << int(c);
        }
    }
    // Padding is only for the end of the whole text.
    const QByteArray padded = QByteArray("hi").toBase64();
    EXPECT_EQ(base64::decode(padded.constData(), padded.size(), out, false), -1);
    EXPECT_EQ(base64::decode(padded.constData(), padded.size(), out, true), 2);
}

class CipherPieces : public ::testing::Test {
protected:
    AesGcmCipher cipher{QByteArray(32, '\x5a')};
    static constexpr qsizetype kPiece = AesGcmCipher::kPiece;
};

TEST_F(CipherPieces, TextsOfEveryShapeRoundTripAcrossPieceBoundaries)
{
    const QString emoji = QStringLiteral("😀");  // 4 bytes
    const QString accent = QStringLiteral("é"); // 2 bytes
    const QString rupiah = QStringLiteral("₹"); // 3 bytes
    std::vector<QString> texts = {QString(), QStringLiteral("a"), QString(kPiece, QLatin1Char('j')),
                                  QString(2 * kPiece + 1, QLatin1Char('j'))};
    // A multi-byte character at each position around the first and second piece boundary.
    for (const QString& wide : {emoji, accent, rupiah}) {
        for (qsizetype before = kPiece - 4; before <= kPiece + 1; ++before) {
            texts.push_back(QString(before, QLatin1Char('x')) + wide + QStringLiteral("ok"));
            texts.push_back(QString(before + kPiece, QLatin1Char('x')) + wide);
        }
    }
    texts.push_back(QString(kPiece / 2, QChar(0x20AC)) + emoji.repeated(kPiece / 3)); // mostly non-ASCII
    // Lone surrogates become "?" exactly as toUtf8 makes them, also at a boundary and at the end.
    QString lone = QString(kPiece - 1, QLatin1Char('x'));
    lone.append(QChar(0xD83D)).append(QLatin1Char('y')).append(QChar(0xDE00)).append(QChar(0xD800));
    texts.push_back(lone);

    for (const QString& text : texts) {
        const QString sealed = cipher.encryptToText(QStringView(text));
        ASSERT_EQ(cipher.decryptText(QStringView(sealed)), text.toUtf8()) << text.size();
        EXPECT_EQ(cipher.decryptToString(sealed), QString::fromUtf8(text.toUtf8())) << text.size();
        // The byte path and the text path give texts of the same shape.
        EXPECT_EQ(cipher.encryptToText(text.toUtf8()).size(), sealed.size()) << text.size();
    }
}

TEST_F(CipherPieces, MalformedUtf8DecodesLikeFromUtf8WhereverItFalls)
{
    const std::vector<QByteArray> oddities = {
        QByteArray("\xEF\xBB\xBF"), QByteArray("\xF0\x9F\x98"),     QByteArray("\xE2\x82"),    QByteArray("\xC3"),
        QByteArray("\x80\x80"),     QByteArray("\xF0\x9F\x98\x80"), QByteArray("\xFF\xC0\xAF")};
    for (const QByteArray& odd : oddities) {
        for (qsizetype before : {qsizetype(0), kPiece - 3, kPiece - 2, kPiece - 1, kPiece, 2 * kPiece - 1}) {
            for (const QByteArray& after : {QByteArray(), QByteArray("z\x80"), QByteArray("\xBB\xBFq")}) {
                const QByteArray bytes = QByteArray(before, 'b') + odd + after;
                const QString sealed = cipher.encryptToText(bytes);
                EXPECT_EQ(cipher.decryptToString(sealed), QString::fromUtf8(bytes))
                    << odd.toHex().toStdString() << " after " << before;
                EXPECT_EQ(cipher.decryptText(QStringView(sealed)), bytes);
                EXPECT_EQ(cipher.decryptText(sealed.toLatin1()), bytes);
            }
        }
    }
}

TEST_F(CipherPieces, DamageInAnyPieceOrATagAcrossTwoPiecesIsRefused)
{
    // Sizes where the tag falls wholly in the last piece, straddles two, or is alone in the last.
    for (qsizetype size : {kPiece - 20, kPiece - 8, kPiece, 2 * kPiece + 5}) {
        const QString sealed = cipher.encryptToText(QByteArray(size, 'q'));
        for (qsizetype at : {qsizetype(20), sealed.size() / 2, sealed.size() - 30, sealed.size() - 3}) {
            QString bad = sealed;
            bad[at] = bad[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
            EXPECT_THROW(cipher.decryptToString(bad), CryptoError) << size << " at " << at;
        }
        // A second ":" deep inside is still the format error, not a base64 one.
        QString twoColons = sealed;
        twoColons[sealed.size() - 40] = QLatin1Char(':');
        EXPECT_THROW(cipher.decryptToString(twoColons), CacheFormatError) << size;
        EXPECT_THROW(cipher.decryptText(twoColons.toLatin1()), CacheFormatError) << size;
    }
}

} // namespace
