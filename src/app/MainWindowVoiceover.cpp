#include "app/MainWindow.h"

#include "analysis/ThumbnailGenerator.h"
#include "analysis/WaveformGenerator.h"
#include "app/VoiceoverWav.h"
#include "panels/MediaBinWidget.h"
#include "widgets/Translator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolButton>

#include <SDL.h>

namespace {

// Takes this short are kept on disk but not added to the project.
constexpr double shortestTakeSeconds = 0.5;
constexpr Uint16 captureBufferFrames = 4096;

} // namespace

void MainWindow::connectVoiceover() {
    connect(recordButton, &QToolButton::clicked, this, &MainWindow::onToggleRecord);
}

void MainWindow::onToggleRecord() {
    if (gestureUnderWay())
        return;
    if (isRecording.load())
        stopRecording();
    else
        startRecording();
}

// Runs on SDL's capture thread. The window touches the take file only before
// the device opens and after it is closed, so no lock is needed here.
void MainWindow::audioCaptureCallback(void* userdata, std::uint8_t* stream, int len) {
    auto* window = static_cast<MainWindow*>(userdata);
    if (!window->isRecording.load() || !window->recordingFile || !window->recordingFile->isOpen())
        return;
    const int fitting = VoiceoverWav::bytesThatFit(window->recordedBytes.load(), len);
    qint64 written = 0;
    if (fitting > 0) {
        written = window->recordingFile->write(reinterpret_cast<const char*>(stream), fitting);
        if (written > 0)
            window->recordedBytes.fetch_add(written);
    }
    // A take that cannot grow any more (the header's size limit, a full disk)
    // is ended on the GUI thread, once.
    if ((fitting < len || written != fitting) && !window->takeCannotGrow.exchange(true))
        QMetaObject::invokeMethod(
            window, [window] { window->afterGesture([window] { window->stopRecording(); }); },
            Qt::QueuedConnection);
}

void MainWindow::startRecording() {
    if (playbackState != PlaybackState::Playing)
        setPlaybackState(PlaybackState::Playing);
    recordingPath = fileBesideProject(QStringLiteral("Voiceover_"), QStringLiteral(".wav"));
    recordingFile = std::make_unique<QFile>(recordingPath);
    if (!recordingFile->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        recordingFile->write(VoiceoverWav::recordingHeader()) != VoiceoverWav::headerBytes) {
        const QString reason = recordingFile->errorString();
        recordingFile.reset();
        refuseRecording(QStringLiteral("The voice-over file\n%1\ncould not be written: %2")
                            .arg(QDir::toNativeSeparators(recordingPath), reason));
        return;
    }
    recordedBytes.store(0);
    takeCannotGrow.store(false);

    // Counted by SDL: held for the length of the take, beside the playback engine's.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        const QString reason = QString::fromUtf8(SDL_GetError());
        recordingFile.reset();
        refuseRecording(QStringLiteral("The audio system could not be started: %1").arg(reason));
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = VoiceoverWav::sampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = VoiceoverWav::channels;
    wanted.samples = captureBufferFrames;
    wanted.callback = &MainWindow::audioCaptureCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    const QByteArray deviceName = micCombo->currentText().toUtf8();
    // No changes allowed: SDL converts from whatever the microphone delivers.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(deviceName.constData(), 1, &wanted, &obtained, 0);
    if (device == 0) {
        const QString reason = QString::fromUtf8(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        recordingFile.reset(); // the header-only file stays on disk
        refuseRecording(QStringLiteral("Failed to open the selected microphone: %1").arg(reason));
        return;
    }
    captureDevice = device;
    isRecording.store(true);
    recordStartTime = playheadTime;
    recordButton->setChecked(true);
    SDL_PauseAudioDevice(captureDevice, 0);
}

// Playback started by the press keeps running.
void MainWindow::refuseRecording(const QString& message) {
    recordButton->setChecked(false);
    QMessageBox::warning(this, QStringLiteral("Microphone Error"), message, QMessageBox::Ok);
}

void MainWindow::closeCaptureDevice() {
    isRecording.store(false);
    if (captureDevice == 0)
        return;
    SDL_PauseAudioDevice(captureDevice, 1);
    SDL_CloseAudioDevice(captureDevice); // no callback runs after this
    captureDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MainWindow::finishTakeFile(QString& failure) {
    if (!recordingFile || !recordingFile->isOpen()) {
        recordingFile.reset();
        return false;
    }
    if (recordingFile->error() != QFileDevice::NoError)
        failure = recordingFile->errorString();
    const bool headerWritten = recordingFile->seek(0) &&
                               recordingFile->write(VoiceoverWav::header(recordedBytes.load())) ==
                                   VoiceoverWav::headerBytes &&
                               recordingFile->flush();
    if (!headerWritten && failure.isEmpty())
        failure = recordingFile->errorString();
    recordingFile->close();
    recordingFile.reset();
    return headerWritten;
}

void MainWindow::stopRecording() {
    if (!isRecording.load())
        return;
    closeCaptureDevice();
    recordButton->setChecked(false);
    QString failure;
    const bool finished = finishTakeFile(failure);
    const qint64 bytes = recordedBytes.load();
    const double seconds = double(bytes) / VoiceoverWav::bytesPerSecond;
    if (!failure.isEmpty()) {
        statusBar()->showMessage(Translator::tr("Voice-over take %1 stopped: %2")
                                     .arg(QDir::toNativeSeparators(recordingPath), failure),
                                 5000);
    } else if (takeCannotGrow.load()) {
        statusBar()->showMessage(
            Translator::tr("Recording stopped: the take reached the largest size a WAV file can hold."), 5000);
    }
    if (finished && seconds > shortestTakeSeconds)
        addTakeToProject(seconds);
    // Closing the capture device may have interrupted the output.
    if (playbackState == PlaybackState::Playing)
        audioDecoder.play();
}

void MainWindow::addTakeToProject(double seconds) {
    const int mediaId = model.addMedia(recordingPath, seconds);
    MediaSource* entry = model.findMedia(mediaId);
    entry->duration = seconds;
    entry->hasAudio = true;
    entry->hasVideo = false;
    mediaBin->addMedia(mediaId);
    // Sound gets the worker's waveform picture; without it the bin shows the take as loading for good.
    thumbnailGenerator->requestBinThumb(mediaId, recordingPath, seconds / 2);
    waveformGenerator->requestWaveform(mediaId, recordingPath);
    addClipOnFreeTrack(mediaId, ClipType::Audio, recordStartTime, seconds, false);
    onClipsDropped();
    markDocumentModified(); // the entry stays when the clip is undone
}
