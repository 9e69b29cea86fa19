#pragma once

// GLSL sources (legacy dialect: attribute, varying, texture2D, no version
// line) of the compositor's programs. The preview and the export compile these
// same texts so that both compose alike.
class BuiltinShaders {
public:
    // Shared by every program, custom effect passes included.
    static const char* vertex();
    static const char* chromaKey();
    static const char* blur();
    static const char* pixelate();
    static const char* warp();
    // Draws a layer's final picture with its opacity and up to maxMasks masks.
    static const char* composite();
    // The same for a layer without masks. Software renderers run the mask
    // code for every pixel even when no mask is set, which costs more than
    // the rest of the composition.
    static const char* compositeWithoutMasks();

    static constexpr int maxMasks = 8;
};
