// The single-byte texts of the protocol on their way to the screen and back.
#include <QTest>

#include "textwandlung.h"

// Pins AusWindows1252 and NachWindows1252 to fixed tables, then runs one into the other over the
// whole byte range. Qt Test runs a slot once per row of its _data partner, so column names and
// types must match the QFETCH calls. The slots share no state and can run in any order.
class TestTextwandlung : public QObject {
    Q_OBJECT
  private slots:
    void ausBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("@X") << QStringLiteral("@X");
        // The literal is split after \x01 because a hex escape swallows following hex digits, and
        // the E of EOF is one.
        QTest::newRow("steuerbytes bleiben") << QByteArray(
                                                    "A1,1\x01"
                                                    "EOF\r\x02\x03")
                                             << QString::fromUtf8("A1,1\u0001EOF\r\u0002\u0003");
        QTest::newRow("umlaute") << QByteArray("R\xE4m\xF6\xFC\xDF") << QString::fromUtf8("Rämöüß");
        QTest::newRow("euro 0x80") << QByteArray("\x80") << QString::fromUtf8("€");
        QTest::newRow("0x8A 0x9A") << QByteArray("\x8A\x9A") << QString::fromUtf8("Šš");
        QTest::newRow("0x99 0x9F") << QByteArray("\x99\x9F") << QString::fromUtf8("™Ÿ");
        QTest::newRow("0x96 0x85") << QByteArray("\x96\x85") << QString::fromUtf8("–…");
        // Windows-1252 assigns these bytes no character; they become the code points of the same
        // number, so nothing is lost on the way back.
        QTest::newRow("undefiniert 0x81 0x9D")
            << QByteArray("\x81\x9D") << QString(QChar(0x81)) + QChar(0x9D);
        QTest::newRow("0xA0 0xFF") << QByteArray("\xA0\xFF") << QString(QChar(0xA0)) + QChar(0xFF);
    }
    void ausBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(AusWindows1252(bytes.toStdString()), text);
    }

    void nachBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zahl") << QStringLiteral("-2000") << QByteArray("-2000");
        QTest::newRow("umlaut und euro") << QString::fromUtf8("ä€") << QByteArray("\xE4\x80");
        QTest::newRow("0x9C 0x8C") << QString::fromUtf8("œŒ") << QByteArray("\x9C\x8C");
        QTest::newRow("steuerbytes") << QString::fromUtf8("\r\u0001") << QByteArray("\r\x01");
        QTest::newRow("nicht darstellbar") << QString::fromUtf8("1Ω2") << QByteArray("1?2");
        // U+0080 must not become byte 0x80, which already stands for the euro sign.
        QTest::newRow("C1 ohne Zeichen") << QString(QChar(0x80)) << QByteArray("?");
        // Two UTF-16 units, one question mark: a surrogate pair counts as one character.
        QTest::newRow("ausserhalb der Ebene") << QString::fromUtf8("a😀b") << QByteArray("a?b");
        QTest::newRow("einsames surrogat") << QString(QChar(0xD800)) << QByteArray("?");
    }
    void nachBytes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(NachWindows1252(text)), bytes);
    }

    void jedesByteHinUndZurueck() {
        std::string alle;
        for (int b = 0; b < 256; ++b) alle.push_back(static_cast<char>(b));
        const QString text = AusWindows1252(alle);
        // One UTF-16 unit per byte, the zero byte included.
        QCOMPARE(text.size(), 256);
        QCOMPARE(QByteArray::fromStdString(NachWindows1252(text)), QByteArray::fromStdString(alle));
    }
};

QTEST_APPLESS_MAIN(TestTextwandlung)
#include "test_textwandlung.moc"
