#pragma once

#include <QList>
#include <QString>

// The plain text that every drag inside the editor carries: a kind prefix
// immediately followed by a payload, with no escaping. The text is the whole
// contract between the library panels, the media bin and the timeline.
class DragText {
public:
    enum class Kind { None, MediaIds, Effect, Shader, Transition, TransitionShader, Preset };

    static inline const QString mediaIdsPrefix = QStringLiteral("quillet/mediaids:");
    static inline const QString effectPrefix = QStringLiteral("quillet/effect:");
    static inline const QString shaderPrefix = QStringLiteral("quillet/shader:");
    static inline const QString transitionPrefix = QStringLiteral("quillet/transition:");
    static inline const QString transitionShaderPrefix = QStringLiteral("quillet/transitionShader:");
    static inline const QString presetPrefix = QStringLiteral("quillet/preset:");

    // The kind whose prefix starts the text (case-sensitive, nothing trimmed).
    static Kind kindOf(const QString& text);
    static const QString& prefixOf(Kind kind);
    // Everything after the prefix of the text's kind; empty for a foreign text.
    static QString payloadOf(const QString& text);
    static QString compose(Kind kind, const QString& payload);

    // "quillet/mediaids:" followed by the ids that are 0 or more, joined by ",".
    static QString mediaIdsText(const QList<int>& mediaIds);
    // Splits a media-id payload at every ","; a part that is not a decimal
    // integer counts as 0 (empty parts kept). Only the first kMostMediaIds
    // parts are read: another program may send any text, and every id read
    // costs clips, previews and undo steps.
    static QList<int> parseMediaIds(const QString& payload);
    static constexpr int kMostMediaIds = 10000;
};
