#include "playback/GeneratedMedia.h"
#include "playback/TextRenderer.h"
#include "playback/VideoDecoder.h"

#include <QtTest>

// Frames of text and colour media as the render tick takes them from a decoder.
class TestGeneratedFrames : public QObject {
    Q_OBJECT

private slots:
    void colourFramesShareOneBuffer();
    void scrubFramesAreQuarterSize();
    void coloursDifferingInAlphaDoNotShareAHash();
    void framesStepAThirtiethFromTheSeek();
    void emptyTextPayloadDrawsSampleText();
    void textsDifferingOnlyInTextHaveDifferentHashes();
    void typewriterDrawsAgainOnlyWhenACharacterAppears();
    void reopenedDecoderDrawsAgain();
};

// Starts from a null pointer, so a decoder that hands out nothing leaves null for the caller.
static VideoFramePtr nextFrame(VideoDecoder& decoder) {
    VideoFramePtr frame;
    decoder.getNextFrame(frame);
    return frame;
}

static std::string textAddress(const TextProperties& p) { return GeneratedMedia::textAddress(p).toStdString(); }

void TestGeneratedFrames::colourFramesShareOneBuffer() {
    VideoDecoder decoder;
    QVERIFY(decoder.openFile("quillet://color/#80ff0000", false, false, 0, ""));
    QVERIFY(decoder.isColorGenerator);
    QVERIFY(!decoder.hasDecodeThread());
    decoder.seek(0.0, true, 1.0);
    const VideoFramePtr a = nextFrame(decoder);
    const VideoFramePtr b = nextFrame(decoder);
    QVERIFY(a && b);
    QCOMPARE(a->width, 1920);
    QCOMPARE(a->height, 1080);
    QCOMPARE(a->stride, 1920 * 4);
    QVERIFY(a->valid && a->accurate && !a->draft);
    // The frame's own pixel store stays empty; data() reads the shared buffer that both frames
    // point to.
    QVERIFY(a->pixels.empty());
    QVERIFY(a->contentHash != 0);
    QCOMPARE(a->contentHash, b->contentHash);
    QCOMPARE(a->sharedPixels.get(), b->sharedPixels.get());
    // The address puts alpha first, the buffer puts it last: #80ff0000 becomes the bytes 255, 0,
    // 0, 128.
    const std::uint8_t* px = a->data();
    for (std::size_t i = 0; i < a->byteSize(); i += 4) {
        if (px[i] != 255 || px[i + 1] != 0 || px[i + 2] != 0 || px[i + 3] != 128)
            QFAIL(qPrintable(QString("pixel %1 is not (255, 0, 0, 128)").arg(i / 4)));
    }
}

void TestGeneratedFrames::scrubFramesAreQuarterSize() {
    VideoDecoder decoder;
    QVERIFY(decoder.openFile("quillet://color/#ff00ff00", false, false, 0, ""));
    decoder.seek(2.0, false, 1.0);
    const VideoFramePtr draft = nextFrame(decoder);
    // A quarter of each side: 1920 / 4 = 480 and 1080 / 4 = 270, a sixteenth of the pixels.
    QCOMPARE(draft->width, 480);
    QCOMPARE(draft->height, 270);
    QVERIFY(draft->draft);
    QVERIFY(draft->accurate);
    // The same time again, now in full: the draft must not be handed out a second time.
    decoder.seek(2.0, true, 1.0);
    QCOMPARE(nextFrame(decoder)->width, 1920);
}

void TestGeneratedFrames::coloursDifferingInAlphaDoNotShareAHash() {
    VideoDecoder opaque, translucent;
    QVERIFY(opaque.openFile("quillet://color/#ffff0000", false, false, 0, ""));
    QVERIFY(translucent.openFile("quillet://color/#80ff0000", false, false, 0, ""));
    QVERIFY(nextFrame(opaque)->contentHash != nextFrame(translucent)->contentHash);
}

void TestGeneratedFrames::framesStepAThirtiethFromTheSeek() {
    VideoDecoder decoder;
    QVERIFY(decoder.openFile("quillet://color/red", false, false, 0, ""));
    decoder.seek(-3.0, true, 1.0);
    // Starting at -1 proves that the peek wrote the 0.0: a seek before the start is held at 0.
    double pts = -1;
    QVERIFY(decoder.peekNextPts(pts));
    QCOMPARE(pts, 0.0);
    decoder.seek(1.0, true, 1.0);
    QCOMPARE(nextFrame(decoder)->pts, 1.0);
    QVERIFY(decoder.peekNextPts(pts));
    QVERIFY(qAbs(pts - (1.0 + 1.0 / 30)) < 1e-12);
    // Peeking does not move the decoder on: it still stands at the frame handed out last.
    QCOMPARE(decoder.getCurrentTime(), 1.0);
}

// Counts alpha bytes above 200, every fourth byte from index 3 in RGBA, so faint edge pixels of
// the glyphs are left out.
static int opaquePixels(const VideoFrame& f) {
    int count = 0;
    for (std::size_t i = 3; i < f.byteSize(); i += 4)
        count += f.data()[i] > 200;
    return count;
}

void TestGeneratedFrames::emptyTextPayloadDrawsSampleText() {
    VideoDecoder decoder;
    QVERIFY(decoder.openFile("quillet://text/", false, false, 0, ""));
    QVERIFY(decoder.isTextGenerator);
    const VideoFramePtr frame = nextFrame(decoder);
    QVERIFY(frame);
    const QImage expected = TextRenderer::render(TextProperties{}, QSize(1920, 1080), 0.0, false);
    // Wraps the frame's memory without copying it, so frame must outlive this image.
    const QImage got(frame->data(), frame->width, frame->height, frame->stride, QImage::Format_RGBA8888);
    QCOMPARE(got, expected);
    // Two blank pictures would compare equal as well; this rules them out.
    QVERIFY(opaquePixels(*frame) > 1000);
}

void TestGeneratedFrames::textsDifferingOnlyInTextHaveDifferentHashes() {
    TextProperties a, b;
    // Both texts have 11 characters, so a hash of the length alone would not tell them apart.
    a.text = "First title";
    b.text = "Other title";
    VideoDecoder da, db;
    QVERIFY(da.openFile(textAddress(a), false, false, 0, ""));
    QVERIFY(db.openFile(textAddress(b), false, false, 0, ""));
    QVERIFY(nextFrame(da)->contentHash != nextFrame(db)->contentHash);
}

void TestGeneratedFrames::typewriterDrawsAgainOnlyWhenACharacterAppears() {
    TextProperties p;
    p.text = "Typewriter";
    p.animStyle = TextProperties::Typewriter;
    p.animSpeed = 10;
    VideoDecoder decoder;
    QVERIFY(decoder.openFile(textAddress(p), false, false, 0, ""));
    // At 10 characters a second, 0.35 s and 0.39 s give 3.5 and 3.9, both cut down to 3, and 0.41
    // s gives 4.
    decoder.seek(0.35, true, 1.0);
    const VideoFramePtr three = nextFrame(decoder);
    decoder.seek(0.39, true, 1.0);
    const VideoFramePtr stillThree = nextFrame(decoder);
    decoder.seek(0.41, true, 1.0);
    const VideoFramePtr four = nextFrame(decoder);
    QCOMPARE(three->sharedPixels.get(), stillThree->sharedPixels.get());
    // The buffer is shared but the time is not: each of the two frames carries its own pts.
    QCOMPARE(stillThree->pts, 0.39);
    QVERIFY(four->sharedPixels.get() != three->sharedPixels.get());
    QVERIFY(four->contentHash != three->contentHash);
    QVERIFY(opaquePixels(*four) > opaquePixels(*three));
}

void TestGeneratedFrames::reopenedDecoderDrawsAgain() {
    VideoDecoder decoder;
    QVERIFY(decoder.openFile("quillet://color/#ff0000ff", false, false, 0, ""));
    const VideoFramePtr first = nextFrame(decoder);
    QVERIFY(decoder.openFile("quillet://color/#ff0000ff", false, false, 0, ""));
    const VideoFramePtr second = nextFrame(decoder);
    // The first frame still holds its buffer here, so a new one cannot get the same address.
    QVERIFY(first->sharedPixels.get() != second->sharedPixels.get());
    QCOMPARE(first->contentHash, second->contentHash);
}

// Drawing text needs a GUI application object for its fonts, which QTEST_MAIN sets up when Qt Gui
// is linked.
QTEST_MAIN(TestGeneratedFrames)
#include "tst_generatedframes.moc"
