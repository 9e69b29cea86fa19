// The speech library is compiled for the processor of the machine that
// built it: no instruction set this processor lacks (which would end
// transcription with an illegal instruction), none it has left unused.
#include <QtTest>

#include <ggml-cpu.h>

class TestSpeechLibraryBuild : public QObject {
    Q_OBJECT

private slots:
    void usesTheInstructionSetsOfThisProcessor_data();
    void usesTheInstructionSetsOfThisProcessor();
};

void TestSpeechLibraryBuild::usesTheInstructionSetsOfThisProcessor_data() {
    QTest::addColumn<bool>("compiled");
    QTest::addColumn<bool>("present");
    __builtin_cpu_init();
    QTest::newRow("SSSE3") << bool(ggml_cpu_has_ssse3()) << bool(__builtin_cpu_supports("ssse3"));
    QTest::newRow("AVX") << bool(ggml_cpu_has_avx()) << bool(__builtin_cpu_supports("avx"));
    QTest::newRow("AVX2") << bool(ggml_cpu_has_avx2()) << bool(__builtin_cpu_supports("avx2"));
    QTest::newRow("FMA") << bool(ggml_cpu_has_fma()) << bool(__builtin_cpu_supports("fma"));
    QTest::newRow("F16C") << bool(ggml_cpu_has_f16c()) << bool(__builtin_cpu_supports("f16c"));
    QTest::newRow("BMI2") << bool(ggml_cpu_has_bmi2()) << bool(__builtin_cpu_supports("bmi2"));
    QTest::newRow("AVX-512") << bool(ggml_cpu_has_avx512()) << bool(__builtin_cpu_supports("avx512f"));
}

void TestSpeechLibraryBuild::usesTheInstructionSetsOfThisProcessor() {
    QFETCH(bool, compiled);
    QFETCH(bool, present);
    QCOMPARE(compiled, present);
}

QTEST_GUILESS_MAIN(TestSpeechLibraryBuild)
#include "tst_speechlibrarybuild.moc"
