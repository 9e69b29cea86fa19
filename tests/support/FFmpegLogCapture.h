#pragma once

extern "C" {
#include <libavutil/log.h>
}

#include <QList>
#include <QMutex>
#include <QString>

#include <cstdarg>

// Records every FFmpeg log message while it lives, with the level FFmpeg
// gave it after the context's offset; nothing reaches standard error
// meanwhile. One at a time; for programs that link FFmpeg.
class FFmpegLogCapture {
public:
    struct Message {
        int level = 0;
        QString line; // with FFmpeg's "[name @ address]" prefix
    };

    FFmpegLogCapture() {
        current() = this;
        av_log_set_callback(&record);
    }
    ~FFmpegLogCapture() {
        av_log_set_callback(av_log_default_callback);
        current() = nullptr;
    }
    FFmpegLogCapture(const FFmpegLogCapture&) = delete;
    FFmpegLogCapture& operator=(const FFmpegLogCapture&) = delete;

    QList<Message> messages() const {
        const QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // The lines containing text, at the level or more severe (lower numbers).
    QStringList linesWith(const QString& text, int level = AV_LOG_TRACE) const {
        QStringList lines;
        for (const Message& message : messages()) {
            if (message.level <= level && message.line.contains(text))
                lines << message.line;
        }
        return lines;
    }

private:
    static FFmpegLogCapture*& current() {
        static FFmpegLogCapture* capture = nullptr;
        return capture;
    }
    static void record(void* context, int level, const char* format, va_list args) {
        char line[2048];
        int printPrefix = 1;
        av_log_format_line(context, level, format, args, line, sizeof line, &printPrefix);
        if (FFmpegLogCapture* capture = current()) {
            const QMutexLocker lock(&capture->m_mutex);
            capture->m_messages.append({level, QString::fromUtf8(line).trimmed()});
        }
    }

    mutable QMutex m_mutex;
    QList<Message> m_messages;
};
