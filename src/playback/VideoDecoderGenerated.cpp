// Where VideoDecoder hands generated-media addresses ("quillet://text/…",
// "quillet://color/…") to the text and colour generators. Those generators
// are not part of the editor yet: such an address does not open, so the clip
// gets no decoder instead of a blank picture.
#include "playback/VideoDecoder.h"

#include <QDebug>

bool VideoDecoder::openGenerated(const std::string& address) {
    qWarning().noquote() << "[VideoDecoder] generated media cannot be rendered yet:"
                         << QString::fromStdString(address).left(40);
    return false;
}

VideoFramePtr VideoDecoder::generateGeneratorFrame() {
    return nullptr;
}
