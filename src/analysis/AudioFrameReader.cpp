/*
 * Opens a media file, picks its first audio stream and sends that stream's packets through a
 * decoder, passing the frames to a callback. When the file or the stream cannot be had, m_decoder
 * stays null and readAll() returns at once.
 */
#include "analysis/AudioFrameReader.h"

namespace {

int firstAudioStream(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    }
    return -1;
}

} // namespace

AudioFrameReader::AudioFrameReader(const QString& path) {
    ff::OpenOptions options;
    options.onlyType = AVMEDIA_TYPE_AUDIO;
    m_input = ff::openInput(path, nullptr, options);
    if (!m_input)
        return;
    m_stream = firstAudioStream(m_input.get());
    if (m_stream >= 0)
        m_decoder = ff::openDecoder(m_input->streams[m_stream], nullptr, 1);
}

bool AudioFrameReader::readAll(const std::function<void(const AVFrame*)>& onFrame,
                               const std::atomic_bool* abort) {
    if (!isOpen())
        return true;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    while (av_read_frame(m_input.get(), packet.get()) >= 0) {
        if (abort && abort->load()) {
            av_packet_unref(packet.get());
            return false;
        }
        // A packet the decoder refuses is skipped and reading goes on with the next one.
        const bool accepted =
            packet->stream_index == m_stream && avcodec_send_packet(m_decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        // One packet can yield several frames or none. The frame is reused, so onFrame must not
        // keep the pointer after it returns.
        while (accepted && avcodec_receive_frame(m_decoder.get(), frame.get()) >= 0) {
            onFrame(frame.get());
            av_frame_unref(frame.get());
        }
    }
    return true;
}
