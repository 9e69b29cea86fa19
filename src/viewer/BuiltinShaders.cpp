/*
 * Holds the shader texts that draw a layer: one vertex stage, effect passes that each read a
 * texture and write a changed picture, and the final composition with opacity and masks. The
 * vertex stage hands the fragment stages two varyings, the texture coordinate and the position
 * after the model matrix, and their names and types must match in both. Uniforms carry all
 * settings, so one compiled program serves any values. The variant without masks is the composite
 * text with a define put in front.
 */
#include "viewer/BuiltinShaders.h"

#include <string>

// vFragCoord is taken after modelMatrix but before projMatrix. composite() measures its masks in
// that space, so mask centres and sizes must be given in the same units. With flipY at 1, a
// texCoord.y of 0.2 samples at 0.8.
const char* BuiltinShaders::vertex() {
    return R"(
attribute vec2 position;
attribute vec2 texCoord;
uniform mat4 modelMatrix;
uniform mat4 projMatrix;
uniform int flipY;
varying vec2 vTexCoord;
varying vec2 vFragCoord;
void main() {
    vec4 world = modelMatrix * vec4(position, 0.0, 1.0);
    vFragCoord = world.xy;
    gl_Position = projMatrix * world;
    vTexCoord = vec2(texCoord.x, flipY == 1 ? 1.0 - texCoord.y : texCoord.y);
}
)";
}

// Compares chroma alone, so a lighter or darker shade of the key colour still matches. With
// similarity 0.2 and smoothness 0.1, a distance up to 0.2 turns transparent, 0.25 keeps half the
// alpha and 0.3 keeps all of it. The spill range starts ckSpill lower and fades the colour to grey
// of the same luma. GLSL leaves smoothstep undefined when its edges meet, so ckSmoothness has to
// be above 0.
const char* BuiltinShaders::chromaKey() {
    return R"(
uniform sampler2D texRGB;
uniform vec3 ckColor;
uniform float ckSimilarity;
uniform float ckSmoothness;
uniform float ckSpill;
varying vec2 vTexCoord;
float luma(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
vec2 chroma(vec3 c) {
    float y = luma(c);
    return vec2(0.713 * (c.r - y), 0.564 * (c.b - y));
}
void main() {
    vec4 px = texture2D(texRGB, vTexCoord);
    float d = distance(chroma(px.rgb), chroma(ckColor));
    float alphaFactor = smoothstep(ckSimilarity, ckSimilarity + ckSmoothness, d);
    float spillFactor = smoothstep(ckSimilarity - ckSpill, ckSimilarity + ckSmoothness, d);
    vec3 colour = mix(px.rgb, vec3(luma(px.rgb)), 1.0 - spillFactor);
    gl_FragColor = vec4(colour, px.a * alphaFactor);
}
)";
}

// Averages a 7 by 7 grid of samples with equal weight; the divisor 49 must follow the loop bounds.
// The radius spreads the samples instead of adding more: 0.3 gives 0.3 * 50 / 3 = 5 texels between
// samples, 15 to each side.
const char* BuiltinShaders::blur() {
    return R"(
uniform sampler2D texRGB;
uniform float blurRadius;
uniform vec2 texRes;
varying vec2 vTexCoord;
void main() {
    vec2 stepUv = vec2(blurRadius * 50.0 / 3.0) / texRes;
    vec4 sum = vec4(0.0);
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j)
            sum += texture2D(texRGB, vTexCoord + vec2(float(i), float(j)) * stepUv);
    }
    gl_FragColor = sum / 49.0;
}
)";
}

// Each pixel takes the sample at the low corner of its cell, not the cell's average. With 100
// texels and cells of 10, 0.37 becomes floor(3.7) * 10 / 100 = 0.3.
const char* BuiltinShaders::pixelate() {
    // A cell below one pixel would divide by zero; it is the picture itself.
    return R"(
uniform sampler2D texRGB;
uniform float pixelSize;
uniform vec2 texRes;
varying vec2 vTexCoord;
void main() {
    float cell = max(pixelSize, 1.0);
    vec2 uv = floor(vTexCoord * texRes / cell) * cell / texRes;
    gl_FragColor = texture2D(texRGB, uv);
}
)";
}

// Works backwards: for each output pixel it finds the point of the source to show. In style 0 with
// amount 100, a point 0.25 from the centre samples at 0.25 * 0.75 = 0.1875, so the middle looks
// magnified. Source points outside the picture give transparent pixels. toUpright undoes itself,
// which is why it serves on the way in and out.
const char* BuiltinShaders::warp() {
    // The shapes are computed with y = 0 at the picture's top whatever the
    // pass's orientation (flipY), so a later pass is not mirrored.
    return R"(
uniform sampler2D texRGB;
uniform int warpStyle;
uniform float warpAmount;
uniform int flipY;
varying vec2 vTexCoord;
vec2 toUpright(vec2 uv) { return vec2(uv.x, flipY == 1 ? 1.0 - uv.y : uv.y); }
void main() {
    float amt = warpAmount / 100.0;
    vec2 uv = toUpright(vTexCoord);
    if (warpStyle == 0) {
        vec2 dir = uv - vec2(0.5);
        uv = vec2(0.5) + dir * (1.0 - amt * (0.5 - length(dir)));
    } else if (warpStyle == 1) {
        uv.x += sin(uv.y * 20.0) * amt * 0.1;
    } else if (warpStyle == 2) {
        uv.x = 0.5 + (uv.x - 0.5) * (1.0 - amt * cos(uv.y * 3.14159));
    } else if (warpStyle == 3) {
        float t = (uv.x - 0.5) * 2.0;
        uv.y -= (1.0 - t * t) * amt * 0.2;
    }
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        gl_FragColor = vec4(0.0);
    else
        gl_FragColor = texture2D(texRGB, toUpright(uv));
}
)";
}

// Normal masks join by their maximum, and inverted ones multiply the result down: normal values
// 0.4 and 0.7 with an inverted 0.25 give 0.7 * 0.75 = 0.525. Feather fades outwards from the
// shape, so 5 units outside with a feather of 20 gives 0.75. The arrays and the loop bound of 8
// must stay equal to maxMasks.
const char* BuiltinShaders::composite() {
    // An ellipse point is inside when q <= 1; testing that first keeps the
    // centre (q = 0) inside instead of dividing 0 by 0.
    return R"(
uniform sampler2D texRGB;
uniform float opacity;
uniform int maskCount;
uniform int maskType[8];
uniform int maskInverted[8];
uniform vec2 maskCenter[8];
uniform vec2 maskSize[8];
uniform float maskRotation[8];
uniform float maskFeather[8];
varying vec2 vTexCoord;
varying vec2 vFragCoord;

float rectangleValue(vec2 r, vec2 size, float feather) {
    float ex = abs(r.x) - size.x * 0.5;
    float ey = abs(r.y) - size.y * 0.5;
    float dist;
    if (ex > 0.0 && ey > 0.0)
        dist = length(vec2(ex, ey));
    else if (ex > 0.0)
        dist = ex;
    else if (ey > 0.0)
        dist = ey;
    else
        dist = max(ex, ey);
    if (dist <= 0.0)
        return 1.0;
    if (feather < 0.001)
        return 0.0;
    return max(0.0, 1.0 - dist / feather);
}

float ellipseValue(vec2 r, vec2 size, float feather) {
    float q = length(vec2(r.x / (size.x * 0.5), r.y / (size.y * 0.5)));
    if (q <= 1.0)
        return 1.0;
    if (feather < 0.001)
        return 0.0;
    float len = length(r);
    float overshoot = len - len / q;
    return max(0.0, 1.0 - overshoot / feather);
}

void main() {
    vec4 px = texture2D(texRGB, vTexCoord);
    float alpha = px.a * opacity;
#ifndef WITHOUT_MASKS
    if (maskCount > 0 && alpha > 0.001) {
        float normalMax = 0.0;
        float invertedProduct = 1.0;
        bool hasNormal = false;
        for (int i = 0; i < 8; ++i) {
            if (i >= maskCount)
                break;
            vec2 d = vFragCoord - maskCenter[i];
            float c = cos(maskRotation[i]);
            float s = sin(maskRotation[i]);
            vec2 r = vec2(d.x * c - d.y * s, d.x * s + d.y * c);
            float value = maskType[i] == 0 ? rectangleValue(r, maskSize[i], maskFeather[i])
                                           : ellipseValue(r, maskSize[i], maskFeather[i]);
            if (maskInverted[i] != 0) {
                invertedProduct *= 1.0 - value;
            } else {
                normalMax = max(normalMax, value);
                hasNormal = true;
            }
        }
        alpha *= hasNormal ? normalMax * invertedProduct : invertedProduct;
    }
#endif
    gl_FragColor = vec4(px.rgb, alpha);
}
)";
}

const char* BuiltinShaders::compositeWithoutMasks() {
    // Static, so the returned pointer stays valid after the call and the text is joined once. The
    // define has to come before the composite text for its #ifndef to see it.
    static const std::string source = std::string("#define WITHOUT_MASKS\n") + composite();
    return source.c_str();
}
