/*
 * Pins down the 44-byte WAV header and the size limit of a take, using plain byte arrays and
 * numbers instead of a recording. The header tests read fields at fixed offsets through le32() and
 * le16(). The append test runs bytesThatFit() over a table of sizes around maxDataBytes, the same
 * limit that the header test checks against the 32-bit size fields.
 */
#include "app/VoiceoverWav.h"

#include <QtEndian>
#include <QtTest>

namespace {

quint32 le32(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

} // namespace

class TestVoiceoverWav : public QObject {
    Q_OBJECT

private slots:
    void finishedHeaderDescribesTheTake();
    void recordingHeaderHasBothSizesZero();
    void largestTakeStillFitsTheHeader();
    void appendsStopAtTheLimit_data();
    void appendsStopAtTheLimit();
};

void TestVoiceoverWav::finishedHeaderDescribesTheTake() {
    // 96000 frames of 48 kHz stereo 16-bit.
    const QByteArray header = VoiceoverWav::header(384000);
    QCOMPARE(header.size(), 44);
    QCOMPARE(header.left(4), QByteArray("RIFF"));
    // The data plus 36: the 44 header bytes without the first 8, "RIFF" and this field itself.
    QCOMPARE(le32(header, 4), 384036u);
    QCOMPARE(header.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(header, 16), 16u);
    QCOMPARE(le16(header, 20), quint16(1));
    QCOMPARE(le16(header, 22), quint16(2));
    QCOMPARE(le32(header, 24), 48000u);
    // Bytes per second: 48000 frames of 4 bytes.
    QCOMPARE(le32(header, 28), 192000u);
    QCOMPARE(le16(header, 32), quint16(4));
    QCOMPARE(le16(header, 34), quint16(16));
    QCOMPARE(header.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(header, 40), 384000u);
    // An empty take is still a valid file.
    QCOMPARE(le32(VoiceoverWav::header(0), 4), 36u);
}

void TestVoiceoverWav::recordingHeaderHasBothSizesZero() {
    const QByteArray header = VoiceoverWav::recordingHeader();
    QCOMPARE(header.size(), 44);
    QCOMPARE(le32(header, 4), 0u);
    QCOMPARE(le32(header, 40), 0u);
    // Bytes 8 to 35 describe the format and do not depend on the length.
    QCOMPARE(header.mid(8, 28), VoiceoverWav::header(1000).mid(8, 28));
}

void TestVoiceoverWav::largestTakeStillFitsTheHeader() {
    const qint64 largest = VoiceoverWav::maxDataBytes;
    QCOMPARE(largest % 4, 0);
    QVERIFY(largest + 36 <= qint64(0xFFFFFFFFu));
    // One more 4-byte frame would overflow the field. The limit is therefore 4294967256: adding 36
    // gives 4294967292, which fits, and adding 40 gives 4294967296, which does not.
    QVERIFY(largest + 4 + 36 > qint64(0xFFFFFFFFu));
    const QByteArray header = VoiceoverWav::header(largest);
    QCOMPARE(qint64(le32(header, 40)), largest);
    QCOMPARE(qint64(le32(header, 4)), largest + 36);
}

void TestVoiceoverWav::appendsStopAtTheLimit_data() {
    const qint64 limit = VoiceoverWav::maxDataBytes;
    QTest::addColumn<qint64>("recorded");
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("accepted");
    QTest::newRow("far below") << qint64(0) << 16384 << 16384;
    QTest::newRow("exactly up to the limit") << limit - 16384 << 16384 << 16384;
    // The 1000 bytes left hold exactly 250 frames; in the next row 3 bytes are less than one
    // frame, so nothing is accepted.
    QTest::newRow("one block past it: whole frames that fit") << limit - 1000 << 16384 << 1000;
    QTest::newRow("partial frame of room is left empty") << limit - 3 << 16384 << 0;
    QTest::newRow("at the limit") << limit << 16384 << 0;
}

void TestVoiceoverWav::appendsStopAtTheLimit() {
    QFETCH(qint64, recorded);
    QFETCH(int, offered);
    QFETCH(int, accepted);
    QCOMPARE(VoiceoverWav::bytesThatFit(recorded, offered), accepted);
}

QTEST_GUILESS_MAIN(TestVoiceoverWav)
#include "tst_voiceoverwav.moc"
